// The WebAssembly module's own translation unit: everything it exports is
// the C API's (nuvaudio_api.h), pulled from the archives by the export list.
#include "nuvaudio_api.h"

static_assert(sizeof(void*) == 4, "the JavaScript side reads wasm32 structs");
