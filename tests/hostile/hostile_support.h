#pragma once
// Shared by the hostile-input and the concurrency tests: inputs converted
// with the real codec pair, and a check that an output's header agrees with
// the bytes that follow it.

#include <string>
#include <vector>

#include "test_support.h"

namespace nuv::test {

// Empty when `output` is a WAV file or container whose header states
// exactly the payload that follows it; otherwise what disagrees.
std::string HeaderDisagreement(const Bytes& output);

// A WAV file of `bits` bits with `frames` frames of a tone; `extra` is
// placed between the "fmt " and the "data" chunk.
Bytes ToneWav(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::size_t frames,
              const Bytes& extra = {});

// A container of any format code and width around `bytes` bytes of varied
// codes (every byte sequence is a valid payload).
Bytes VariedContainer(std::uint16_t formatCode, std::uint8_t channels, std::uint8_t bitWidth,
                      std::size_t bytes, std::uint32_t seed);

}  // namespace nuv::test
