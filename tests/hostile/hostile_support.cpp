/*
 * Builds deterministic WAV and container inputs for the conversion tests and checks that a
 * converted file's header matches its real size. The generators produce payload bytes and leave
 * the framing to the shared chunk and container helpers, so the sizes they state are true.
 */
#include "hostile_support.h"

#include <cmath>
#include <cstring>

#include "nuv/formats/byte_order.h"

namespace nuv::test {

std::string HeaderDisagreement(const Bytes& out) {
  if (out.size() >= 16 && std::memcmp(out.data(), "Audi", 4) == 0) {
    // Big-endian, unlike the WAV fields. The top byte is widened first because shifting 0x80 or
    // more by 24 would overflow an int.
    const std::uint32_t length =
        static_cast<std::uint32_t>(out[12]) << 24 | out[13] << 16 | out[14] << 8 | out[15];
    if (length != out.size() - 16)
      return "container states " + std::to_string(length) + " payload bytes, holds " +
             std::to_string(out.size() - 16);
    return {};
  }
  // Expects data at offset 36, so a WAV with a chunk between fmt and data is reported as neither
  // kind.
  if (out.size() >= 44 && std::memcmp(out.data(), "RIFF", 4) == 0 &&
      std::memcmp(out.data() + 36, "data", 4) == 0) {
    if (LoadLE32(out.data() + 40) != out.size() - 44)
      return "WAV data size " + std::to_string(LoadLE32(out.data() + 40)) + ", holds " +
             std::to_string(out.size() - 44);
    if (LoadLE32(out.data() + 4) != out.size() - 8) return "RIFF size disagrees with the file";
    return {};
  }
  return "neither a container nor a WAV file (" + std::to_string(out.size()) + " bytes)";
}

Bytes ToneWav(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::size_t frames,
              const Bytes& extra) {
  Bytes payload;
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      // Frequency and phase depend on the channel, so swapped or mixed channels change the bytes.
      const double v = std::sin(0.05 * (c + 1) * static_cast<double>(i) + 0.3 * c);
      const long s = std::lround(20000.0 * v);
      if (bits == 16) {
        AppendLE16(payload, static_cast<std::uint16_t>(static_cast<std::int16_t>(s)));
      } else if (bits == 8) {
        // 8-bit WAV samples are unsigned around 128: 20000 becomes 78 + 128 = 206.
        payload.push_back(static_cast<std::uint8_t>((s >> 8) + 128));
      } else if ((i * channels + c) % 2 == 0) {
        // The earlier sample takes the high nibble; an odd total leaves the last low nibble 0.
        payload.push_back(static_cast<std::uint8_t>(((s >> 12) + 8) << 4));
      } else {
        payload.back() = static_cast<std::uint8_t>(payload.back() | ((s >> 12) + 8));
      }
    }
  }
  Bytes chunks = FmtChunk(channels, rate, bits);
  Append(chunks, extra);
  Append(chunks, Chunk("data", payload));
  return Riff(chunks);
}

Bytes VariedContainer(std::uint16_t formatCode, std::uint8_t channels, std::uint8_t bitWidth,
                      std::size_t bytes, std::uint32_t seed) {
  Bytes payload(bytes);
  for (auto& b : payload) {
    // Unsigned arithmetic wraps, so equal seeds give equal payloads.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return ContainerFile(formatCode, channels, bitWidth, 11025, static_cast<std::uint32_t>(bytes),
                       payload);
}

}  // namespace nuv::test
