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
// the heap at load and never returns it, so a host that loads and unloads
// the DLL for every conversion would keep one pool per load. The runtime
// frees it on request.
namespace __gnu_cxx {
void __freeres() noexcept;
}

// The message texts are static objects that the runtime creates before this
// runs and releases after the last detach. The only work: on FreeLibrary
// (no reserved pointer; at process exit the memory goes anyway) give the
// exception pool back.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
  return TRUE;
}
#endif
