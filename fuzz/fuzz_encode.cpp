// nuv_encode_samples on arbitrary PCM in every mode and channel count, and
// the decode back.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nuv::fuzz::Require(nuv::fuzz::CheckEncodeSamples(data, size, NUV_FUZZ_CODEC_DIR));
  return 0;
}
