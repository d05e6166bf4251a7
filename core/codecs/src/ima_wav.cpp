#include "nuv/codecs/ima_wav.h"

#include <algorithm>
#include <vector>

namespace nuv::codecs {

uint32_t ImaWavSamplesPerBlock(uint32_t blockAlign, uint32_t channels) {
  if (channels == 0 || blockAlign <= 4 * channels || (blockAlign - 4 * channels) % (4 * channels))
    return 0;
  return (blockAlign - 4 * channels) * 2 / channels + 1;
}

uint32_t ImaWavBlockAlign(uint32_t samplesPerBlock, uint32_t channels) {
  if (channels == 0 || samplesPerBlock < 9 || (samplesPerBlock - 1) % 8) return 0;
  const uint64_t align = uint64_t{4} * channels + uint64_t{samplesPerBlock - 1} / 2 * channels;
  return align > 0xFFFF ? 0 : static_cast<uint32_t>(align);
}

uint32_t ImaWavDefaultBlockAlign(uint32_t sampleRate, uint32_t channels) {
  uint32_t perChannel = 256;
  for (uint32_t r = sampleRate / 11025; r >= 2 && perChannel < 4096; r /= 2) perChannel *= 2;
  return perChannel * channels;
}

size_t ImaWavFramesIn(uint32_t channels, uint32_t blockAlign, size_t count) {
  const uint32_t spb = ImaWavSamplesPerBlock(blockAlign, channels);
  if (spb == 0) return 0;
  const size_t whole = count / blockAlign;
  const size_t rest = count % blockAlign;
  size_t frames = whole * spb;
  if (rest >= 4 * channels) frames += 1 + (rest - 4 * channels) / (4 * channels) * 8;
  return frames;
}

size_t ImaWavEncode(ImaArithmetic arithmetic, ImaEncoder encoder, uint32_t channels,
                    uint32_t blockAlign, const int16_t* samples, size_t frames, uint8_t* out) {
  const uint32_t spb = ImaWavSamplesPerBlock(blockAlign, channels);
  if (spb == 0 || frames == 0) return 0;
  const size_t blocks = (frames + spb - 1) / spb;
  std::vector<int32_t> x(spb);
  std::vector<uint8_t> codes(spb - 1);
  std::array<ImaState, 2> carried{};  // the greedy encoder's header index
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t* block = out + b * blockAlign;
    for (uint32_t c = 0; c < channels; ++c) {
      for (uint32_t s = 0; s < spb; ++s) {
        const size_t f = std::min<size_t>(b * spb + s, frames - 1);
        x[s] = samples[f * channels + c];
      }
      ImaState st{x[0], carried[c].index};
      int32_t index = st.index;
      if (encoder == ImaEncoder::kSearch) {
        ImaSearchCodes(arithmetic, ImaStart::kAnyIndex, st, x.data() + 1, spb - 1, codes.data(),
                       &index);
      } else {
        for (uint32_t s = 1; s < spb; ++s) {
          codes[s - 1] = static_cast<uint8_t>(ImaGreedyCode(arithmetic, st, x[s]));
          ImaApply(arithmetic, st, codes[s - 1]);
        }
      }
      carried[c] = st;
      uint8_t* header = block + 4 * c;
      const auto first = static_cast<uint16_t>(x[0]);
      header[0] = static_cast<uint8_t>(first);
      header[1] = static_cast<uint8_t>(first >> 8);
      header[2] = static_cast<uint8_t>(index);
      header[3] = 0;
      for (uint32_t s = 0; s + 1 < spb; s += 2) {
        const uint32_t group = s / 8;
        uint8_t* byte = block + 4 * channels + (group * channels + c) * 4 + (s % 8) / 2;
        *byte = static_cast<uint8_t>(codes[s] | (codes[s + 1] << 4));
      }
    }
  }
  return blocks * blockAlign;
}

ImaWavDecodeStatus ImaWavDecode(ImaArithmetic arithmetic, uint32_t channels, uint32_t blockAlign,
                                const uint8_t* input, size_t count, int16_t* out, size_t* frames) {
  *frames = 0;
  const uint32_t spb = ImaWavSamplesPerBlock(blockAlign, channels);
  if (spb == 0) return ImaWavDecodeStatus::kOk;
  for (size_t at = 0; at + 4 * channels <= count; at += blockAlign) {
    const uint8_t* block = input + at;
    const size_t size = std::min<size_t>(blockAlign, count - at);
    const size_t groups = (size - 4 * channels) / (4 * channels);
    std::array<ImaState, 2> st{};
    for (uint32_t c = 0; c < channels; ++c) {
      const uint8_t* header = block + 4 * c;
      if (header[2] > adpcm::kMaxIndex) return ImaWavDecodeStatus::kBadIndex;
      st[c] = {static_cast<int16_t>(header[0] | (header[1] << 8)), header[2]};
    }
    int16_t* o = out + *frames * channels;
    for (uint32_t c = 0; c < channels; ++c) o[c] = static_cast<int16_t>(st[c].predictor);
    for (size_t g = 0; g < groups; ++g) {
      for (uint32_t c = 0; c < channels; ++c) {
        const uint8_t* bytes = block + 4 * channels + (g * channels + c) * 4;
        for (uint32_t k = 0; k < 8; ++k) {
          const uint32_t code = (bytes[k / 2] >> ((k & 1) * 4)) & 15u;
          o[(1 + g * 8 + k) * channels + c] =
              static_cast<int16_t>(ImaApply(arithmetic, st[c], code));
        }
      }
    }
    *frames += 1 + groups * 8;
  }
  return ImaWavDecodeStatus::kOk;
}

}  // namespace nuv::codecs
