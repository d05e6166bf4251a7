// The searching encoder: a Viterbi search over the step index.
//
// What a code does to the future is mostly what it does to the step index;
// the predictor follows the signal anyway. So the search keeps, per step
// index, only the cheapest path (sum of squared errors) that reaches it,
// together with that path's predictor: at most 89 states, of which pruning
// keeps those whose cost is within a fraction of their own squared step of
// the cheapest. From a state it is enough to try, for every distinct index
// move, the one code with that move that lands nearest the value: any other
// code with the same move reaches the same next index at a higher cost and
// would lose the merge. Index tables are monotonic, so the codes sharing a
// move form a run of magnitudes (a group), and the nearest code of a group
// is the group's clamp of the source's nearest magnitude.
//
// The update of one value is a gather: the state at index i + move receives
// from the state at index i, for each group's move. Over a window of live
// indexes that maps onto SIMD lanes, one lane per source index, in 32-bit
// integers (search_kernel.inc, built for AVX2 and SSE2). Costs in 32 bits
// are exact as long as every kept cost stays below 32767^2 (see the
// kernel); a value where one would not is redone here in 64 bits, and the
// search goes on in 64 bits until the costs are small again. The plain path
// runs every value in 64 bits. All paths give the same codes.
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include "modes.h"
#include "nuv/adpcm/core.h"

#if defined(__x86_64__) || defined(__i386__)
#define NUV_HAVE_X86_PATHS 1
#include <immintrin.h>
#endif

