#pragma once
// Widening of packed PCM to signed 16-bit values, in sample order.

#include <cstddef>
#include <cstdint>

namespace nuv {

// 4-bit: two samples per byte, high nibble first, n -> (n - 8) * 4096.
void Widen4To16(const std::uint8_t* in, std::size_t bytes, std::int16_t* out);
// 8-bit: u -> (u - 128) * 256.
void Widen8To16(const std::uint8_t* in, std::size_t bytes, std::int16_t* out);

}  // namespace nuv
