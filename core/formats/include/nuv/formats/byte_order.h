#pragma once
// Byte-order helpers. WAV fields are little-endian; container fields are
// big-endian and go through the unconditional reversals SwapBytes16/32.

#include <bit>
#include <cstdint>

namespace nuv {

constexpr std::uint16_t SwapBytes16(std::uint16_t value) {
  return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

constexpr std::uint32_t SwapBytes32(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
         (value << 24);
}

// Little-endian loads and stores on raw bytes, independent of host order.
constexpr std::uint16_t LoadLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t LoadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
constexpr void StoreLE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void StoreLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Big-endian file fields <-> host values. Every host we build for is
// little-endian, where this is exactly SwapBytes16/32.
constexpr std::uint16_t BigEndian16(std::uint16_t v) {
  return std::endian::native == std::endian::little ? SwapBytes16(v) : v;
}
constexpr std::uint32_t BigEndian32(std::uint32_t v) {
  return std::endian::native == std::endian::little ? SwapBytes32(v) : v;
}

}  // namespace nuv