namespace nuv::adpcm {
namespace {

// Slots of a state column: the 89 step indexes with room on either side
// for the moves that clamp at the ends of the table and for a vector that
// runs past the window.
constexpr int32_t kPadLow = 8;
constexpr int32_t kPadHigh = 48;
constexpr int32_t kSlots = kPadLow + kMaxIndex + 1 + kPadHigh;
// The largest index moves the padding allows (a vector of 8 lanes may run
// 7 slots past the last live index); every shipped table's moves lie within.
[[maybe_unused]] constexpr int32_t kMostDown = -kPadLow;
[[maybe_unused]] constexpr int32_t kMostUp = kPadHigh - 8;

// The per-source scratch of a value: the sources a destination window reads
// lie up to the widest spread of moves outside the live window.
constexpr int32_t kSourcePad = 56;
constexpr int32_t kSourceSlots = kSourcePad + kMaxIndex + 1 + 64;

// Every 32-bit cost that is kept stays below this: |error| saturated at
// 32767 squares to at most 2^30, so a kept cost plus a squared error stays
// below 2^31.
[[maybe_unused]] constexpr int64_t kNarrowLimit = int64_t{32767} * 32767;
constexpr int64_t kWideDead = std::numeric_limits<int64_t>::max();

// Per source slot, the step (the nearest end's outside the table) and the
// source index << 8 that a backpointer starts from.
constexpr std::array<int32_t, kSourceSlots> kSourceStep = [] {
  std::array<int32_t, kSourceSlots> s{};
  for (int32_t j = 0; j < kSourceSlots; ++j) {
    s[static_cast<size_t>(j)] = kStepTable[static_cast<size_t>(ClampIndex(j - kSourcePad))];
  }
  return s;
}();
[[maybe_unused]] constexpr std::array<int32_t, kSourceSlots> kSourceTag = [] {
  std::array<int32_t, kSourceSlots> s{};
  for (int32_t j = 0; j < kSourceSlots; ++j) {
    s[static_cast<size_t>(j)] = (j - kSourcePad) * 256;
  }
  return s;
}();
// Per slot of a column, the step index it counts as: a slot beyond an end
// of the table folds into that end.
[[maybe_unused]] constexpr std::array<int32_t, kSlots> kSlotIndex = [] {
  std::array<int32_t, kSlots> s{};
  for (int32_t j = 0; j < kSlots; ++j) s[static_cast<size_t>(j)] = ClampIndex(j - kPadLow);
  return s;
}();

// A run of magnitudes sharing one index move.
struct Group {
  int32_t lo;
  int32_t hi;
  int32_t move;
};

// The groups of a mode known at compile time, for the vector kernels built
// per mode: the group loop unrolled, its bounds and moves constants.
struct StaticGroups {
  int32_t count = 0;
  std::array<Group, kMaxMagnitudes> group{};
};

constexpr StaticGroups StaticGroupsOf(const CodeFormat& format) {
  StaticGroups r;
  const auto n = static_cast<int32_t>(format.Magnitudes());
  for (int32_t m = 0; m < n;) {
    int32_t e = m;
    while (e + 1 < n && format.indexStep[static_cast<size_t>(e + 1)] ==
                            format.indexStep[static_cast<size_t>(m)]) {
      ++e;
    }
    r.group[static_cast<size_t>(r.count++)] = {m, e, format.indexStep[static_cast<size_t>(m)]};
    m = e + 1;
  }
  return r;
}

template <size_t M>
[[maybe_unused]] inline constexpr StaticGroups kStaticGroups = StaticGroupsOf(detail::kModes[M]);

// The integer pruning thresholds of one threshold T: per step index,
// floor(T * step^2), in 64 bits and, saturated, in 32 (per slot).
struct OwnRoom {
  double prune = -1;
  std::array<int64_t, kMaxIndex + 1> wide{};
  alignas(64) std::array<int32_t, kSlots> narrow{};
};

// floor(x) for the integer comparison cost > x, saturated; costs are never
// negative, so a non-finite or huge x keeps everything.
int64_t FloorRoom(double x) {
  if (!(x < 9.0e18)) return kWideDead;
  return static_cast<int64_t>(std::floor(x));
}

void FillOwnRoom(OwnRoom& r, double prune) {
  r.prune = prune;
  r.narrow.fill(0);
  for (int32_t i = 0; i <= kMaxIndex; ++i) {
    const double step = kStepTable[static_cast<size_t>(i)];
    // The comparison the search makes is cost > T * min(step^2, room),
    // that is cost > min(floor(T * step^2), floor(T * room)).
    const int64_t w = FloorRoom(prune * (step * step));
    r.wide[static_cast<size_t>(i)] = w;
    r.narrow[static_cast<size_t>(i + kPadLow)] =
        static_cast<int32_t>(std::min<int64_t>(w, std::numeric_limits<int32_t>::max()));
  }
}

struct Groups {
  int32_t count = 0;
  std::array<Group, kMaxMagnitudes> group{};
  std::array<uint8_t, kMaxMagnitudes> of{};  // the group of each magnitude
  int32_t minMove = 0;
  int32_t maxMove = 0;
  // For a group of one magnitude, its reconstruction at every source slot;
  // for the others, that of magnitude 0 (the other sign's candidate).
  std::vector<int32_t> diff;
  // The thresholds of the mode's own T and cap, the usual case: per step
  // index, and per index of the cheapest state.
  OwnRoom room;
  std::array<int32_t, kMaxIndex + 1> capRoom{};
};

Groups GroupsOf(const CodeFormat& format) {
  Groups r;
  // The same runs of equal index moves the per-mode kernels are built from.
  const StaticGroups runs = StaticGroupsOf(format);
  r.count = runs.count;
  r.group = runs.group;
  for (int32_t g = 0; g < r.count; ++g) {
    const Group& grp = r.group[static_cast<size_t>(g)];
    assert(grp.move >= kMostDown && grp.move <= kMostUp);
    r.minMove = std::min(r.minMove, grp.move);
    r.maxMove = std::max(r.maxMove, grp.move);
    for (int32_t j = grp.lo; j <= grp.hi; ++j)
      r.of[static_cast<size_t>(j)] = static_cast<uint8_t>(g);
  }
  r.diff.assign(static_cast<size_t>(r.count) * kSourceSlots, 0);
  for (int32_t g = 0; g < r.count; ++g) {
    const Group& grp = r.group[static_cast<size_t>(g)];
    const auto m = static_cast<uint32_t>(grp.lo == grp.hi ? grp.lo : 0);
    for (int32_t j = 0; j < kSourceSlots; ++j) {
      r.diff[static_cast<size_t>(g * kSourceSlots + j)] =
          MagnitudeDiff(format, kSourceStep[static_cast<size_t>(j)], m);
    }
  }
  FillOwnRoom(r.room, DefaultPrune(format));
  for (int32_t i = 0; i <= kMaxIndex; ++i) {
    const double bestStep = kStepTable[static_cast<size_t>(i)];
    r.capRoom[static_cast<size_t>(i)] = static_cast<int32_t>(std::min<int64_t>(
        FloorRoom(DefaultPrune(format) * (DefaultCap(format) * bestStep * bestStep)),
        std::numeric_limits<int32_t>::max()));
  }
  return r;
}

// The groups of every shipped mode, built once and found by mode number, so
// a copy of a mode's format finds them too.
constexpr int32_t kModeNumbers = 14;  // modes 0 to 13

const Groups& GroupsFor(const CodeFormat& format) {
  static const std::array<Groups, kModeNumbers> kAll = [] {
    std::array<Groups, kModeNumbers> all{};
    for (int32_t mode = 0; mode < kModeNumbers; ++mode) {
      if (const CodeFormat* m = FindMode(mode)) all[static_cast<size_t>(mode)] = GroupsOf(*m);
    }
    return all;
  }();
  assert(format.mode >= 0 && format.mode < kModeNumbers && FindMode(format.mode));
  return kAll[static_cast<size_t>(format.mode)];
}

// What one call's search works with besides the states.
struct Context {
  const CodeFormat& format;
  const Groups& groups;
  const OwnRoom& own;
  double prune;
  double cap;
  // CapRoom per index saturated to 32 bits, when the mode's own.
  const int32_t* capRoom;

