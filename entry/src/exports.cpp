// The library's exported functions and its entry point. The four names are
// one function: the direction of a conversion comes from the input alone.
#define NUVAUDIO_BUILDING 1
#include "nuvaudio.h"

#include "nuv/entry/convert.h"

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

#if defined(_WIN32)
// No work for any notification: the message texts are static objects that
// the runtime creates before this runs and releases after the last detach.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif

}  // extern "C"
