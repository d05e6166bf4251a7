// The library's exported functions and its entry point. The four names are
// one function: the direction of a conversion comes from the input alone.
#define NUVAUDIO_BUILDING 1
#include "nuvaudio.h"

#include "nuv/library/file_convert.h"

#if defined(__ELF__)
#include <cstddef>
#include <cstring>

#include "nuvaudio_api.h"
#endif

#if defined(_WIN32)
#include <windows.h>
#endif

extern "C" {

NUVAUDIO_API void NUVAUDIO_CALL Decode(const char* inputPath, const char* outputPath) {
  nuv::ConvertFile(inputPath, outputPath);
}

NUVAUDIO_API void NUVAUDIO_CALL Encode(const char* inputPath, const char* outputPath) {
  nuv::ConvertFile(inputPath, outputPath);
}

NUVAUDIO_API void NUVAUDIO_CALL NuvDecode(const char* inputPath, const char* outputPath) {
  nuv::ConvertFile(inputPath, outputPath);
}

NUVAUDIO_API void NUVAUDIO_CALL NuvEncode(const char* inputPath, const char* outputPath) {
  nuv::ConvertFile(inputPath, outputPath);
}

}  // extern "C"

#if defined(__ELF__)
// A host linked against 1.1 knows nuv_options without decision_delay, and
// its nuv_options_init, bound to NUVAUDIO_1.1, must fill no more than that
// struct holds; hosts linked since get the whole struct from the default
// version (nuv_options_init@@NUVAUDIO_1.2). Only the shared library has
// version nodes, so the old version lives here.
extern "C" __attribute__((visibility("default"))) void nuvaudio_options_init_1_1(
    nuv_options* options) {
  if (!options) return;
  constexpr std::size_t kSize = offsetof(nuv_options, decision_delay);
  std::memset(options, 0, kSize);
  options->size = kSize;
}
__asm__(".symver nuvaudio_options_init_1_1, nuv_options_init@NUVAUDIO_1.1");
#endif

#if defined(_WIN32)
// libstdc++, linked in statically, takes its emergency exception pool from
// the heap at load and never returns it; the runtime frees it on request.
namespace __gnu_cxx {
void __freeres() noexcept;
}

// The static libgcc registers this image's unwind tables at every load
// (__register_frame_info) and makes a semaphore for their lock that it never
// closes, so each LoadLibrary/FreeLibrary cycle would leave one handle in the
// host. Pinning the image on its first load makes later loads a reference
// count: a host that loads the DLL per conversion keeps one copy, one set of
// registered tables and one semaphore, at the cost of the image staying
// mapped until the process ends.
//
// The message texts are static objects that the runtime creates before this
// runs. Should the pin fail and a FreeLibrary (no reserved pointer; at
// process exit the memory goes anyway) unload the image, the exception pool
// is given back.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&DllMain), &self);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    __gnu_cxx::__freeres();
  }
  return TRUE;
}
#endif
