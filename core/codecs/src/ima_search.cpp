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
      t[static_cast<size_t>(i)][m] = ImaDiff(arithmetic, adpcm::kStepTable[static_cast<size_t>(i)], m);
    }
  }
  return t;
}

constexpr DiffTable kProductDiffs = MakeDiffTable(ImaArithmetic::kProduct);
constexpr DiffTable kShiftAddDiffs = MakeDiffTable(ImaArithmetic::kShiftAdd);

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
  const DiffTable& diffs = arithmetic == ImaArithmetic::kProduct ? kProductDiffs : kShiftAddDiffs;
  std::array<Node, kIndexes> cur{};
  std::array<Node, kIndexes> next{};
  if (start == ImaStart::kAnyIndex) {
    for (auto& node : cur) node = {0, st.predictor};
  } else {
    cur[static_cast<size_t>(st.index)] = {0, st.predictor};
  }
  // Per value and destination index: the source index << 4 | the code.
  std::vector<uint16_t> back(n * kIndexes, kNoSource);

  for (size_t t = 0; t < n; ++t) {
    const int32_t value = x[t];
    uint16_t* bp = &back[t * kIndexes];
    for (auto& node : next) node.cost = kDead;
    auto offer = [&](int32_t from, int32_t to, int64_t cost, int32_t predictor, uint32_t code) {
      Node& d = next[static_cast<size_t>(to)];
      if (cost < d.cost) {
        d = {cost, predictor};
        bp[to] = static_cast<uint16_t>((from << 4) | static_cast<int32_t>(code));
      }
    };
    for (int32_t i = 0; i < kIndexes; ++i) {
      const Node& s = cur[static_cast<size_t>(i)];
      if (s.cost == kDead) continue;
      const auto& d = diffs[static_cast<size_t>(i)];
      const bool down = value < s.predictor;
      const uint32_t sign = down ? 8u : 0u;
      auto reconstruct = [&](uint32_t m) {
        return adpcm::ClampSample(down ? s.predictor - d[m] : s.predictor + d[m]);
      };
      // Magnitudes 0-3 share the move -1: only the nearest of them can win.
      uint32_t bestM = 0;
      int32_t bestY = reconstruct(0);
      int64_t bestE = std::abs(int64_t{bestY} - value);
      for (uint32_t m = 1; m < 4; ++m) {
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
        const int32_t y = reconstruct(m);
        const int64_t e = int64_t{y} - value;
        offer(i, adpcm::ClampIndex(i + kImaIndexMove[m]), s.cost + e * e, y, m | sign);
      }
    }
    // Prune against the cheapest state (the lowest index among equals).
    int32_t best = -1;
    for (int32_t j = 0; j < kIndexes; ++j) {
      if (next[static_cast<size_t>(j)].cost != kDead &&
          (best < 0 || next[static_cast<size_t>(j)].cost < next[static_cast<size_t>(best)].cost))
        best = j;
    }
    const int64_t floor = next[static_cast<size_t>(best)].cost;
    const int64_t step0 = adpcm::kStepTable[static_cast<size_t>(best)];
    for (int32_t j = 0; j < kIndexes; ++j) {
      Node& node = next[static_cast<size_t>(j)];
      if (node.cost == kDead) continue;
      node.cost -= floor;
      const int64_t step = adpcm::kStepTable[static_cast<size_t>(j)];
      if (node.cost > std::min(step * step, kPruneCap * step0 * step0)) node.cost = kDead;
    }
    std::swap(cur, next);
  }

  int32_t j = 0;
  while (cur[static_cast<size_t>(j)].cost != 0) ++j;  // the cheapest is at 0
  st = {cur[static_cast<size_t>(j)].predictor, j};
  for (size_t t = n; t-- > 0;) {
    const uint16_t v = back[t * kIndexes + static_cast<size_t>(j)];
    codes[t] = static_cast<uint8_t>(v & 15);
    j = v >> 4;
  }
  if (startIndex) *startIndex = j;
}

}  // namespace nuv::codecs
