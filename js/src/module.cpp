// The WebAssembly module's own translation unit: everything it exports is
// the C API's (nuvaudio_api.h), pulled from the archives by the export list,
// and the one call below.
#include "nuvaudio_api.h"

static_assert(sizeof(void*) == 4, "the JavaScript side reads wasm32 structs");

// Whether this build is the SIMD one (-msimd128), whose search runs the
// vector kernel: what nuvaudio.js's simd() reports of the loaded module.
extern "C" int nuv_wasm_simd(void) {
#if defined(__wasm_simd128__)
  return 1;
#else
  return 0;
#endif
}
