// The preparation reader on arbitrary bytes: every format libsndfile reads,
// from memory through its virtual I/O, and the payload a header declares.
#include <cstddef>
#include <cstdint>

#include "fuzz_target.h"
#include "tool_checks.h"

// libsndfile (1.2.0, Debian 12) leaves the Vorbis header state of an Ogg
// file it refuses unfreed: a leak of the library's own, on its error path,
// which every cut Ogg seed shows. Ours are still found.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nuv::fuzz::Require(nuv::fuzz::CheckPrepRead(data, size));
  return 0;
}
