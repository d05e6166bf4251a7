// The searching IMA encoder for decoders outside the codec pair: a Viterbi
// search over the step index, as the codec's own search does it with more
// than one path per index (per index the cheapest paths whose predictors
// lie apart, the same pruning rule), but table-driven, so that one piece of
// code models either arithmetic, and able to start from every index at
// once, which is what an IMA WAV block header offers. Three paths per index
// where the codec ships two: on the French prompts coded as IMA WAV blocks
// the third gains 0.13 dB over two and two 0.48 dB over one, at 1.5 and 3
// times the time (docs/formats.md).
//
// Step is the search's definition and its plain path. The vector kernels
// (ima_search_kernel.inc, built for AVX2, SSE2 and WebAssembly SIMD and
// chosen by the codec core's CPU check) build the same lists in 32-bit
// lanes, one lane per destination index, and hand Step the values they
// cannot hold exactly; every path gives the same codes.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "nuv/codecs/ima.h"

#if defined(__x86_64__) || defined(__i386__)
#define NUV_HAVE_X86_LANES 1
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#define NUV_HAVE_WASM_LANES 1
#include <wasm_simd128.h>
#endif

namespace nuv::codecs {
namespace {

constexpr int32_t kIndexes = adpcm::kMaxIndex + 1;
constexpr int64_t kDead = std::numeric_limits<int64_t>::max();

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

// The vector kernels' slots: index i at slot i + kLanePad. A vector of
// destinations from index j reads the candidates of the sources j - 8 to
// j + kLanes, and vectors run up to kLanes - 1 past the last index.
constexpr int32_t kLanePad = 8;
constexpr int32_t kLaneSlots = 112;

// The decoder's moves of one arithmetic laid out for the vector kernels:
// per magnitude a row over the slots (zero outside the table), so that one
// load gives those of a vector of indexes.
struct LaneTables {
  std::array<std::array<int32_t, kLaneSlots>, 8> diff;
  // All ones where kEither may use the magnitude.
  std::array<std::array<int32_t, kLaneSlots>, 8> alike;
  std::array<int32_t, kLaneSlots> stepSquare;
};

constexpr LaneTables MakeLaneTables(const DiffTable& diffs) {
  LaneTables t{};
  for (int32_t i = 0; i < kIndexes; ++i) {
    const auto slot = static_cast<size_t>(i + kLanePad);
    const int32_t step = adpcm::kStepTable[static_cast<size_t>(i)];
    for (uint32_t m = 0; m < 8; ++m) {
      t.diff[m][slot] = diffs[static_cast<size_t>(i)][m];
      t.alike[m][slot] = ImaMovesAlike(step, m) ? -1 : 0;
    }
    t.stepSquare[slot] = step * step;
  }
  return t;
}

constexpr LaneTables kProductLanes = MakeLaneTables(kProductDiffs);
constexpr LaneTables kShiftAddLanes = MakeLaneTables(kShiftAddDiffs);

// Per slot, the index it stands for. Like the parameter of RunFor marked
// [[maybe_unused]], only the vector kernels use it: a build without them
// (WebAssembly without SIMD) has only the plain path.
[[maybe_unused]] constexpr std::array<int32_t, kLaneSlots> kLaneIndex = [] {
  std::array<int32_t, kLaneSlots> t{};
  for (int32_t s = 0; s < kLaneSlots; ++s) t[static_cast<size_t>(s)] = s - kLanePad;
  return t;
}();

// The codec's rule for 4-bit codes: a state whose cost exceeds the
// cheapest's by more than min(step², 4·step₀²) is dropped (docs/codec.md).
constexpr int64_t kPruneCap = 4;

// Paths kept per step index at the head of an IMA WAV block, as the
// codec's own search keeps several: per index the cheapest paths whose
// predictors lie at least kPathDistance apart. A raw stream, searched from
// a fixed state in runs of kImaSearchHorizon, keeps one, and its time.
constexpr int kBlockPaths = 3;
// Half the codec's distance: on the music on hold 64 codes 0.04 dB better
// than 128 (each piece 0.02 to 0.17 dB), on the prompts 0.03 dB worse; 32
// gains more on music and loses more on speech.
constexpr int32_t kPathDistance = 64;

struct Entry {
  int64_t cost;
  int32_t pred;
  uint16_t tag;  // (source index << 2 | source rank) << 4 | code
};

template <int K>
using Lists = std::array<std::array<Entry, K>, kIndexes>;

// One candidate into the list of a destination index, cheapest first, dead
// entries last: the first listed path within kPathDistance of its
// predictor is the only one it competes with; with none, it takes the first
// dead entry or competes with the last; a winner then moves up past the
// dearer.
template <int K>
inline void Insert(std::array<Entry, K>& l, int64_t c, int32_t y, uint16_t tag) {
  // Not cheaper than the dearest: it loses to whichever path it meets (a
  // list with room has a dead last entry).
  if (c >= l[K - 1].cost) return;
  int q = 0;
  while (q < K && l[static_cast<size_t>(q)].cost != kDead &&
         std::abs(l[static_cast<size_t>(q)].pred - y) >= kPathDistance) {
    ++q;
  }
  if (q == K) q = K - 1;
  if (!(c < l[static_cast<size_t>(q)].cost)) return;
  l[static_cast<size_t>(q)] = {c, y, tag};
  for (; q > 0 && l[static_cast<size_t>(q)].cost < l[static_cast<size_t>(q - 1)].cost; --q) {
    std::swap(l[static_cast<size_t>(q)], l[static_cast<size_t>(q - 1)]);
  }
}

// One value of the search: the lists of `cur` in lo..hi into `next`, the
// value's backpointers into `bp`; moves lo..hi to the new live states. The
// plain path runs every value here; the vector kernels run here a value
// whose costs they cannot hold exactly.
template <int K>
void Step(const DiffTable& diffs, bool either, const Lists<K>& cur, Lists<K>& next, int32_t value,
          uint16_t* bp, int32_t& lo, int32_t& hi) {
  const int32_t nlo = adpcm::ClampIndex(lo - 1);
  const int32_t nhi = adpcm::ClampIndex(hi + 8);
  for (int32_t j = nlo; j <= nhi; ++j) next[static_cast<size_t>(j)].fill({kDead, 0, 0});
  auto offer = [&](int32_t to, int64_t c, int32_t y, uint32_t tag) {
    Insert<K>(next[static_cast<size_t>(to)], c, y, static_cast<uint16_t>(tag));
  };
  // Rank by rank, so that the cheaper paths fill the lists first and the
  // dearer ones mostly lose at the first comparison.
  for (int q = 0; q < K; ++q) {
    for (int32_t i = lo; i <= hi; ++i) {
      const Entry& s = cur[static_cast<size_t>(i)][static_cast<size_t>(q)];
      if (s.cost == kDead) continue;
      const auto& d = diffs[static_cast<size_t>(i)];
      const uint32_t allowed = either ? kAlike[static_cast<size_t>(i)] : 0xFFu;
      const bool down = value < s.pred;
      const uint32_t sign = down ? 8u : 0u;
      const uint32_t from = static_cast<uint32_t>((i << 2 | q) << 4) | sign;
      auto reconstruct = [&](uint32_t m) {
        return adpcm::ClampSample(down ? s.pred - d[m] : s.pred + d[m]);
      };
      // Magnitudes 0-3 share the move -1: the nearest and the runner-up,
      // which lands elsewhere and may lead on better.
      int32_t y1 = reconstruct(0);
      int64_t e1 = std::abs(int64_t{y1} - value);
      uint32_t m1 = 0;
      int32_t y2 = 0;
      int64_t e2 = -1;
      uint32_t m2 = 0;
      for (uint32_t m = 1; m < 4; ++m) {
        if (!(allowed & (1u << m))) continue;
        const int32_t y = reconstruct(m);
        const int64_t e = std::abs(int64_t{y} - value);
        if (e < e1) {
          y2 = y1, e2 = e1, m2 = m1;
          y1 = y, e1 = e, m1 = m;
        } else if (e2 < 0 || e < e2) {
          y2 = y, e2 = e, m2 = m;
        }
      }
      // Magnitude 0 away from the value: near a rail the clamp can bring
      // it back nearer than the nearest towards it (as the codec's search
      // with several paths tries it; the one-path search never has).
      const int32_t yo = adpcm::ClampSample(down ? s.pred + d[0] : s.pred - d[0]);
      const int64_t eo = std::abs(int64_t{yo} - value);
      uint32_t tag1 = from | m1;
      if (K > 1 && eo < e1) {
        y1 = yo;
        e1 = eo;
        tag1 = from ^ 8u;
      }
      const int32_t to1 = adpcm::ClampIndex(i - 1);
      offer(to1, s.cost + e1 * e1, y1, tag1);
      if (K > 1 && e2 >= 0 && y2 != y1) offer(to1, s.cost + e2 * e2, y2, from | m2);
      for (uint32_t m = 4; m < 8; ++m) {
        if (!(allowed & (1u << m))) continue;
        const int32_t y = reconstruct(m);
        const int64_t e = int64_t{y} - value;
        offer(adpcm::ClampIndex(i + kImaIndexMove[m]), s.cost + e * e, y, from | m);
      }
    }
  }
  // Prune against the cheapest state (the lowest index among equals).
  int32_t best = -1;
  for (int32_t j = nlo; j <= nhi; ++j) {
    const int64_t c = next[static_cast<size_t>(j)][0].cost;
    if (c != kDead && (best < 0 || c < next[static_cast<size_t>(best)][0].cost)) best = j;
  }
  const int64_t floor = next[static_cast<size_t>(best)][0].cost;
  const int64_t step0 = adpcm::kStepTable[static_cast<size_t>(best)];
  const int64_t cap = kPruneCap * step0 * step0;
  lo = best;
  hi = best;
  for (int32_t j = nlo; j <= nhi; ++j) {
    const int64_t step = adpcm::kStepTable[static_cast<size_t>(j)];
    const int64_t room = std::min(step * step, cap);
    auto& l = next[static_cast<size_t>(j)];
    bool live = false;
    for (int q = 0; q < K; ++q) {
      Entry& e = l[static_cast<size_t>(q)];
      bp[j * K + q] = e.tag;
      if (e.cost == kDead) continue;
      e.cost -= floor;
      if (e.cost > room) {
        e.cost = kDead;
      } else {
        live = true;
      }
    }
    // Dead entries go last: a pruned path is always dearer than a kept one.
    if (live) {
      lo = std::min(lo, j);
      hi = std::max(hi, j);
    }
  }
}

// What one search models: the decoder's moves per index and magnitude, in
// the plain path's layout and in the vector kernels'.
struct Model {
  const DiffTable& diffs;
  bool either;
  const LaneTables& lanes;
};

// `n` values (n > 0) from the states of `col` in lo..hi; leaves the last
// value's states there and value t's backpointers in back[t * kIndexes * K..].
template <int K>
using RunFn = void (*)(const Model& model, Lists<K>& col, int32_t& lo, int32_t& hi,
                       const int32_t* x, size_t n, uint16_t* back);

template <int K>
void PlainRun(const Model& model, Lists<K>& col, int32_t& lo, int32_t& hi, const int32_t* x,
              size_t n, uint16_t* back) {
  Lists<K> other;
  Lists<K>* cur = &col;
  Lists<K>* next = &other;
  for (size_t t = 0; t < n; ++t) {
    Step<K>(model.diffs, model.either, *cur, *next, x[t], &back[t * kIndexes * K], lo, hi);
    // Only lo..hi of the new column is read, all of it written this value.
    std::swap(cur, next);
  }
  if (cur != &col) {
    for (int32_t j = lo; j <= hi; ++j) col[static_cast<size_t>(j)] = (*cur)[static_cast<size_t>(j)];
  }
}

}  // namespace

#ifdef NUV_HAVE_X86_LANES
namespace sse2 {
namespace {
#define NUV_LANES 4
#define NUV_TARGET __attribute__((target("sse2")))
#include "ima_search_kernel.inc"
#undef NUV_TARGET
#undef NUV_LANES
}  // namespace
}  // namespace sse2

namespace avx2 {
namespace {
#define NUV_LANES 8
#define NUV_TARGET __attribute__((target("avx2")))
#include "ima_search_kernel.inc"
#undef NUV_TARGET
#undef NUV_LANES
}  // namespace
}  // namespace avx2
#endif

#ifdef NUV_HAVE_WASM_LANES
// A module built with -msimd128 runs only where the engine validated SIMD
// (the loader picks the build), so this path needs no check here.
namespace simd128 {
namespace {
#define NUV_LANES 4
#define NUV_TARGET
#define NUV_WASM_SIMD 1
#include "ima_search_kernel.inc"
#undef NUV_WASM_SIMD
#undef NUV_TARGET
#undef NUV_LANES
}  // namespace
}  // namespace simd128
#endif

namespace {

// The run of `path` (kAuto: the widest the processor has; a path it does
// not run falls back to that too, as the codec's search does).
template <int K>
RunFn<K> RunFor(adpcm::SearchPath path, [[maybe_unused]] bool either) {
  if (path == adpcm::SearchPath::kAuto || !adpcm::SearchPathAvailable(path))
    path = adpcm::BestSearchPath();
  switch (path) {
#ifdef NUV_HAVE_X86_LANES
    case adpcm::SearchPath::kAvx2: return either ? avx2::Run<K, true> : avx2::Run<K, false>;
    case adpcm::SearchPath::kSse2: return either ? sse2::Run<K, true> : sse2::Run<K, false>;
#endif
#ifdef NUV_HAVE_WASM_LANES
    case adpcm::SearchPath::kSimd128:
      return either ? simd128::Run<K, true> : simd128::Run<K, false>;
#endif
    default: return PlainRun<K>;
  }
}

template <int K>
void Search(const Model& model, adpcm::SearchPath path, ImaStart start, ImaState& st,
            const int32_t* x, size_t n, uint8_t* codes, int32_t* startIndex) {
  Lists<K> col;
  for (auto& l : col) l.fill({kDead, 0, 0});
  // The live states lie in lo..hi; nothing outside it is read.
  int32_t lo = 0;
  int32_t hi = adpcm::kMaxIndex;
  if (start == ImaStart::kAnyIndex) {
    for (auto& l : col) l[0] = {0, st.predictor, 0};
  } else {
    lo = hi = st.index;
    col[static_cast<size_t>(st.index)][0] = {0, st.predictor, 0};
  }
  // Per value, destination index and rank: the entry's tag.
  // Only the live entries of a value are written and read.
  const auto back = std::make_unique_for_overwrite<uint16_t[]>(n * kIndexes * K);
  RunFor<K>(path, model.either)(model, col, lo, hi, x, n, back.get());

  int32_t j = lo;
  int32_t q = 0;
  while (col[static_cast<size_t>(j)][0].cost != 0) ++j;  // the cheapest is at 0
  st = {col[static_cast<size_t>(j)][0].pred, j};
  for (size_t t = n; t-- > 0;) {
    const uint16_t v = back[t * kIndexes * K + static_cast<size_t>(j * K + q)];
    codes[t] = static_cast<uint8_t>(v & 15);
    j = v >> 6;
    q = (v >> 4) & 3;
  }
  if (startIndex) *startIndex = j;
}

}  // namespace

void ImaSearchCodes(ImaArithmetic arithmetic, ImaStart start, ImaState& st, const int32_t* x,
                    size_t n, uint8_t* codes, int32_t* startIndex, adpcm::SearchPath path) {
  if (n == 0) {
    if (startIndex) *startIndex = st.index;
    return;
  }
  const bool shiftAdd = arithmetic == ImaArithmetic::kShiftAdd;
  const Model model{shiftAdd ? kShiftAddDiffs : kProductDiffs, arithmetic == ImaArithmetic::kEither,
                    shiftAdd ? kShiftAddLanes : kProductLanes};
  if (start == ImaStart::kAnyIndex) {
    Search<kBlockPaths>(model, path, start, st, x, n, codes, startIndex);
  } else {
    Search<1>(model, path, start, st, x, n, codes, startIndex);
  }
}

}  // namespace nuv::codecs
