/*
 * Encodes 16-bit samples into packed ADPCM codes and decodes them again. EncodeBlock gathers each
 * channel's samples, has the greedy or the searching encoder choose codes, puts these back in
 * input order and packs them. Both NearestCode and DecodeBytes reconstruct through ApplyCode, so
 * the encoder measures its error on the values the decoder will produce. Predictor, step index and
 * phase live in the caller's state and carry over from call to call, so blocks of a stream must be
 * passed in order.
 */
#include "adpcm_core.h"

#include <algorithm>
#include <vector>

namespace nuv::adpcm {
namespace {

// ceil(2^32 / step) for every step index: the nearest magnitude is found
// with a multiply instead of a division.
constexpr std::array<uint64_t, kMaxIndex + 1> kStepReciprocal = [] {
  std::array<uint64_t, kMaxIndex + 1> r{};
  for (size_t i = 0; i < r.size(); ++i) {
    const auto step = static_cast<uint64_t>(kStepTable[i]);
    // Rounding up keeps exact multiples from landing one low: for step 7 and a scaled residual of
    // 14, 14 * 613566757 just passes 2^33 and gives magnitude 1, where the rounded-down reciprocal
    // would give 0.
    r[i] = ((uint64_t{1} << 32) + step - 1) / step;
  }
  return r;
}();

// Magnitude whose unclamped reconstruction is nearest `t`, give or take one.
inline uint32_t EstimateMagnitude(const ModeSpec& spec, int32_t index,
                                  int32_t t) {
  // `t` must not be negative. With shift 3, step 7 and t = 10 this is 80 / 14, so magnitude 5.
  const uint64_t scaled = static_cast<uint64_t>(t) << spec.shift;
  const uint64_t m = (scaled * kStepReciprocal[index]) >> 33;
  return static_cast<uint32_t>(
      std::min<uint64_t>(m, spec.Magnitudes() - 1));
}

inline int32_t Reconstruct(const ModeSpec& spec, const ChannelState& st,
                           uint32_t code) {
  // Works on a copy, because ApplyCode advances the state and a trial must not move the channel.
  ChannelState s = st;
  return ApplyCode(spec, s, code);
}

inline uint32_t SquaredError(int32_t a, int32_t b) {
  const int32_t e = a - b;
  return static_cast<uint32_t>(e * e);
}

inline void StoreSample(void* out, size_t i, int32_t v) {
  const auto s = static_cast<int16_t>(v);
  std::memcpy(static_cast<unsigned char*>(out) + 2 * i, &s, sizeof s);
}

inline int32_t LoadSample(const void* in, size_t i) {
  int16_t s;
  std::memcpy(&s, static_cast<const unsigned char*>(in) + 2 * i, sizeof s);
  return s;
}

}  // namespace

uint32_t NearestCode(const ModeSpec& spec, const ChannelState& st,
                     int32_t sample) {
  const int32_t d = sample - st.predictor;
  const uint32_t sign = d < 0 ? spec.SignBit() : 0;
  const int32_t t = d < 0 ? -d : d;
  const uint32_t est = EstimateMagnitude(spec, st.index, t);
  // The estimate ignores the floor in the reconstruction and the clamp, so its neighbours are
  // tried too, kept within the valid magnitudes.
  const uint32_t lo = est > 0 ? est - 1 : 0;
  const uint32_t hi = std::min(est + 1, spec.Magnitudes() - 1);
  uint32_t best = sign | lo;
  uint32_t bestErr = SquaredError(sample, Reconstruct(spec, st, best));
  for (uint32_t m = lo + 1; m <= hi; ++m) {
    const uint32_t err = SquaredError(sample, Reconstruct(spec, st, sign | m));
    // Strictly less, so a tie stays with the smaller magnitude: for step 7, shift 3 and t = 10,
    // magnitudes 5 and 6 give 9 and 11, and 5 wins.
    if (err < bestErr) {
      bestErr = err;
      best = sign | m;
    }
  }
  // On the sample itself the smallest step either way ties, except at a
  // rail, where the step into the rail clamps back onto the sample.
  if (d == 0 &&
      SquaredError(sample, Reconstruct(spec, st, spec.SignBit())) < bestErr) {
    best = spec.SignBit();
  }
  return best;
}

void GreedyCodes(const ModeSpec& spec, ChannelState& st, const int32_t* x,
                 size_t n, uint8_t* codes) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t code = NearestCode(spec, st, x[i]);
    // Advances by the reconstruction, not by x[i], so the next residual already includes this
    // code's error.
    ApplyCode(spec, st, code);
    codes[i] = static_cast<uint8_t>(code);
  }
}

