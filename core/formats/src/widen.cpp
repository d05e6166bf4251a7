/*
 * Widens unsigned 4-bit and 8-bit samples to signed 16-bit, centred on zero; out needs two values
 * per input byte, or one.
 */
#include "nuv/formats/widen.h"

namespace nuv {

void Widen4To16(const std::uint8_t* in, std::size_t bytes, std::int16_t* out) {
  for (std::size_t i = 0; i < bytes; ++i) {
    // The high nibble comes first; codes 0, 8 and 15 become -32768, 0 and 28672.
    out[2 * i] = static_cast<std::int16_t>(((in[i] >> 4) - 8) * 4096);
    out[2 * i + 1] = static_cast<std::int16_t>(((in[i] & 0x0F) - 8) * 4096);
  }
}

void Widen8To16(const std::uint8_t* in, std::size_t bytes, std::int16_t* out) {
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::int16_t>((in[i] - 128) * 256);
}

}  // namespace nuv
