#include <algorithm>
#include <cstdlib>
#include <vector>

#include "nuv/codecs/ima.h"

namespace nuv::codecs {

void ImaReferenceCodes(ImaState& st, const int32_t* x, size_t n, uint8_t* codes) {
  for (size_t t = 0; t < n; ++t) {
    int32_t step = adpcm::kStepTable[static_cast<size_t>(st.index)];
    int32_t diff = x[t] - st.predictor;
    uint32_t code = 0;
    if (diff < 0) {
      code = 8;
      diff = -diff;
    }
    // Bit by bit from the top, each compared with the step halved once
    // more; the move is then exactly the shift-and-add decoder's.
    for (uint32_t bit = 4; bit != 0; bit >>= 1, step >>= 1) {
      if (diff >= step) {
        code |= bit;
        diff -= step;
      }
    }
    codes[t] = static_cast<uint8_t>(code);
    ImaApply(ImaArithmetic::kShiftAdd, st, code);
  }
}

uint32_t ImaGreedyCode(ImaArithmetic arithmetic, const ImaState& st, int32_t x) {
  if (arithmetic == ImaArithmetic::kShiftAdd) {
    ImaState copy = st;
    uint8_t code = 0;
    ImaReferenceCodes(copy, &x, 1, &code);
    return code;
  }
  if (arithmetic == ImaArithmetic::kProduct) return adpcm::NearestCode(*adpcm::FindMode(0), st, x);
  const int32_t step = adpcm::kStepTable[static_cast<size_t>(st.index)];
  uint32_t best = 0;
  int64_t bestError = -1;
  for (uint32_t code = 0; code < 16; ++code) {
    if (!ImaMovesAlike(step, code & 7)) continue;
    ImaState trial = st;
    const int64_t e = std::abs(int64_t{ImaApply(arithmetic, trial, code)} - x);
    if (bestError < 0 || e < bestError) {
      best = code;
      bestError = e;
    }
  }
  return best;
}

namespace {

void ChannelCodes(ImaArithmetic arithmetic, ImaEncoder encoder, ImaState& st,
                  const std::vector<int32_t>& x, uint8_t* codes) {
  if (encoder == ImaEncoder::kGreedy) {
    for (size_t t = 0; t < x.size(); ++t) {
      codes[t] = static_cast<uint8_t>(ImaGreedyCode(arithmetic, st, x[t]));
      ImaApply(arithmetic, st, codes[t]);
    }
    return;
  }
  for (size_t done = 0; done < x.size(); done += kImaSearchHorizon) {
    const size_t n = std::min(kImaSearchHorizon, x.size() - done);
    ImaSearchCodes(arithmetic, ImaStart::kFixed, st, x.data() + done, n, codes + done);
  }
}

}  // namespace

size_t ImaEncodeRaw(ImaArithmetic arithmetic, NibbleOrder order, ImaEncoder encoder,
                    uint32_t channels, std::array<ImaState, 2>& st, const int16_t* samples,
                    size_t frames, uint8_t* out) {
  const size_t count = frames * channels;
  std::vector<uint8_t> codes(count);
  std::vector<int32_t> x(frames);
  std::vector<uint8_t> channelCodes(frames);
  for (uint32_t c = 0; c < channels; ++c) {
    for (size_t f = 0; f < frames; ++f) x[f] = samples[f * channels + c];
    ChannelCodes(arithmetic, encoder, st[c], x, channelCodes.data());
    for (size_t f = 0; f < frames; ++f) codes[f * channels + c] = channelCodes[f];
  }
  const int first = order == NibbleOrder::kHighFirst ? 4 : 0;
  for (size_t i = 0; i < count; i += 2) {
    const uint32_t second = i + 1 < count ? codes[i + 1] : 0u;
    out[i / 2] = static_cast<uint8_t>((codes[i] << first) | (second << (4 - first)));
  }
  return (count + 1) / 2;
}

size_t ImaDecodeRaw(ImaArithmetic arithmetic, NibbleOrder order, uint32_t channels,
                    std::array<ImaState, 2>& st, const uint8_t* input, size_t count, int16_t* out) {
  const int first = order == NibbleOrder::kHighFirst ? 4 : 0;
  for (size_t i = 0; i < 2 * count; ++i) {
    const uint32_t code = (input[i / 2] >> ((i & 1) ? 4 - first : first)) & 15u;
    out[i] = static_cast<int16_t>(ImaApply(arithmetic, st[i % channels], code));
  }
  return 2 * count;
}

}  // namespace nuv::codecs
