// The greedy choice of one code, for the greedy encoder. Internal to the
// codec core.
#pragma once

#include <algorithm>
#include <cstdint>

#include "nuv/adpcm/core.h"

namespace nuv::adpcm::detail {

// ceil(2^32 / step) for every step index: the nearest magnitude is found
// with a multiply instead of a division.
constexpr std::array<uint64_t, kMaxIndex + 1> kStepReciprocal = [] {
  std::array<uint64_t, kMaxIndex + 1> r{};
  for (size_t i = 0; i < r.size(); ++i) {
    const auto step = static_cast<uint64_t>(kStepTable[i]);
    r[i] = ((uint64_t{1} << 32) + step - 1) / step;
  }
  return r;
}();

// Magnitude whose unclamped reconstruction is nearest `t`, give or take one.
inline uint32_t EstimateMagnitude(const CodeFormat& format, int32_t index, int32_t t) {
  const uint64_t scaled = static_cast<uint64_t>(t) << format.shift;
  const uint64_t m = (scaled * kStepReciprocal[index]) >> 33;
  return static_cast<uint32_t>(std::min<uint64_t>(m, format.Magnitudes() - 1));
}

struct Choice {
  uint32_t code;
  int32_t predictor;  // after the code
  int32_t index;      // after the code
};

// The nearest code for a predictor p at step index `index`, with the state
// it leads to. Branch-free, and every candidate's reconstruction and index
// move is computed side by side: the encoder's speed is the latency of this
// chain from one value to the next.
inline Choice Nearest(const CodeFormat& format, int32_t p, int32_t index, int32_t sample) {
  const int32_t step = kStepTable[index];
  const auto shift = static_cast<int32_t>(format.shift);
  const int32_t d = sample - p;
  // All ones for a negative residual: signs are applied arithmetically, as
  // a branch on them would be mispredicted half the time.
  const int32_t mask = d >> 31;
  const uint32_t signBit = format.SignBit();
  const uint32_t sign = signBit & static_cast<uint32_t>(mask);
  const int32_t t = (d ^ mask) - mask;
  const uint32_t top = signBit - 1;
  const uint32_t est = EstimateMagnitude(format, index, t);
  // The nearest magnitude is est - 1, est or est + 1; errors are measured
  // after the clamp, where neighbouring codes can tie (the smaller wins).
  const uint32_t m1 = est - (est > 0);
  const uint32_t m3 = est + (est < top);
  auto recon = [&](uint32_t m, int32_t signMask) {
    const int32_t diff = ((2 * static_cast<int32_t>(m) + 1) * step) >> shift;
    return ClampSample(p + ((diff ^ signMask) - signMask));
  };
  auto dist = [&](int32_t y) {
    const int32_t e = y - sample;
    const int32_t em = e >> 31;
    return (e ^ em) - em;
  };
  const int32_t y1 = recon(m1, mask), y2 = recon(est, mask), y3 = recon(m3, mask);
  const int32_t e1 = dist(y1), e2 = dist(y2), e3 = dist(y3);
  // Index moves are looked up before the choice, off the critical path.
  const int32_t v1 = format.indexStep[m1], v2 = format.indexStep[est], v3 = format.indexStep[m3],
                v0 = format.indexStep[0];
  const bool take2 = e2 < e1;
  uint32_t code = sign | (take2 ? est : m1);
  int32_t y = take2 ? y2 : y1;
  int32_t e = take2 ? e2 : e1;
  int32_t move = take2 ? v2 : v1;
  const bool take3 = e3 < e;
  code = take3 ? (sign | m3) : code;
  y = take3 ? y3 : y;
  e = take3 ? e3 : e;
  move = take3 ? v3 : move;
  // Near a rail the smallest step away from the sample can clamp back
  // closer than any step towards it.
  const int32_t yo = recon(0, ~mask);
  const bool other = (est == 0) & (dist(yo) < e);
  code = other ? (sign ^ signBit) : code;
  y = other ? yo : y;
  move = other ? v0 : move;
  return {code, y, ClampIndex(index + move)};
}

// For codes of up to a few bits, the nearest magnitude is counted against
// the midpoints between neighbouring reconstructions instead of estimated
// with a reciprocal and settled among three candidates: the compares are
// independent, so the chain from one value to the next is much shorter.
// Per step index, the reconstructions ((2m+1)*step) >> S and twice the
// midpoints (the last one never exceeded).
template <uint32_t N, uint32_t S>
struct Grid {
  std::array<std::array<int32_t, N>, kMaxIndex + 1> diff{};
  std::array<std::array<int32_t, N>, kMaxIndex + 1> mid2{};
};

template <uint32_t N, uint32_t S>
inline constexpr Grid<N, S> kGrid = [] {
  Grid<N, S> g;
  for (size_t i = 0; i <= kMaxIndex; ++i) {
    for (uint32_t m = 0; m < N; ++m) {
      g.diff[i][m] = ((2 * static_cast<int32_t>(m) + 1) * kStepTable[i]) >> S;
    }
    for (uint32_t m = 0; m + 1 < N; ++m) g.mid2[i][m] = g.diff[i][m] + g.diff[i][m + 1];
    g.mid2[i][N - 1] = INT32_MAX;
  }
  return g;
}();

// The nearest magnitude to a residual t >= 0 (ties to the smaller), ignoring
// the clamp.
template <uint32_t N, uint32_t S>
inline uint32_t GridMagnitude(int32_t index, int32_t t) {
  const int32_t* mid = kGrid<N, S>.mid2[static_cast<size_t>(index)].data();
  const int32_t t2 = 2 * t;
  uint32_t m = 0;
  for (uint32_t j = 0; j < N; ++j) m += t2 > mid[j] ? 1u : 0u;
  return m;
}

}  // namespace nuv::adpcm::detail
