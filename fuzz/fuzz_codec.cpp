// The codec entries on arbitrary bytes: every mode, mono and stereo, random
// cuts into calls, and calls the entries must refuse.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"
#include "fuzz_target.h"

namespace {
nuv::CodecBinding gCodec;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gCodec = nuv::fuzz::BindCodecForFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nuv::fuzz::Require(nuv::fuzz::CheckCodec(gCodec.encode, gCodec.decode, data, size));
  return 0;
}