  // floor(T * cap * step0^2), the room no state may exceed, for the
  // cheapest state's index; computed as the double search computed it.
  int64_t CapRoom(int32_t bestIndex) const {
    const double bestStep = kStepTable[static_cast<size_t>(bestIndex)];
    return FloorRoom(prune * (cap * bestStep * bestStep));
  }
};

// The states of a value in 64 bits: costs relative to the cheapest.
struct WideColumn {
  std::array<int64_t, kMaxIndex + 1> cost;
  std::array<int32_t, kMaxIndex + 1> pred;
  int32_t lo;
  int32_t hi;
};

// The smallest magnitude m whose reconstruction ((2m+1)*step) >> shift
// reaches t: 2m+1 >= t*2^shift/step.
constexpr int32_t NearestAbove(int32_t t, int32_t shift, int32_t step) {
  return ((t << shift) + step - 1) / step >> 1;
}

// The code of magnitude m towards the value from predictor p at `step`
// (`neg`: the value lies below p), its reconstruction and its squared error;
// with `other`, magnitude 0 away from the value replaces it when closer,
// which near a rail, where the clamp can bring it back, it may be.
struct Candidate {
  int32_t y;
  int64_t cost;
  int32_t code;
};

Candidate CandidateOf(const CodeFormat& format, int32_t p, int32_t step, int32_t sample, bool neg,
                      int32_t m, bool other) {
  const auto signBit = static_cast<int32_t>(format.SignBit());
  const int32_t diff = MagnitudeDiff(format, step, static_cast<uint32_t>(m));
  const int32_t y = ClampSample(neg ? p - diff : p + diff);
  const int64_t e = y - sample;
  Candidate c{y, e * e, (neg ? signBit : 0) | m};
  if (other) {
    const int32_t d0 = MagnitudeDiff(format, step, 0);
    const int32_t yo = ClampSample(neg ? p + d0 : p - d0);
    const int64_t eo = yo - sample;
    if (eo * eo < c.cost) c = {yo, eo * eo, neg ? 0 : signBit};
  }
  return c;
}

// The nearest magnitude from predictor p at `step`: of the first whose
// reconstruction reaches |x - p| and the one below, the one landing nearer x
// after the clamp to the sample range (the smaller on a tie).
int32_t NearestMagnitude(const CodeFormat& format, int32_t p, int32_t step, int32_t sample) {
  const auto shift = static_cast<int32_t>(format.shift);
  const int32_t top = static_cast<int32_t>(format.SignBit()) - 1;
  const int32_t d = sample - p;
  const int32_t t = d < 0 ? -d : d;
  const int32_t a = NearestAbove(t, shift, step);
  const int32_t up = std::min(a, top), down = std::clamp(a - 1, 0, top);
  auto error = [&](int32_t m) {
    const int32_t diff = MagnitudeDiff(format, step, static_cast<uint32_t>(m));
    const int32_t e = ClampSample(d < 0 ? p - diff : p + diff) - sample;
    return e < 0 ? -e : e;
  };
  return error(up) < error(down) ? up : down;
}

// One value of the search in 64-bit costs, exact for any costs: the plain
// path, and the redo of a value the 32-bit lanes cannot hold. Each state
// takes the first cheapest candidate in the order of the groups and then of
// the sources; beyond an end of the table the index clamps, so the end
// takes the first cheapest of everything that lands there in that order.
// Writes the backpointers of every slot of the window into `row` and
// returns the largest relative cost kept.
int64_t WideStep(const Context& k, const WideColumn& cur, WideColumn& nxt, int32_t sample,
                 uint16_t* row) {
  const CodeFormat& format = k.format;
  const Groups& groups = k.groups;
  // Per source: its nearest magnitude and whether the value lies below.
  std::array<int32_t, kMaxIndex + 1> nearest{};
  std::array<bool, kMaxIndex + 1> below{};
  for (int32_t j = cur.lo; j <= cur.hi; ++j) {
    if (cur.cost[static_cast<size_t>(j)] == kWideDead) continue;
    const int32_t p = cur.pred[static_cast<size_t>(j)];
    nearest[static_cast<size_t>(j)] =
        NearestMagnitude(format, p, kStepTable[static_cast<size_t>(j)], sample);
    below[static_cast<size_t>(j)] = sample < p;
  }
  nxt.cost.fill(kWideDead);
  std::array<int32_t, kMaxIndex + 1> tag{};
  for (int32_t g = 0; g < groups.count; ++g) {
    const Group& grp = groups.group[static_cast<size_t>(g)];
    for (int32_t j = cur.lo; j <= cur.hi; ++j) {
      const int64_t base = cur.cost[static_cast<size_t>(j)];
      if (base == kWideDead) continue;
      const int32_t p = cur.pred[static_cast<size_t>(j)];
      const int32_t step = kStepTable[static_cast<size_t>(j)];
      const bool neg = below[static_cast<size_t>(j)];
      const int32_t m = std::clamp(nearest[static_cast<size_t>(j)], grp.lo, grp.hi);
      const Candidate c = CandidateOf(format, p, step, sample, neg, m, grp.lo == 0);
      const int64_t total = base + c.cost;
      const auto to = static_cast<size_t>(ClampIndex(j + grp.move));
      if (total < nxt.cost[to]) {
        nxt.cost[to] = total;
        nxt.pred[to] = c.y;
        tag[to] = j << 8 | c.code;
      }
    }
  }
  const int32_t wlo = ClampIndex(cur.lo + groups.minMove);
  const int32_t whi = ClampIndex(cur.hi + groups.maxMove);
  int32_t bestIndex = wlo;
  for (int32_t i = wlo + 1; i <= whi; ++i) {
    if (nxt.cost[static_cast<size_t>(i)] < nxt.cost[static_cast<size_t>(bestIndex)]) bestIndex = i;
  }
  const int64_t best = nxt.cost[static_cast<size_t>(bestIndex)];
  const int64_t capRoom = k.CapRoom(bestIndex);
  int64_t most = 0;
  nxt.lo = kMaxIndex + 1;
  nxt.hi = -1;
  for (int32_t i = wlo; i <= whi; ++i) {
    const auto u = static_cast<size_t>(i);
    row[static_cast<size_t>(kPadLow + i)] = static_cast<uint16_t>(tag[u]);
    if (nxt.cost[u] == kWideDead) continue;
    const int64_t c = nxt.cost[u] - best;
    if (c > std::min(k.own.wide[u], capRoom)) {
      nxt.cost[u] = kWideDead;
      continue;
    }
    nxt.cost[u] = c;
    most = std::max(most, c);
    nxt.lo = std::min(nxt.lo, i);
    nxt.hi = i;
  }
  return most;
}

// Each vector path's search: the states in 32-bit lanes, the values it
// cannot hold handed to WideStep.
using SearchFn = void (*)(const Context&, ChannelState&, const int32_t*, size_t, uint8_t*,
                          uint16_t*);

// The plain path: every value in 64 bits.
void PlainSearch(const Context& k, ChannelState& st, const int32_t* x, size_t n, uint8_t* codes,
                 uint16_t* trace) {
  WideColumn cols[2];
  WideColumn* cur = &cols[0];
  WideColumn* nxt = &cols[1];
  cur->cost.fill(kWideDead);
  cur->pred.fill(0);
  cur->cost[static_cast<size_t>(st.index)] = 0;
  cur->pred[static_cast<size_t>(st.index)] = st.predictor;
  cur->lo = cur->hi = st.index;
  for (size_t i = 0; i < n; ++i) {
    WideStep(k, *cur, *nxt, x[i], trace + i * kSlots);
    std::swap(cur, nxt);
  }
  int32_t end = cur->lo;
  for (int32_t j = cur->lo + 1; j <= cur->hi; ++j) {
    end = cur->cost[static_cast<size_t>(j)] < cur->cost[static_cast<size_t>(end)] ? j : end;
  }
  st = {cur->pred[static_cast<size_t>(end)], end};
  for (size_t i = n; i-- > 0;) {
    const uint16_t tag = trace[i * kSlots + kPadLow + static_cast<size_t>(end)];
    codes[i] = static_cast<uint8_t>(tag & 0xFF);
    end = tag >> 8;
  }
}

// Several paths per step index. Each index keeps a list of up to K paths,
// cheapest first, whose predictors lie at least kPathDistance apart: a
// candidate whose predictor lies closer than that to a listed path competes
// with that path only (the first such, in list order), and otherwise takes
// its place in the list if it is cheaper than the last. Codes sharing an
// index move no longer all lead to the same state, so a run of magnitudes
// offers the nearest code and its two neighbours (in that order), not the
// nearest alone. The order of the candidates a list meets is by group, then
// by the source's rank in its list, then by the code offered; a destination
// beyond an end of the table is first listed on its own and then folded
// into the end, slot by slot outwards and rank by rank, as the vector
// kernels do. Backpointers pack the source index, its rank and the code:
// (index << 2 | rank) << 4 | code.

struct PathsColumn {
  std::array<std::array<int64_t, kMaxIndex + 1>, kMostPaths> cost;
  std::array<std::array<int32_t, kMaxIndex + 1>, kMostPaths> pred;
  int32_t lo;
  int32_t hi;
};

// One list per slot of the destination window (index + kPadLow).
struct PathLists {
  std::array<std::array<int64_t, kSlots>, kMostPaths> cost;
  std::array<std::array<int32_t, kSlots>, kMostPaths> pred;
  std::array<std::array<int32_t, kSlots>, kMostPaths> tag;
};

// One candidate into a list of `paths` entries, whichever the layout:
// entry(q) gives the cost, predictor and backpointer of rank q, and a cost
// below `dead` marks a path held. The first held path whose predictor lies
// within kPathDistance is the only one the candidate competes with; with
// none, it competes with the last; a winner then moves up past the dearer.
template <typename Cost, typename Entry>
void InsertPath(int32_t paths, Entry entry, Cost dead, Cost c, int32_t y, int32_t tag) {
  int32_t q = 0;
  for (; q < paths; ++q) {
    const auto [cost, pred, from] = entry(q);
    if (cost < dead && std::abs(pred - y) < kPathDistance) break;
  }
  if (q == paths) q = paths - 1;
  {
    auto [cost, pred, from] = entry(q);
    if (!(c < cost)) return;
    cost = c;
    pred = y;
    from = tag;
  }
  for (; q > 0; --q) {
    auto [cost, pred, from] = entry(q);
    auto [upCost, upPred, upFrom] = entry(q - 1);
    if (!(cost < upCost)) break;
    std::swap(cost, upCost);
    std::swap(pred, upPred);
    std::swap(from, upFrom);
  }
}

// InsertPath on the lists of one destination slot.
void InsertPath(int32_t paths, PathLists& l, size_t slot, int64_t c, int32_t y, int32_t tag) {
  InsertPath(
      paths,
      [&](int32_t q) {
        const auto u = static_cast<size_t>(q);
        return std::tie(l.cost[u][slot], l.pred[u][slot], l.tag[u][slot]);
      },
      kWideDead, c, y, tag);
}

// One value of the search with `paths` paths per index, in 64-bit costs:
// the plain path, and the redo of a value the 32-bit lanes cannot hold.
// `row` holds `paths` rows of backpointers, kSlots apart. Returns the
// largest relative cost kept.
int64_t PathsStep(const Context& k, int32_t paths, const PathsColumn& cur, PathsColumn& nxt,
                  int32_t sample, uint16_t* row) {
  const CodeFormat& format = k.format;
  const Groups& groups = k.groups;
  const int32_t reachLo = cur.lo + groups.minMove, reachHi = cur.hi + groups.maxMove;
  PathLists l;
  for (int32_t q = 0; q < paths; ++q) {
    auto& c = l.cost[static_cast<size_t>(q)];
    std::fill(c.begin() + kPadLow + reachLo, c.begin() + kPadLow + reachHi + 1, kWideDead);
  }
  std::array<std::array<int32_t, kMaxIndex + 1>, kMostPaths> nearest{};
  for (int32_t q = 0; q < paths; ++q) {
    for (int32_t j = cur.lo; j <= cur.hi; ++j) {
      if (cur.cost[static_cast<size_t>(q)][static_cast<size_t>(j)] == kWideDead) continue;
      nearest[static_cast<size_t>(q)][static_cast<size_t>(j)] =
          NearestMagnitude(format, cur.pred[static_cast<size_t>(q)][static_cast<size_t>(j)],
                           kStepTable[static_cast<size_t>(j)], sample);
    }
  }
  for (int32_t g = 0; g < groups.count; ++g) {
    const Group& grp = groups.group[static_cast<size_t>(g)];
    const int32_t options = grp.lo == grp.hi ? 1 : 2;
    for (int32_t q = 0; q < paths; ++q) {
      for (int32_t j = cur.lo; j <= cur.hi; ++j) {
        const int64_t base = cur.cost[static_cast<size_t>(q)][static_cast<size_t>(j)];
        if (base == kWideDead) continue;
        const int32_t p = cur.pred[static_cast<size_t>(q)][static_cast<size_t>(j)];
        const int32_t step = kStepTable[static_cast<size_t>(j)];
        const bool neg = sample < p;
        const int32_t m0 =
            std::clamp(nearest[static_cast<size_t>(q)][static_cast<size_t>(j)], grp.lo, grp.hi);
        const auto to = static_cast<size_t>(kPadLow + j + grp.move);
        const int32_t from = (j << 2 | q) << 4;
        // The second option: the neighbour on the residual's side of the
        // nearest code's reconstruction.
        const int32_t t = neg ? p - sample : sample - p;
        const int32_t side =
            MagnitudeDiff(format, step, static_cast<uint32_t>(m0)) < t ? m0 + 1 : m0 - 1;
        for (int32_t o = 0; o < options; ++o) {
          const int32_t m = o == 0 ? m0 : std::clamp(side, grp.lo, grp.hi);
          const Candidate c = CandidateOf(format, p, step, sample, neg, m, grp.lo == 0 && o == 0);
          InsertPath(paths, l, to, base + c.cost, c.y, from | c.code);
        }
      }
    }
  }
  // Beyond an end of the table the index clamps: fold those lists into it.
  auto fold = [&](int32_t end, int32_t from, int32_t to) {
    for (int32_t j = from; j <= to; ++j) {
      const auto slot = static_cast<size_t>(kPadLow + j);
      for (int32_t q = 0; q < paths; ++q) {
        const auto u = static_cast<size_t>(q);
        if (l.cost[u][slot] == kWideDead) continue;
        InsertPath(paths, l, static_cast<size_t>(kPadLow + end), l.cost[u][slot], l.pred[u][slot],
                   l.tag[u][slot]);
      }
    }
  };
  if (reachLo < 0) fold(0, reachLo, -1);
  if (reachHi > kMaxIndex) fold(kMaxIndex, kMaxIndex + 1, reachHi);
  const int32_t wlo = std::max(0, reachLo), whi = std::min(kMaxIndex, reachHi);
  int32_t bestIndex = wlo;
  for (int32_t i = wlo + 1; i <= whi; ++i) {
    if (l.cost[0][static_cast<size_t>(kPadLow + i)] <
        l.cost[0][static_cast<size_t>(kPadLow + bestIndex)]) {
      bestIndex = i;
    }
  }
  const int64_t best = l.cost[0][static_cast<size_t>(kPadLow + bestIndex)];
  const int64_t capRoom = k.CapRoom(bestIndex);
  int64_t most = 0;
  nxt.lo = kMaxIndex + 1;
  nxt.hi = -1;
  for (int32_t q = 0; q < paths; ++q) {
    const auto u = static_cast<size_t>(q);
    nxt.cost[u].fill(kWideDead);
    for (int32_t i = wlo; i <= whi; ++i) {
      const auto slot = static_cast<size_t>(kPadLow + i);
      const auto v = static_cast<size_t>(i);
      row[u * kSlots + slot] = static_cast<uint16_t>(l.tag[u][slot]);
      if (l.cost[u][slot] == kWideDead) continue;
      const int64_t c = l.cost[u][slot] - best;
      if (c > std::min(k.own.wide[v], capRoom)) continue;
      nxt.cost[u][v] = c;
      nxt.pred[u][v] = l.pred[u][slot];
      most = std::max(most, c);
      nxt.lo = std::min(nxt.lo, i);
      nxt.hi = std::max(nxt.hi, i);
    }
  }
  return most;
}

// The end of a call with several paths per index: the cheapest path (the
// lowest index, then rank, among equals) and its codes, back from `end`.
template <typename CostAt>
void TracePaths(int32_t paths, int32_t lo, int32_t hi, CostAt cost, const uint16_t* trace, size_t n,
                uint8_t* codes, int32_t& endIndex, int32_t& endRank) {
  endIndex = lo;
  endRank = 0;
  for (int32_t j = lo; j <= hi; ++j) {
    for (int32_t q = 0; q < paths; ++q) {
      if (cost(q, j) < cost(endRank, endIndex)) {
        endIndex = j;
        endRank = q;
      }
    }
  }
  int32_t index = endIndex, rank = endRank;
  const size_t stride = static_cast<size_t>(paths) * kSlots;
  for (size_t i = n; i-- > 0;) {
    const uint16_t tag = trace[i * stride + static_cast<size_t>(rank) * kSlots + kPadLow +
                               static_cast<size_t>(index)];
    codes[i] = static_cast<uint8_t>(tag & 0xF);
    rank = (tag >> 4) & 3;
    index = tag >> 6;
  }
}

void PlainPathsSearch(const Context& k, int32_t paths, ChannelState& st, const int32_t* x, size_t n,
                      uint8_t* codes, uint16_t* trace) {
  PathsColumn cols[2];
  PathsColumn* cur = &cols[0];
  PathsColumn* nxt = &cols[1];
  for (auto& c : cur->cost) c.fill(kWideDead);
  cur->cost[0][static_cast<size_t>(st.index)] = 0;
  cur->pred[0][static_cast<size_t>(st.index)] = st.predictor;
  cur->lo = cur->hi = st.index;
  const size_t stride = static_cast<size_t>(paths) * kSlots;
  for (size_t i = 0; i < n; ++i) {
    PathsStep(k, paths, *cur, *nxt, x[i], trace + i * stride);
    std::swap(cur, nxt);
  }
  int32_t index, rank;
  TracePaths(
      paths, cur->lo, cur->hi,
      [&](int32_t q, int32_t j) {
        return cur->cost[static_cast<size_t>(q)][static_cast<size_t>(j)];
      },
      trace, n, codes, index, rank);
  st = {cur->pred[static_cast<size_t>(rank)][static_cast<size_t>(index)], index};
}

#ifdef NUV_HAVE_X86_PATHS
namespace sse2 {
#define NUV_LANES 4
#define NUV_TARGET __attribute__((target("sse2")))
#include "search_kernel.inc"
#include "search_paths_kernel.inc"
#undef NUV_TARGET
#undef NUV_LANES
}  // namespace sse2

namespace avx2 {
#define NUV_LANES 8
#define NUV_TARGET __attribute__((target("avx2")))
#include "search_kernel.inc"
#include "search_paths_kernel.inc"
#undef NUV_TARGET
#undef NUV_LANES
}  // namespace avx2
#endif

// The position of a mode in the mode table, which the per-mode kernels are
// built from. Like the tables above marked [[maybe_unused]], only the vector
// kernels use it: a build without them (not x86, such as WebAssembly) has
// only the plain search.
[[maybe_unused]] size_t ModeSlot(const CodeFormat& format) {
  size_t slot = 0;
  while (detail::kModes[slot].mode != format.mode) ++slot;
  return slot;
}

// The vector search with `paths` paths per index, or nullptr for the plain
// path.
SearchFn PathsFunction(SearchPath path, [[maybe_unused]] const CodeFormat& format,
                       [[maybe_unused]] int32_t paths) {
  switch (path) {
#ifdef NUV_HAVE_X86_PATHS
    case SearchPath::kAvx2:
      return avx2::kPathsSearch[static_cast<size_t>(paths - 2)][ModeSlot(format)];
    case SearchPath::kSse2:
      return sse2::kPathsSearch[static_cast<size_t>(paths - 2)][ModeSlot(format)];
#endif
    default: return nullptr;
  }
}

SearchFn PathFunction(SearchPath path, [[maybe_unused]] const CodeFormat& format) {
  switch (path) {
#ifdef NUV_HAVE_X86_PATHS
    case SearchPath::kAvx2: return avx2::kSearch[ModeSlot(format)];
    case SearchPath::kSse2: return sse2::kSearch[ModeSlot(format)];
#endif
    default: return PlainSearch;
  }
}

SearchPath DetectPath() {
#ifdef NUV_HAVE_X86_PATHS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SearchPath::kAvx2;
  if (__builtin_cpu_supports("sse2")) return SearchPath::kSse2;
#endif
  return SearchPath::kScalar;
}

}  // namespace

SearchPath BestSearchPath() {
  static const SearchPath best = DetectPath();
  return best;
}

bool SearchPathAvailable(SearchPath path) {
  switch (path) {
    case SearchPath::kAuto:
    case SearchPath::kScalar: return true;
#ifdef NUV_HAVE_X86_PATHS
    case SearchPath::kSse2:
      return BestSearchPath() == SearchPath::kSse2 || BestSearchPath() == SearchPath::kAvx2;
    case SearchPath::kAvx2: return BestSearchPath() == SearchPath::kAvx2;
#endif
    default: return false;
  }
}

int32_t DefaultPaths(const CodeFormat& format) {
  // IMA and the 2-bit mode keep two paths per index: on recorded speech and
  // music the second gains about 0.4 dB for 2.5 to 3.3 times the time; a
  // third 0.05 to 0.15 dB more for twice that again (docs/performance.md).
  // Mode 5 would gain as much, but its extra run of magnitudes takes it past
  // the time the encoder may spend, so it keeps one.
  return format.mode == 0 || format.mode == 13 ? 2 : 1;
}

double DefaultPrune(const CodeFormat& format) {
  switch (format.bits) {
    case 2:
    case 4: return 1.0;
    case 5: return 0.25;
    case 6:
    case 7: return 0.5;
    default: return 1.0;
  }
}

double DefaultCap(const CodeFormat& format) {
  // With the cap, a threshold many times that of an uncapped search costs
  // less time and keeps more of what the unpruned search finds: from 6 bits
  // on, T = 1/2 or 1 under a cap of 16 or 64 codes recorded speech 0.5 to
  // 1.6 dB better than T = 1/32 to 1/8 uncapped, in less time, and the
  // generated transients better too (8 bits needs 64: at 16 they lose 5 dB;
  // docs/performance.md).
  switch (format.bits) {
    case 2:
    case 4: return 4.0;
    case 5: return 64.0;
    case 6:
    case 7: return 16.0;
    default: return 64.0;
  }
}

void SearchCodes(const CodeFormat& format, ChannelState& st, const int32_t* x, size_t n,
                 uint8_t* codes, const SearchParams& params) {
  if (n == 0) return;
  const Groups& groups = GroupsFor(format);
  const int32_t paths =
      format.bits > 4 ? 1
                      : std::clamp(params.paths == kModePaths ? DefaultPaths(format) : params.paths,
                                   1, kMostPaths);
  // The backpointers of one call: a column of slots per value and path, on
  // the stack for a host block with the paths a mode ships with, on the heap
  // for the bench's longer horizons and third path.
  constexpr size_t kStackValues = 64;
  constexpr size_t kStackPaths = 2;
  uint16_t local[kStackValues * kSlots * kStackPaths];
  std::vector<uint16_t> heap;
  uint16_t* trace = local;
  if (n * static_cast<size_t>(paths) > kStackValues * kStackPaths) {
    heap.resize(n * kSlots * static_cast<size_t>(paths));
    trace = heap.data();
  }
  const SearchPath path = params.path == SearchPath::kAuto || !SearchPathAvailable(params.path)
                              ? BestSearchPath()
                              : params.path;
  const double prune = params.prune == kModePrune ? DefaultPrune(format) : params.prune;
  const double cap = params.cap == kModePrune ? DefaultCap(format) : params.cap;
  // Another threshold than the mode's own (tests and benchmarks) has its
  // table built for the call.
  std::optional<OwnRoom> other;
  const OwnRoom* room = &groups.room;
  if (prune != groups.room.prune) {
    FillOwnRoom(other.emplace(), prune);
    room = &*other;
  }
  const bool own = prune == DefaultPrune(format) && cap == DefaultCap(format);
  const Context k{format, groups, *room, prune, cap, own ? groups.capRoom.data() : nullptr};
  if (paths == 1) {
    PathFunction(path, format)(k, st, x, n, codes, trace);
  } else if (const SearchFn f = PathsFunction(path, format, paths)) {
    f(k, st, x, n, codes, trace);
  } else {
    PlainPathsSearch(k, paths, st, x, n, codes, trace);
  }
}

}  // namespace nuv::adpcm
