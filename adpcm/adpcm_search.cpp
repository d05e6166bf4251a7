// The searching encoder, over the exact decoder arithmetic.
//
// What a code does to the future is mostly what it does to the step index;
// the predictor follows the signal anyway. So the searches keep, per step
// index, only the cheapest path (sum of squared errors) that reaches it,
// together with that path's predictor. From a path it is enough to try, for
// every distinct index move, the one code with that move that lands nearest
// the value: any other code with the same move reaches the same next index
// at a higher cost and would lose the merge. Index tables are monotonic, so
// the codes sharing a move form a run of magnitudes, and the searches try
// the nearest code and the codes at the edges of the neighbouring runs.
//
// BeamSearch, which the library ships, keeps the B cheapest such paths (B
// small). WideSearch, a bench-only reference, keeps every step index within
// a radius of the cheapest path.
#include <algorithm>
#include <vector>

#include "adpcm_core.h"
#include "adpcm_nearest.h"

namespace nuv::adpcm {
namespace {

constexpr int32_t kIndexCount = kMaxIndex + 1;
// Above this many samples per channel (only the bench-only unbounded search
// asks for that) the backpointers go to the heap.
constexpr size_t kStackSamples = 64;
// The cost of a slot no path reaches; sums stay far below 2^64.
constexpr uint64_t kDead = uint64_t{1} << 62;

using detail::kStepReciprocal;

// For every magnitude m, the magnitudes tried besides it: the edges of the
// neighbouring runs of equal index moves (m itself where there is none).
struct Neighbours {
  std::array<std::array<uint8_t, 4>, kMaxMagnitudes> of{};
  int32_t minMove = 0;
  int32_t maxMove = 0;
};

Neighbours NeighboursOf(const CodeFormat& format) {
  Neighbours r;
  const uint32_t n = format.Magnitudes();
  std::array<uint8_t, kMaxMagnitudes> first{}, last{};
  for (uint32_t m = 0; m < n;) {
    uint32_t e = m;
    while (e + 1 < n && format.indexStep[e + 1] == format.indexStep[m]) ++e;
    for (uint32_t j = m; j <= e; ++j) {
      first[j] = static_cast<uint8_t>(m);
      last[j] = static_cast<uint8_t>(e);
    }
    m = e + 1;
  }
  for (uint32_t m = 0; m < n; ++m) {
    uint32_t lo = first[m], hi = last[m];
    for (uint32_t g = 0; g < 2; ++g) {
      r.of[m][2 * g] = static_cast<uint8_t>(lo > 0 ? lo - 1 : m);
      r.of[m][2 * g + 1] = static_cast<uint8_t>(hi + 1 < n ? hi + 1 : m);
      if (lo > 0) lo = first[lo - 1];
      if (hi + 1 < n) hi = last[hi + 1];
    }
    r.minMove = std::min<int32_t>(r.minMove, format.indexStep[m]);
    r.maxMove = std::max<int32_t>(r.maxMove, format.indexStep[m]);
  }
  return r;
}

const Neighbours& NeighboursFor(const CodeFormat& format, Neighbours& scratch) {
  static const std::array<Neighbours, 14> kAll = [] {
    std::array<Neighbours, 14> all{};
    for (int32_t mode = 0; mode < 14; ++mode) {
      if (const CodeFormat* m = FindMode(mode)) all[static_cast<size_t>(mode)] = NeighboursOf(*m);
    }
    return all;
  }();
  if (format.mode >= 0 && format.mode < 14 && FindMode(format.mode) == &format) {
    return kAll[static_cast<size_t>(format.mode)];
  }
  scratch = NeighboursOf(format);  // a mode under test in the bench
  return scratch;
}

struct Column {
  uint64_t cost[kIndexCount];
  int32_t predictor[kIndexCount];
};

// The wide search: every step index within `radius` of the cheapest path,
// in a window of dense slots so the inner loop has no data-dependent
// branches (a slot no path reaches carries a huge cost and loses every
// comparison).
void WideSearch(const CodeFormat& format, const Neighbours& nb, ChannelState& st,
                const int32_t* x, size_t n, uint8_t* codes,
                const SearchParams& params) {

  uint8_t localParent[kStackSamples * kIndexCount];
  uint8_t localCode[kStackSamples * kIndexCount];
  std::vector<uint8_t> heap;
  uint8_t* parents = localParent;
  uint8_t* chosen = localCode;
  if (n > kStackSamples) {
    heap.resize(2 * n * kIndexCount);
    parents = heap.data();
    chosen = heap.data() + n * kIndexCount;
  }

  const int32_t shift = static_cast<int32_t>(format.shift);
  const uint32_t top = format.Magnitudes() - 1;
  const uint32_t signBit = format.SignBit();
  const uint32_t tries = std::min<uint32_t>(params.groups, 2) * 2;
  const auto radius = static_cast<int32_t>(std::min<uint32_t>(params.radius, kMaxIndex));
  const int8_t* moves = format.indexStep.data();

  Column cols[2];
  Column* cur = &cols[0];
  Column* nxt = &cols[1];
  int32_t lo = st.index, hi = st.index;
  cur->cost[st.index] = 0;
  cur->predictor[st.index] = st.predictor;

  for (size_t i = 0; i < n; ++i) {
    const int32_t sample = x[i];
    const int32_t nlo = std::max(0, lo + nb.minMove);
    const int32_t nhi = std::min(kMaxIndex, hi + nb.maxMove);
    for (int32_t j = nlo; j <= nhi; ++j) {
      nxt->cost[j] = UINT64_MAX;
      nxt->predictor[j] = 0;
    }
    uint8_t* parentRow = parents + i * kIndexCount;
    uint8_t* codeRow = chosen + i * kIndexCount;

    for (int32_t from = lo; from <= hi; ++from) {
      const uint64_t base = cur->cost[from];
      const int32_t p = cur->predictor[from];
      const int32_t step = kStepTable[from];
      const int32_t d = sample - p;
      const uint32_t sign = d < 0 ? signBit : 0;
      const int32_t t = d < 0 ? -d : d;
      // Nearest magnitude, give or take one: settle it against its upper
      // neighbour (the estimate never falls short by more than one).
      uint32_t m0 = static_cast<uint32_t>(std::min<uint64_t>(
          ((static_cast<uint64_t>(t) << shift) * kStepReciprocal[from]) >> 33, top));
      {
        const uint32_t below = m0 > 0 ? m0 - 1 : 0;
        const int32_t a = (((2 * static_cast<int32_t>(m0) + 1) * step) >> shift) - t;
        const int32_t b = (((2 * static_cast<int32_t>(below) + 1) * step) >> shift) - t;
        m0 = ((b < 0 ? -b : b) <= (a < 0 ? -a : a)) ? below : m0;
      }
      auto offer = [&](uint32_t m, uint32_t s) {
        const int32_t diff = ((2 * static_cast<int32_t>(m) + 1) * step) >> shift;
        const int32_t y = ClampSample(s ? p - diff : p + diff);
        const int64_t e = static_cast<int64_t>(sample) - y;
        const uint64_t c = base + static_cast<uint64_t>(e * e);
        const int32_t to = ClampIndex(from + moves[m]);
        const bool better = c < nxt->cost[to];
        nxt->cost[to] = better ? c : nxt->cost[to];
        nxt->predictor[to] = better ? y : nxt->predictor[to];
        parentRow[to] = better ? static_cast<uint8_t>(from) : parentRow[to];
        codeRow[to] = better ? static_cast<uint8_t>(s | m) : codeRow[to];
      };
      offer(m0, sign);
      // Near a rail the smallest step the other way can clamp back closer.
      offer(0, sign ^ signBit);
      for (uint32_t k = 0; k < tries; ++k) offer(nb.of[m0][k], sign);
    }

    // The next window: around the cheapest state, without the dead edges.
    int32_t bestIndex = nlo;
    for (int32_t j = nlo + 1; j <= nhi; ++j) {
      bestIndex = nxt->cost[j] < nxt->cost[bestIndex] ? j : bestIndex;
    }
    const uint64_t best = nxt->cost[bestIndex];
    const auto bestStep = static_cast<uint64_t>(kStepTable[bestIndex]);
    const uint64_t limit = std::min(
        kDead, best + ((bestStep * bestStep * params.boundSixteenths) >> 4));
    lo = std::max(nlo, bestIndex - radius);
    hi = std::min(nhi, bestIndex + radius);
    while (nxt->cost[lo] > limit) ++lo;
    while (nxt->cost[hi] > limit) --hi;
    for (int32_t j = lo; j <= hi; ++j) {
      nxt->cost[j] = nxt->cost[j] > limit ? kDead : nxt->cost[j];
    }
    std::swap(cur, nxt);
  }

  int32_t end = lo;
  for (int32_t j = lo + 1; j <= hi; ++j) end = cur->cost[j] < cur->cost[end] ? j : end;
  st = {cur->predictor[end], end};
  for (size_t i = n; i-- > 0;) {
    codes[i] = chosen[i * kIndexCount + static_cast<size_t>(end)];
    end = parents[i * kIndexCount + static_cast<size_t>(end)];
  }
}

// The nearest magnitude to a residual t at `step`, exactly (ignoring the
// clamp): the reciprocal estimate is never short, and at most one over.
inline uint32_t NearestMagnitude(int32_t t, int32_t index, int32_t step,
                                 int32_t shift, uint32_t top) {
  const auto est = static_cast<uint32_t>(std::min<uint64_t>(
      ((static_cast<uint64_t>(t) << shift) * kStepReciprocal[index]) >> 33, top));
  const uint32_t below = est - (est > 0);
  const int32_t a = (((2 * static_cast<int32_t>(est) + 1) * step) >> shift) - t;
  const int32_t b = (((2 * static_cast<int32_t>(below) + 1) * step) >> shift) - t;
  const int32_t am = a >> 31, bm = b >> 31;
  return ((b ^ bm) - bm) <= ((a ^ am) - am) ? below : est;
}

// The smallest of c[first .. first + N) and where it is (the first of
// equals), by a tournament: the compares of one round are independent, so
// the depth is log2 N, and the winners travel in registers rather than
// being loaded again by their index.
struct Smallest {
  uint64_t cost;
  int at;
};

template <int N>
inline Smallest MinOf(const uint64_t* c, int first) {
  if constexpr (N == 1) {
    return {c[first], first};
  } else {
    const Smallest a = MinOf<N / 2>(c, first);
    const Smallest b = MinOf<N - N / 2>(c, first + N / 2);
    return b.cost < a.cost ? b : a;
  }
}

// The search the library ships: B paths, each extended by its nearest code
// and the edges of the neighbouring runs of index moves (C children in
// all), and of the children the B cheapest with distinct step indexes go
// on. Branch-free, and the paths are independent until the selection.
// N and S, when not 0, are the mode's magnitudes and shift, for which the
// nearest magnitude is counted on the grid of midpoints.
template <int B, int C, uint32_t N = 0, uint32_t S = 0>
void BeamSearch(const CodeFormat& format, const Neighbours& nb, ChannelState& st,
                const int32_t* x, size_t n, uint8_t* codes) {
  constexpr int K = B * C;
  constexpr uint64_t kTaken = uint64_t{1} << 63;
  // Per value and path: the parent path << 8 | the code.
  uint16_t stackTrace[kStackSamples * B];
  std::vector<uint16_t> heap;
  uint16_t* trace = stackTrace;
  if (n > kStackSamples) {
    heap.resize(n * B);
    trace = heap.data();
  }

  const int32_t shift = static_cast<int32_t>(format.shift);
  const uint32_t signBit = format.SignBit();
  const uint32_t top = signBit - 1;
  const int8_t* moves = format.indexStep.data();

  uint64_t cost[B];
  int32_t pred[B];
  int32_t idx[B];
  for (int b = 0; b < B; ++b) {
    cost[b] = b == 0 ? 0 : kDead;
    pred[b] = st.predictor;
    idx[b] = st.index;
  }

  for (size_t i = 0; i < n; ++i) {
    const int32_t sample = x[i];
    uint64_t cc[K];
    int32_t cp[K];
    int32_t ci[K];
    uint32_t ccode[K];
    for (int b = 0; b < B; ++b) {
      const int32_t p = pred[b];
      const int32_t from = idx[b];
      const int32_t step = kStepTable[from];
      const int32_t d = sample - p;
      const int32_t mask = d >> 31;
      const uint32_t sign = signBit & static_cast<uint32_t>(mask);
      const int32_t t = (d ^ mask) - mask;
      uint32_t m0;
      if constexpr (N != 0) {
        m0 = detail::GridMagnitude<N, S>(from, t);
      } else {
        m0 = NearestMagnitude(t, from, step, shift, top);
      }
      auto child = [&](int k, uint32_t m) {
        const int32_t diff = ((2 * static_cast<int32_t>(m) + 1) * step) >> shift;
        const int32_t y = ClampSample(p + ((diff ^ mask) - mask));
        const int64_t e = static_cast<int64_t>(sample) - y;
        cc[k] = cost[b] + static_cast<uint64_t>(e * e);
        cp[k] = y;
        ci[k] = ClampIndex(from + moves[m]);
        ccode[k] = sign | m;
      };
      child(b * C, m0);
      // Near a rail the smallest step the other way can clamp back closer;
      // it moves the index as magnitude 0 does, so it competes with m0
      // only when m0 is 0, and only near a rail: a rare, well-predicted
      // branch.
      if (m0 == 0 && (p > 32767 - step || p < -32768 + step)) [[unlikely]] {
        const int32_t diff0 = step >> shift;
        const int32_t yo = ClampSample(p - ((diff0 ^ mask) - mask));
        const int64_t eo = static_cast<int64_t>(sample) - yo;
        const uint64_t co = cost[b] + static_cast<uint64_t>(eo * eo);
        if (co < cc[b * C]) {
          cc[b * C] = co;
          cp[b * C] = yo;
          ccode[b * C] = sign ^ signBit;
        }
      }
      if constexpr (C >= 2) child(b * C + 1, nb.of[m0][0]);
      if constexpr (C >= 3) child(b * C + 2, nb.of[m0][1]);
    }
    // The B cheapest children with distinct step indexes.
    uint16_t* row = trace + i * B;
    for (int s = 0; s < B; ++s) {
      const Smallest win = MinOf<K>(cc, 0);
      const int best = win.at;
      // Fewer distinct indexes than paths: the rest are dead.
      cost[s] = (win.cost & kTaken) ? kDead : win.cost;
      pred[s] = cp[best];
      idx[s] = ci[best];
      row[s] = static_cast<uint16_t>(((best / C) << 8) | ccode[best]);
      const int32_t taken = ci[best];
      for (int k = 0; k < K; ++k) cc[k] |= ci[k] == taken ? kTaken : 0;
    }
  }
  // Slot 0 holds the cheapest path.
  st = {pred[0], idx[0]};
  int b = 0;
  for (size_t i = n; i-- > 0;) {
    const uint16_t v = trace[i * B + static_cast<size_t>(b)];
    codes[i] = static_cast<uint8_t>(v & 0xFF);
    b = v >> 8;
  }
}

}  // namespace

void SearchCodes(const CodeFormat& format, ChannelState& st, const int32_t* x,
                 size_t n, uint8_t* codes, const SearchParams& params) {
  if (n == 0) return;
  Neighbours scratch;
  const Neighbours& nb = NeighboursFor(format, scratch);
  if (params.beam == 0) {
    WideSearch(format, nb, st, x, n, codes, params);
    return;
  }
  const uint32_t c = std::clamp<uint32_t>(params.candidates, 1, 3);
  if (params.beam == 1 || c == 1) {
    GreedyCodes(format, st, x, n, codes);
    return;
  }
  const uint32_t beam = std::min<uint32_t>(params.beam, 4);
  if (format.bits == 4 && format.shift == 3 && c == 3) {
    if (beam == 2) return BeamSearch<2, 3, 8, 3>(format, nb, st, x, n, codes);
    if (beam == 3) return BeamSearch<3, 3, 8, 3>(format, nb, st, x, n, codes);
    return BeamSearch<4, 3, 8, 3>(format, nb, st, x, n, codes);
  }
  if (format.bits == 2 && format.shift == 1 && c == 3) {
    if (beam == 2) return BeamSearch<2, 3, 2, 1>(format, nb, st, x, n, codes);
    if (beam == 3) return BeamSearch<3, 3, 2, 1>(format, nb, st, x, n, codes);
    return BeamSearch<4, 3, 2, 1>(format, nb, st, x, n, codes);
  }
  switch (beam * 4 + c) {
    case 2 * 4 + 2: BeamSearch<2, 2>(format, nb, st, x, n, codes); break;
    case 2 * 4 + 3: BeamSearch<2, 3>(format, nb, st, x, n, codes); break;
    case 3 * 4 + 2: BeamSearch<3, 2>(format, nb, st, x, n, codes); break;
    case 3 * 4 + 3: BeamSearch<3, 3>(format, nb, st, x, n, codes); break;
    case 4 * 4 + 2: BeamSearch<4, 2>(format, nb, st, x, n, codes); break;
    default: BeamSearch<4, 3>(format, nb, st, x, n, codes); break;
  }
}

}  // namespace nuv::adpcm