size_t PackCodes(uint32_t bits, const uint8_t* codes, size_t n, uint8_t* out) {
  size_t o = 0;
  size_t i = 0;
  if (bits == 8) {
    std::memcpy(out, codes, n);
    return n;
  }
  if (bits == 4) {
    for (; i + 1 < n; i += 2) {
      // The earlier code takes the high nibble, the order DecodeBytes reads: 3 then 5 gives 0x35.
      out[o++] = static_cast<uint8_t>((codes[i] << 4) | codes[i + 1]);
    }
    if (i < n) out[o++] = static_cast<uint8_t>(codes[i] << 4);
    return o;
  }
  uint32_t acc = 0;
  uint32_t nb = 0;
  for (; i < n; ++i) {
    // Bits already written stay in acc above the low nb; the narrowing casts below drop them.
    // Codes 5, 2, 7 at 3 bits give 0xAB, then 0x80 from the one bit left over.
    acc = (acc << bits) | codes[i];
    nb += bits;
    if (nb >= 8) {
      nb -= 8;
      out[o++] = static_cast<uint8_t>(acc >> nb);
    }
  }
  if (nb > 0) out[o++] = static_cast<uint8_t>(acc << (8 - nb));
  return o;
}

size_t EncodeBlock(const ModeSpec& spec, uint32_t channels, EncoderState& st,
                   const void* input, size_t count, uint8_t* out,
                   EncoderKind kind, const SearchParams& params) {
  if (count == 0) return 0;
  constexpr size_t kLocal = 256;
  int32_t localX[kLocal];
  uint8_t localCodes[kLocal];
  uint8_t localInterleaved[kLocal];
  std::vector<int32_t> bigX;
  std::vector<uint8_t> bigCodes;
  int32_t* x = localX;
  uint8_t* codes = localCodes;
  uint8_t* interleaved = localInterleaved;
  if (count > kLocal) {
    bigX.resize(count);
    // One allocation serves two arrays: the current channel's codes, then the interleaved ones.
    bigCodes.resize(2 * count);
    x = bigX.data();
    codes = bigCodes.data();
    interleaved = bigCodes.data() + count;
  }
  for (uint32_t c = 0; c < channels; ++c) {
    // Value i belongs to channel (phase + i) mod channels.
    const size_t first = (c + channels - st.phase % channels) % channels;
    size_t n = 0;
    for (size_t i = first; i < count; i += channels) x[n++] = LoadSample(input, i);
    if (kind == EncoderKind::kSearch) {
      SearchCodes(spec, st.channel[c], x, n, codes, params);
    } else {
      GreedyCodes(spec, st.channel[c], x, n, codes);
    }
    size_t k = 0;
    for (size_t i = first; i < count; i += channels) interleaved[i] = codes[k++];
  }
  // An odd count in stereo makes the next call start on the other channel.
  st.phase = static_cast<uint32_t>((st.phase + count) % channels);
  return PackCodes(spec.bits, interleaved, count, out);
}

size_t DecodeBytes(const ModeSpec& spec, uint32_t channels, DecoderState& st,
                   const uint8_t* input, size_t count, void* output) {
  const uint32_t bits = spec.bits;
  const uint32_t mask = (1u << bits) - 1;
  // As an XOR mask this flips the channel after each value in stereo and leaves mono on channel 0.
  const uint32_t stereo = channels == 2 ? 1u : 0u;
  uint32_t phase = st.phase & stereo;
  size_t o = 0;
  if (bits == 4) {
    for (size_t i = 0; i < count; ++i) {
      StoreSample(output, o++,
                  ApplyCode(spec, st.channel[phase], input[i] >> 4));
      phase ^= stereo;
      StoreSample(output, o++,
                  ApplyCode(spec, st.channel[phase], input[i] & 0x0F));
      phase ^= stereo;
    }
  } else if (bits == 8) {
    for (size_t i = 0; i < count; ++i) {
      StoreSample(output, o++, ApplyCode(spec, st.channel[phase], input[i]));
      phase ^= stereo;
    }
  } else {
    uint32_t acc = st.pending;
    uint32_t nb = st.pendingBits;
    for (size_t i = 0; i < count; ++i) {
      acc = (acc << 8) | input[i];
      nb += 8;
      // A byte can complete several codes or none. At 3 bits, 0xAB yields 5 and 2 and leaves two
      // bits for the next byte.
      while (nb >= bits) {
        nb -= bits;
        StoreSample(output, o++,
                    ApplyCode(spec, st.channel[phase], (acc >> nb) & mask));
        phase ^= stereo;
      }
    }
    // Keeps just the unread bits, fewer than one code, so the next call continues in mid-code.
    st.pending = acc & ((1u << nb) - 1);
    st.pendingBits = nb;
  }
  st.phase = phase;
  return o;
}

}  // namespace nuv::adpcm
