// File names as the bank and the review page take them: C identifiers and
// the names a bank defines, page strings, URL paths and the page template.
#include <cstddef>
#include <cstdint>

#include "fuzz_target.h"
#include "tool_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nuv::fuzz::Require(nuv::fuzz::CheckNames(data, size));
  return 0;
}
