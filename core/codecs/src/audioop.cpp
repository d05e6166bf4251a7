/*
 * Converts buffers of 1, 2, 3 or 4 bytes a sample to and from IMA and G.711 codes. Encoding widens
 * a sample to 32 bits and codes its top 16; decoding puts the 16-bit value back at the top and
 * stores as many high bytes as the width asks for. The IMA pair moves the caller's state along,
 * while the G.711 pair codes each sample by itself.
 */
#include "nuv/codecs/audioop.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace nuv::codecs {
namespace {

// A sample as audioop widens it: left-justified in 32 bits.
int32_t Load32(const uint8_t* p, int width) {
  switch (width) {
    // Shifted as unsigned, so that a set top bit lands in the sign without signed overflow: 0xFF
    // becomes 0xFF000000, which Top16 reads as -256.
    case 1: return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24);
    case 2: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(v)) << 16);
    }
    case 3: {
      // 24 bits in host order (little-endian on every host we build for).
      const uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
      return static_cast<int32_t>(v << 8);
    }
    default: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// Keeps the high bytes and cuts the rest without rounding: 0x12345678 at width 3 stores 0x56,
// 0x34, 0x12.
void Store32(uint8_t* p, int width, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  switch (width) {
    case 1: p[0] = static_cast<uint8_t>(v >> 24); break;
    case 2: {
      const auto s = static_cast<uint16_t>(v >> 16);
      std::memcpy(p, &s, 2);
      break;
    }
    case 3:
      p[0] = static_cast<uint8_t>(v >> 8);
      p[1] = static_cast<uint8_t>(v >> 16);
      p[2] = static_cast<uint8_t>(v >> 24);
      break;
    default: std::memcpy(p, &value, 4);
  }
}

// The top 16 bits, rounding down as audioop's arithmetic shift does.
int32_t Top16(const uint8_t* p, int width) { return Load32(p, width) >> 16; }

int32_t FromTop16(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 16); }

}  // namespace

void AudioopLin2Adpcm(const uint8_t* fragment, size_t length, int width, ImaState& st,
                      ImaEncoder encoder, uint8_t* out) {
  const size_t n = length / static_cast<size_t>(width);
  std::vector<int32_t> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = Top16(fragment + i * static_cast<size_t>(width), width);
  std::vector<uint8_t> codes(n);
  if (encoder == ImaEncoder::kGreedy) {
    ImaReferenceCodes(st, x.data(), n, codes.data());
  } else {
    // Each run starts from the state the one before left in st. Rounding n down to even keeps the
    // state from moving over an odd last sample, whose code gets no byte.
    for (size_t done = 0; done < n / 2 * 2; done += kImaSearchHorizon) {
      const size_t k = std::min(kImaSearchHorizon, n / 2 * 2 - done);
      ImaSearchCodes(ImaArithmetic::kShiftAdd, ImaStart::kFixed, st, x.data() + done, k,
                     codes.data() + done);
    }
  }
  // The earlier code takes the high nibble, where AudioopAdpcm2Lin looks for it first: codes 3 and
  // 10 give 0x3A.
  for (size_t i = 0; i + 1 < n; i += 2)
    out[i / 2] = static_cast<uint8_t>((codes[i] << 4) | codes[i + 1]);
}

void AudioopAdpcm2Lin(const uint8_t* fragment, size_t length, int width, ImaState& st,
                      uint8_t* out) {
  // Each byte gives two samples, so out needs 2 · length · width bytes.
  for (size_t i = 0; i < 2 * length; ++i) {
    const uint32_t code = (fragment[i / 2] >> ((i & 1) ? 0 : 4)) & 15u;
    const int32_t v = ImaApply(ImaArithmetic::kShiftAdd, st, code);
    Store32(out + i * static_cast<size_t>(width), width, FromTop16(v));
  }
}

void AudioopLin2G711(G711Law law, const uint8_t* fragment, size_t length, int width, uint8_t* out) {
  const size_t n = length / static_cast<size_t>(width);
  for (size_t i = 0; i < n; ++i) {
    // An 8-bit sample is coded at 16-bit scale: 0x40 goes in as 16384.
    const auto s = static_cast<int16_t>(Top16(fragment + i * static_cast<size_t>(width), width));
    out[i] = G711Encode(law, s, G711Rounding::kAudioop);
  }
}

void AudioopG7112Lin(G711Law law, const uint8_t* fragment, size_t length, int width, uint8_t* out) {
  for (size_t i = 0; i < length; ++i) {
    Store32(out + i * static_cast<size_t>(width), width, FromTop16(G711Decode(law, fragment[i])));
  }
}

}  // namespace nuv::codecs
