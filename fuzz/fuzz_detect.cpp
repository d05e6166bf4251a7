// DetectInputFormat on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"
#include "fuzz_target.h"

// Hands each input's bytes to CheckDetect and aborts when it reports a broken property.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nuv::fuzz::Require(nuv::fuzz::CheckDetect(data, size));
  return 0;
}
