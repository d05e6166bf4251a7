// The C API's callback form, nuv_convert_io and nuv_probe_io, over streams
// that cut, fail, lie about their counts and their moves.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nuv::fuzz::Require(nuv::fuzz::CheckApiIo(data, size, NUV_FUZZ_CODEC_DIR));
  return 0;
}
