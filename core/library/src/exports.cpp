// The library's exported functions and its entry point. The four names are
// one function: the direction of a conversion comes from the input alone.
#define NUVAUDIO_BUILDING 1
#include "nuvaudio.h"

#include "nuv/library/file_convert.h"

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
