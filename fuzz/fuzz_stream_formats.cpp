// The streaming coders over every standard format, fed in random pieces:
// decoders on arbitrary bytes, encoders on random PCM (formats_checks.h).
#include <cstddef>
#include <cstdint>

#include "formats_checks.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nuv::fuzz::Require(nuv::fuzz::CheckStreamFormats(data, size));
  return 0;
}
