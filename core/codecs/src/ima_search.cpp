// The searching IMA encoder for decoders outside the codec pair: a Viterbi
// search over the step index, as the codec's own search does it (one state
// per index holding the cheapest path there and its predictor, the same
// pruning rule), but table-driven, so that one piece of code models either
// arithmetic, and able to start from every index at once, which is what an
// IMA WAV block header offers.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <vector>

#include "nuv/codecs/ima.h"

namespace nuv::codecs {
namespace {

constexpr int32_t kIndexes = adpcm::kMaxIndex + 1;
constexpr int64_t kDead = std::numeric_limits<int64_t>::max();
constexpr uint16_t kNoSource = 0xFFFF;

using DiffTable = std::array<std::array<int32_t, 8>, kIndexes>;

constexpr DiffTable MakeDiffTable(ImaArithmetic arithmetic) {
  DiffTable t{};
  for (int32_t i = 0; i < kIndexes; ++i) {
    for (uint32_t m = 0; m < 8; ++m) {
      t[static_cast<size_t>(i)][m] =
          ImaDiff(arithmetic, adpcm::kStepTable[static_cast<size_t>(i)], m);
    }
  }
  return t;
}

constexpr DiffTable kProductDiffs = MakeDiffTable(ImaArithmetic::kProduct);
constexpr DiffTable kShiftAddDiffs = MakeDiffTable(ImaArithmetic::kShiftAdd);

// Per index, the magnitudes kEither may use (bit m).
constexpr std::array<uint8_t, kIndexes> kAlike = [] {
  std::array<uint8_t, kIndexes> t{};
  for (int32_t i = 0; i < kIndexes; ++i) {
    for (uint32_t m = 0; m < 8; ++m) {
      if (ImaMovesAlike(adpcm::kStepTable[static_cast<size_t>(i)], m))
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(t[static_cast<size_t>(i)] | (1u << m));
    }
  }
  return t;
}();

// The codec's rule for 4-bit codes: a state whose cost exceeds the
// cheapest's by more than min(step², 4·step₀²) is dropped (docs/codec.md).
constexpr int64_t kPruneCap = 4;

struct Node {
  int64_t cost = kDead;
  int32_t predictor = 0;
};

}  // namespace

void ImaSearchCodes(ImaArithmetic arithmetic, ImaStart start, ImaState& st, const int32_t* x,
                    size_t n, uint8_t* codes, int32_t* startIndex) {
  if (n == 0) {
    if (startIndex) *startIndex = st.index;
    return;
  }
  const DiffTable& diffs = arithmetic == ImaArithmetic::kShiftAdd ? kShiftAddDiffs : kProductDiffs;
  const bool either = arithmetic == ImaArithmetic::kEither;
  std::array<Node, kIndexes> columns[2];
  Node* cur = columns[0].data();
  Node* next = columns[1].data();
  // The live states lie in lo..hi; nothing outside it is read.
  int32_t lo = 0;
  int32_t hi = adpcm::kMaxIndex;
  if (start == ImaStart::kAnyIndex) {
    for (int32_t i = 0; i < kIndexes; ++i) cur[i] = {0, st.predictor};
  } else {
    lo = hi = st.index;
    cur[st.index] = {0, st.predictor};
  }
  // Per value and destination index: the source index << 4 | the code.
  std::vector<uint16_t> back(n * kIndexes, kNoSource);

  for (size_t t = 0; t < n; ++t) {
    const int32_t value = x[t];
    uint16_t* bp = &back[t * kIndexes];
    const int32_t nlo = adpcm::ClampIndex(lo - 1);
    const int32_t nhi = adpcm::ClampIndex(hi + 8);
    for (int32_t j = nlo; j <= nhi; ++j) next[j].cost = kDead;
    auto offer = [&](int32_t from, int32_t to, int64_t cost, int32_t predictor, uint32_t code) {
      Node& d = next[to];
      if (cost < d.cost) {
        d = {cost, predictor};
        bp[to] = static_cast<uint16_t>((from << 4) | static_cast<int32_t>(code));
      }
    };
    for (int32_t i = lo; i <= hi; ++i) {
      const Node& s = cur[i];
      if (s.cost == kDead) continue;
      const auto& d = diffs[static_cast<size_t>(i)];
      const bool down = value < s.predictor;
      const uint32_t sign = down ? 8u : 0u;
      auto reconstruct = [&](uint32_t m) {
        return adpcm::ClampSample(down ? s.predictor - d[m] : s.predictor + d[m]);
      };
      const uint32_t allowed = either ? kAlike[static_cast<size_t>(i)] : 0xFFu;
      // Magnitudes 0-3 share the move -1: only the nearest of them can win.
      uint32_t bestM = 0;
      int32_t bestY = reconstruct(0);
      int64_t bestE = std::abs(int64_t{bestY} - value);
      for (uint32_t m = 1; m < 4; ++m) {
        if (!(allowed & (1u << m))) continue;
        const int32_t y = reconstruct(m);
        const int64_t e = std::abs(int64_t{y} - value);
        if (e < bestE) {
          bestM = m;
          bestY = y;
          bestE = e;
        }
      }
      offer(i, adpcm::ClampIndex(i - 1), s.cost + bestE * bestE, bestY, bestM | sign);
      for (uint32_t m = 4; m < 8; ++m) {
        if (!(allowed & (1u << m))) continue;
        const int32_t y = reconstruct(m);
        const int64_t e = int64_t{y} - value;
        offer(i, adpcm::ClampIndex(i + kImaIndexMove[m]), s.cost + e * e, y, m | sign);
      }
    }
    // Prune against the cheapest state (the lowest index among equals).
    int32_t best = -1;
    for (int32_t j = nlo; j <= nhi; ++j) {
      if (next[j].cost != kDead && (best < 0 || next[j].cost < next[best].cost)) best = j;
    }
    const int64_t floor = next[best].cost;
    const int64_t step0 = adpcm::kStepTable[static_cast<size_t>(best)];
    const int64_t cap = kPruneCap * step0 * step0;
    lo = best;
    hi = best;
    for (int32_t j = nlo; j <= nhi; ++j) {
      Node& node = next[j];
      if (node.cost == kDead) continue;
      node.cost -= floor;
      const int64_t step = adpcm::kStepTable[static_cast<size_t>(j)];
      if (node.cost > std::min(step * step, cap)) {
        node.cost = kDead;
      } else {
        lo = std::min(lo, j);
        hi = std::max(hi, j);
      }
    }
    // Only lo..hi of the new column is read, all of it written this value.
    std::swap(cur, next);
  }

  int32_t j = lo;
  while (cur[j].cost != 0) ++j;  // the cheapest is at 0
  st = {cur[j].predictor, j};
  for (size_t t = n; t-- > 0;) {
    const uint16_t v = back[t * kIndexes + static_cast<size_t>(j)];
    codes[t] = static_cast<uint8_t>(v & 15);
    j = v >> 4;
  }
  if (startIndex) *startIndex = j;
}

}  // namespace nuv::codecs
