// The standard formats' readers and writers on arbitrary bytes: every
// format decoded from random files and streams, random PCM encoded in
// every format and block size and decoded back, and audioop's forms.
#include <cstddef>
#include <cstdint>

#include "formats_checks.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nuv::fuzz::Require(nuv::fuzz::CheckFormats(data, size));
  return 0;
}
