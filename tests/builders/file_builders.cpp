/*
 * Builds WAV and container files in memory as byte vectors, without checking that the field values
 * make sense. Small appenders write integers and tags to the end of a caller's vector, and the
 * larger builders call them in file order, so the order of the calls is the layout. WAV numbers go
 * out little-endian, container numbers big-endian. Two signal generators supply sample bytes and a
 * hash condenses a result to one number; no state is kept between calls.
 */
#include "file_builders.h"

#include <cmath>

namespace nuv::test {

void AppendLE16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void AppendLE32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void AppendBE16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void AppendBE32(Bytes& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The array type accepts a four-letter literal with its terminating NUL, which is not written.
void AppendTag(Bytes& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}
// `more` must be a different vector from `out`, since a vector cannot insert a range of its own
// elements.
void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) Append(joined, part);
  return joined;
}

Bytes FmtChunk(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
               std::uint16_t formatTag) {
  return Chunk("fmt ", FmtBody(channels, sampleRate, bits, formatTag));
}

// The byte rate is multiplied in 64 bits so that it cannot wrap before the division: 44100 * 2 *
// 16 / 8 gives 176400.
Bytes FmtBody(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
              std::uint16_t formatTag) {
  Bytes body;
  AppendLE16(body, formatTag);
  AppendLE16(body, channels);
  AppendLE32(body, sampleRate);
  // One second of payload, and one frame rounded up to whole bytes (a 4-bit
  // mono frame takes one), as tests/support/wavbuild.py writes them.
  AppendLE32(body, static_cast<std::uint32_t>(std::uint64_t{sampleRate} * channels * bits / 8));
  AppendLE16(body, static_cast<std::uint16_t>((channels * bits + 7) / 8));
  AppendLE16(body, bits);
  return body;
}

Bytes Chunk(const char (&id)[5], const Bytes& body) {
  return ChunkWithSize(id, static_cast<std::uint32_t>(body.size()), body);
}

// `size` is written as given and never compared with the body, so a chunk can claim a length it
// does not have.
Bytes ChunkWithSize(const char (&id)[5], std::uint32_t size, const Bytes& body) {
  Bytes out;
  AppendTag(out, id);
  AppendLE32(out, size);
  Append(out, body);
  return out;
}

Bytes Riff(const Bytes& chunks) {
  Bytes out;
  AppendTag(out, "RIFF");
  // The RIFF size counts "WAVE" and the chunks, but not the eight bytes of tag and size before
  // them.
  AppendLE32(out, static_cast<std::uint32_t>(4 + chunks.size()));
  AppendTag(out, "WAVE");
  Append(out, chunks);
  return out;
}

Bytes WavFile(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
              const Bytes& payload) {
  Bytes chunks = FmtChunk(channels, sampleRate, bits);
  Append(chunks, Chunk("data", payload));
  return Riff(chunks);
}

Bytes WavHeader(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
                std::uint32_t dataLength) {
  Bytes out;
  AppendTag(out, "RIFF");
  // 36 is "WAVE" (4), the whole "fmt " chunk (24) and the "data" tag and size (8); 100 payload
  // bytes give 136.
  AppendLE32(out, dataLength + 36u);
  AppendTag(out, "WAVE");
  Append(out, FmtChunk(channels, sampleRate, bits));
  AppendTag(out, "data");
  AppendLE32(out, dataLength);
  return out;
}

Bytes ContainerHeader(std::uint16_t formatCode, std::uint8_t channels, std::uint8_t bitWidth,
                      std::uint16_t sampleRate, std::uint32_t dataLength) {
  Bytes out;
  AppendTag(out, "Audi");
  AppendBE16(out, formatCode);
  out.push_back(channels);
  out.push_back(bitWidth);
  AppendBE16(out, sampleRate);
  // These two zero bytes place the data length at offset 12.
  AppendBE16(out, 0);
  AppendBE32(out, dataLength);
  return out;
}

Bytes ContainerFile(std::uint16_t formatCode, std::uint8_t channels, std::uint8_t bitWidth,
                    std::uint16_t sampleRate, std::uint32_t dataLength, const Bytes& payload) {
  Bytes out = ContainerHeader(formatCode, channels, bitWidth, sampleRate, dataLength);
  Append(out, payload);
  return out;
}

Bytes Pcm16Sine(std::size_t frames, int channels, double hz, std::uint32_t rate) {
  Bytes out;
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      // Channel c plays (c + 1) times `hz`, so swapped channels show up; the 12000 peak stays
      // within 16 bits.
      const double v = 12000.0 * std::sin(2 * M_PI * hz * (c + 1) * static_cast<double>(i) / rate);
      AppendLE16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))));
    }
  return out;
}

Bytes SignalBytes(std::size_t count, std::uint32_t seed) {
  // Integer arithmetic only, so every compiler and libm gives the same bytes:
  // a triangle wave whose period shrinks as it goes, plus LCG noise.
  Bytes out(count);
  std::uint32_t state = seed * 2654435761u + 1;
  std::int32_t level = 0, step = 1 + static_cast<std::int32_t>(seed % 7);
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    level += step;
    if (level > 100 || level < -100) {
      step = -step;
      // After the flip a positive step means a turn at the bottom, so the slope can steepen only
      // there, up to 40.
      if (i % 3 == 0 && step > 0 && step < 40) ++step;
    }
    // The top four bits give 0 to 15, shifted to -8 to 7.
    const std::int32_t noise = static_cast<std::int32_t>(state >> 28) - 8;
    out[i] = static_cast<std::uint8_t>(128 + level + noise);
  }
  return out;
}

std::uint64_t Fingerprint(const std::uint8_t* data, std::size_t size) {
  // Empty input returns this starting value unchanged.
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace nuv::test
