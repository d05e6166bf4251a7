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
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "modes.h"
#include "nuv/adpcm/core.h"

#if defined(__x86_64__) || defined(__i386__)
#define NUV_HAVE_X86_PATHS 1
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#define NUV_HAVE_WASM_PATH 1
#include <wasm_simd128.h>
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
  int32_t paths;
  // How near the first path of a list a candidate competes with it alone.
  int32_t firstDistance;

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

// The states of a value with up to kMostPaths paths per index in 64 bits,
// cheapest first: the form in which every path's search takes its states
// and hands them back, so that a search can go on where another stopped.
// With one path per index only the first rank is used. Between lo and hi
// (the live window), a rank holds a path only where every rank before it
// does.
struct PathsColumn {
  std::array<std::array<int64_t, kMaxIndex + 1>, kMostPaths> cost;
  std::array<std::array<int32_t, kMaxIndex + 1>, kMostPaths> pred;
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
// cannot hold handed to WideStep. A search runs `n` values from the states
// of the column, leaves there the states after the last one and writes
// each value's backpointers into its row of `trace`.
using SearchFn = void (*)(const Context&, PathsColumn&, const int32_t*, size_t, uint16_t*);

// Whether every state of a column fits the 32-bit lanes (of the vector
// paths, which a build for another processor has none of).
[[maybe_unused]] bool Narrow(const PathsColumn& col, int32_t paths) {
  for (int32_t q = 0; q < paths; ++q) {
    for (int32_t j = col.lo; j <= col.hi; ++j) {
      const int64_t c = col.cost[static_cast<size_t>(q)][static_cast<size_t>(j)];
      if (c != kWideDead && c >= kNarrowLimit) return false;
    }
  }
  return true;
}

// The plain path: every value in 64 bits.
void PlainSearch(const Context& k, PathsColumn& col, const int32_t* x, size_t n, uint16_t* trace) {
  WideColumn cols[2];
  WideColumn* cur = &cols[0];
  WideColumn* nxt = &cols[1];
  cur->cost = col.cost[0];
  cur->pred = col.pred[0];
  cur->lo = col.lo;
  cur->hi = col.hi;
  for (size_t i = 0; i < n; ++i) {
    WideStep(k, *cur, *nxt, x[i], trace + i * kSlots);
    std::swap(cur, nxt);
  }
  col.cost[0] = cur->cost;
  col.pred[0] = cur->pred;
  col.lo = cur->lo;
  col.hi = cur->hi;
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

// One list per slot of the destination window (index + kPadLow).
struct PathLists {
  std::array<std::array<int64_t, kSlots>, kMostPaths> cost;
  std::array<std::array<int32_t, kSlots>, kMostPaths> pred;
  std::array<std::array<int32_t, kSlots>, kMostPaths> tag;
};

// One candidate into a list of `paths` entries, whichever the layout:
// entry(q) gives the cost, predictor and backpointer of rank q, and a cost
// below `dead` marks a path held. The first held path whose predictor lies
// within its distance (`first` for the first path, kPathDistance for the
// others) is the only one the candidate competes with; with none, it
// competes with the last; a winner then moves up past the dearer.
template <typename Cost, typename Entry>
void InsertPath(int32_t paths, int32_t first, Entry entry, Cost dead, Cost c, int32_t y,
                int32_t tag) {
  int32_t q = 0;
  for (; q < paths; ++q) {
    const auto [cost, pred, from] = entry(q);
    if (cost < dead && std::abs(pred - y) < (q == 0 ? first : kPathDistance)) break;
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
void InsertPath(int32_t paths, int32_t first, PathLists& l, size_t slot, int64_t c, int32_t y,
                int32_t tag) {
  InsertPath(
      paths, first,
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
          InsertPath(paths, k.firstDistance, l, to, base + c.cost, c.y, from | c.code);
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
        InsertPath(paths, k.firstDistance, l, static_cast<size_t>(kPadLow + end), l.cost[u][slot],
                   l.pred[u][slot], l.tag[u][slot]);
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

// Where a path came from: the code of its value and the index and rank of
// the state before it. One path per index packs source << 8 | code; more
// pack (source << 2 | rank) << 4 | code.
struct Parent {
  int32_t code;
  int32_t index;
  int32_t rank;
};

inline Parent ParentOf(int32_t paths, const uint16_t* row, int32_t index, int32_t rank) {
  const uint16_t tag =
      row[static_cast<size_t>(rank) * kSlots + kPadLow + static_cast<size_t>(index)];
  if (paths == 1) return {tag & 0xFF, tag >> 8, 0};
  return {tag & 0xF, tag >> 6, (tag >> 4) & 3};
}

// The cheapest state of a column: the lowest index, then the first rank,
// among equals.
void Cheapest(const PathsColumn& col, int32_t paths, int32_t& index, int32_t& rank) {
  index = col.lo;
  rank = 0;
  for (int32_t j = col.lo; j <= col.hi; ++j) {
    for (int32_t q = 0; q < paths; ++q) {
      if (col.cost[static_cast<size_t>(q)][static_cast<size_t>(j)] <
          col.cost[static_cast<size_t>(rank)][static_cast<size_t>(index)]) {
        index = j;
        rank = q;
      }
    }
  }
}

// The codes of `n` values back from the state (index, rank) after the
// last, row(i) giving value i's backpointers; leaves (index, rank) at the
// state before the first.
template <typename Row>
void TraceBack(int32_t paths, Row row, size_t n, int32_t& index, int32_t& rank, uint8_t* codes) {
  for (size_t i = n; i-- > 0;) {
    const Parent from = ParentOf(paths, row(i), index, rank);
    codes[i] = static_cast<uint8_t>(from.code);
    index = from.index;
    rank = from.rank;
  }
}

// A column holding one state and nothing else.
PathsColumn StartColumn(const ChannelState& st) {
  PathsColumn col;
  for (auto& c : col.cost) c.fill(kWideDead);
  for (auto& p : col.pred) p.fill(0);
  col.cost[0][static_cast<size_t>(st.index)] = 0;
  col.pred[0][static_cast<size_t>(st.index)] = st.predictor;
  col.lo = col.hi = st.index;
  return col;
}

void PlainPathsSearch(const Context& k, PathsColumn& col, const int32_t* x, size_t n,
                      uint16_t* trace) {
  const int32_t paths = k.paths;
  PathsColumn cols[2] = {col, col};
  PathsColumn* cur = &cols[0];
  PathsColumn* nxt = &cols[1];
  const size_t stride = static_cast<size_t>(paths) * kSlots;
  for (size_t i = 0; i < n; ++i) {
    PathsStep(k, paths, *cur, *nxt, x[i], trace + i * stride);
    std::swap(cur, nxt);
  }
  col = *cur;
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

#ifdef NUV_HAVE_WASM_PATH
// A module built with -msimd128 runs only where the engine validated SIMD
// (the loader picks the build), so this path needs no check here.
namespace simd128 {
#define NUV_LANES 4
#define NUV_TARGET
#define NUV_WASM_SIMD 1
#include "search_kernel.inc"
#include "search_paths_kernel.inc"
#undef NUV_WASM_SIMD
#undef NUV_TARGET
#undef NUV_LANES
}  // namespace simd128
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
#ifdef NUV_HAVE_WASM_PATH
    case SearchPath::kSimd128:
      return simd128::kPathsSearch[static_cast<size_t>(paths - 2)][ModeSlot(format)];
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
#ifdef NUV_HAVE_WASM_PATH
    case SearchPath::kSimd128: return simd128::kSearch[ModeSlot(format)];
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
#ifdef NUV_HAVE_WASM_PATH
  return SearchPath::kSimd128;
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
#ifdef NUV_HAVE_WASM_PATH
    case SearchPath::kSimd128: return true;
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

SearchParams DelayedSearchParams(const CodeFormat& format, SearchParams params) {
  if (params.paths != kModePaths) return params;
  params.paths = DefaultPaths(format);
  // IMA: three paths, the first with rivals from 64 on, at a decision delay
  // of 128 gain 0.12 dB on the prompts and 0.11 dB on the music on hold
  // over two, for 1.7 to 1.9 times the search's time; with every rival 128
  // apart, as the codec entry's search keeps them, 0.01 dB more on the
  // prompts and 0.04 dB less on the music (docs/performance.md, "Decision
  // delay").
  if (format.mode == 0) {
    params.paths = 3;
    if (params.firstPathDistance == 0) params.firstPathDistance = kDelayedFirstPathDistance;
  }
  return params;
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

namespace {

// What a search of one mode and one set of parameters works with: the
// paths per index, the thresholds and the kernel of the chosen path. It
// refers to the format it was made for.
class Prepared {
 public:
  Prepared(const CodeFormat& format, const SearchParams& params)
      : paths_(format.bits > 4
                   ? 1
                   : std::clamp(params.paths == kModePaths ? DefaultPaths(format) : params.paths, 1,
                                kMostPaths)),
        path_(params.path == SearchPath::kAuto || !SearchPathAvailable(params.path)
                  ? BestSearchPath()
                  : params.path),
        prune_(params.prune == kModePrune ? DefaultPrune(format) : params.prune),
        cap_(params.cap == kModePrune ? DefaultCap(format) : params.cap),
        firstDistance_(params.firstPathDistance > 0 ? params.firstPathDistance : kPathDistance),
        groups_(GroupsFor(format)),
        // Another threshold than the mode's own (tests and benchmarks) has
        // its table built for the search.
        other_(prune_ != groups_.room.prune ? std::make_unique<OwnRoom>() : nullptr),
        k_{format,
           groups_,
           other_ ? (FillOwnRoom(*other_, prune_), *other_) : groups_.room,
           prune_,
           cap_,
           prune_ == DefaultPrune(format) && cap_ == DefaultCap(format) ? groups_.capRoom.data()
                                                                        : nullptr,
           paths_,
           firstDistance_},
        run_(Kernel()) {}

  int32_t Paths() const { return paths_; }
  size_t Stride() const { return static_cast<size_t>(paths_) * kSlots; }
  void Run(PathsColumn& col, const int32_t* x, size_t n, uint16_t* trace) const {
    if (n > 0) run_(k_, col, x, n, trace);
  }

 private:
  SearchFn Kernel() const {
    if (paths_ == 1) return PathFunction(path_, k_.format);
    if (const SearchFn f = PathsFunction(path_, k_.format, paths_)) return f;
    return PlainPathsSearch;
  }

  int32_t paths_;
  SearchPath path_;
  double prune_;
  double cap_;
  int32_t firstDistance_;
  const Groups& groups_;
  std::unique_ptr<OwnRoom> other_;
  Context k_;
  SearchFn run_;
};

}  // namespace

void SearchCodes(const CodeFormat& format, ChannelState& st, const int32_t* x, size_t n,
                 uint8_t* codes, const SearchParams& params) {
  if (n == 0) return;
  const Prepared search(format, params);
  const int32_t paths = search.Paths();
  // The backpointers of one call: a column of slots per value and path, on
  // the stack for a host block with the paths a mode ships with, on the heap
  // for the bench's longer horizons and third path.
  constexpr size_t kStackValues = 64;
  constexpr size_t kStackPaths = 2;
  uint16_t local[kStackValues * kSlots * kStackPaths];
  std::vector<uint16_t> heap;
  uint16_t* trace = local;
  if (n * static_cast<size_t>(paths) > kStackValues * kStackPaths) {
    heap.resize(n * search.Stride());
    trace = heap.data();
  }
  PathsColumn col = StartColumn(st);
  search.Run(col, x, n, trace);
  int32_t index, rank;
  Cheapest(col, paths, index, rank);
  st = {col.pred[static_cast<size_t>(rank)][static_cast<size_t>(index)], index};
  const size_t stride = search.Stride();
  TraceBack(
      paths, [&](size_t i) { return trace + i * stride; }, n, index, rank, codes);
}

// The delayed search keeps the rows of the values it has not committed in
// a ring of `delay + commit` rows: once it is full, the oldest `commit`
// codes of the cheapest path are committed and their rows freed. Every
// state still held then descends from some state at the commit point; the
// states that do not descend from the committed one would continue codes
// the stream no longer has, so they are dropped, and every path the search
// may still choose begins with the codes it wrote.
struct DelayedSearch::Impl {
  Impl(const CodeFormat& f, const ChannelState& start, size_t d, const SearchParams& params)
      : format(f),
        search(format, DelayedSearchParams(format, params)),
        paths(search.Paths()),
        stride(search.Stride()),
        delay(d),
        commit(std::max<size_t>(kLeastCommit, d / 4)),
        capacity(d + commit),
        ring(capacity * stride),
        col(StartColumn(start)) {}

  // Commits happen at least this many values apart, so a short delay does
  // not trace back for every value.
  static constexpr size_t kLeastCommit = 64;

  const uint16_t* Row(size_t i) const { return ring.data() + (head + i) % capacity * stride; }

  void Push(const int32_t* x, size_t n, std::vector<uint8_t>& codes) {
    while (n > 0) {
      const size_t at = (head + pending) % capacity;
      const size_t m = std::min({n, capacity - pending, capacity - at});
      search.Run(col, x, m, ring.data() + at * stride);
      pending += m;
      x += m;
      n -= m;
      if (pending == capacity) Commit(codes);
    }
  }

  // The codes of every pending value along the cheapest path; (index,
  // rank) ends at the state before the first of them.
  void TraceAll(int32_t& index, int32_t& rank) {
    Cheapest(col, paths, index, rank);
    scratch.resize(pending);
    TraceBack(
        paths, [&](size_t i) { return Row(i); }, pending, index, rank, scratch.data());
  }

  void Commit(std::vector<uint8_t>& codes) {
    int32_t index, rank;
    Cheapest(col, paths, index, rank);
    scratch.resize(pending);
    TraceBack(
        paths, [&](size_t i) { return Row(i + commit); }, pending - commit, index, rank,
        scratch.data() + commit);
    const int32_t keepIndex = index, keepRank = rank;
    TraceBack(
        paths, [&](size_t i) { return Row(i); }, commit, index, rank, scratch.data());
    codes.insert(codes.end(), scratch.begin(), scratch.begin() + static_cast<ptrdiff_t>(commit));
    KeepDescendants(keepIndex, keepRank);
    head = (head + commit) % capacity;
    pending -= commit;
  }

  // Drops every state of the column that does not descend from the state
  // (index, rank) after the last committed value. The states are traced
  // back together, level by level, as a set of distinct ancestors; once
  // they share one ancestor it is the cheapest path's, and all descend
  // from the committed state.
  void KeepDescendants(int32_t index, int32_t rank) {
    constexpr size_t kKeys = (kMaxIndex + 1) * kMostPaths;
    auto key = [](int32_t j, int32_t q) { return static_cast<size_t>(j * kMostPaths + q); };
    nodes.clear();
    parents.clear();
    levels.clear();
    for (int32_t j = col.lo; j <= col.hi; ++j) {
      for (int32_t q = 0; q < paths; ++q) {
        if (col.cost[static_cast<size_t>(q)][static_cast<size_t>(j)] != kWideDead)
          nodes.push_back(static_cast<uint16_t>(key(j, q)));
      }
    }
    const size_t ends = nodes.size();
    std::array<int32_t, kKeys> idOf;
    idOf.fill(-1);
    size_t begin = 0;  // the current level's nodes are nodes[begin..]
    for (size_t i = pending; i-- > commit;) {
      if (nodes.size() - begin == 1) return;
      const size_t end = nodes.size();
      levels.push_back(begin);
      for (size_t u = begin; u < end; ++u) {
        const auto j = static_cast<int32_t>(nodes[u] / kMostPaths);
        const auto q = static_cast<int32_t>(nodes[u] % kMostPaths);
        const Parent from = ParentOf(paths, Row(i), j, q);
        const size_t up = key(from.index, from.rank);
        if (idOf[up] < 0) {
          idOf[up] = static_cast<int32_t>(nodes.size() - end);
          nodes.push_back(static_cast<uint16_t>(up));
        }
        parents.push_back(static_cast<uint16_t>(idOf[up]));
      }
      for (size_t u = end; u < nodes.size(); ++u) idOf[nodes[u]] = -1;
      begin = end;
    }
    if (nodes.size() - begin == 1) return;
    // Forward again: a node is kept when its ancestor at the commit point
    // is the committed state.
    good.assign(nodes.size() - begin, 0);
    for (size_t u = begin; u < nodes.size(); ++u)
      good[u - begin] = nodes[u] == key(index, rank) ? 1 : 0;
    for (size_t l = levels.size(); l-- > 0;) {
      const size_t from = levels[l];
      const size_t count = (l + 1 < levels.size() ? levels[l + 1] : begin) - from;
      std::vector<uint8_t> next(count);
      for (size_t u = 0; u < count; ++u) next[u] = good[parents[from + u]];
      good.swap(next);
    }
    // good[u] now tells end u; drop the others and close the ranks up. The
    // last row is indexed by the ranks the states had, and the next value's
    // backpointers will name the new ones: it follows them.
    for (size_t u = 0; u < ends; ++u) {
      if (good[u]) continue;
      const size_t j = nodes[u] / kMostPaths, q = nodes[u] % kMostPaths;
      col.cost[q][j] = kWideDead;
    }
    uint16_t* last = ring.data() + (head + pending - 1) % capacity * stride;
    int32_t lo = kMaxIndex + 1, hi = -1;
    for (int32_t j = col.lo; j <= col.hi; ++j) {
      const auto v = static_cast<size_t>(j);
      int32_t held = 0;
      for (int32_t q = 0; q < paths; ++q) {
        const auto u = static_cast<size_t>(q);
        if (col.cost[u][v] == kWideDead) continue;
        const auto h = static_cast<size_t>(held);
        col.cost[h][v] = col.cost[u][v];
        col.pred[h][v] = col.pred[u][v];
        last[h * kSlots + kPadLow + v] = last[u * kSlots + kPadLow + v];
        if (held++ != q) col.cost[u][v] = kWideDead;
      }
      if (held > 0) {
        lo = std::min(lo, j);
        hi = j;
      }
    }
    col.lo = lo;
    col.hi = hi;
  }

  CodeFormat format;
  Prepared search;
  int32_t paths;
  size_t stride;
  size_t delay;
  size_t commit;
  size_t capacity;
  std::vector<uint16_t> ring;
  size_t head = 0;
  size_t pending = 0;
  PathsColumn col;
  std::vector<uint8_t> scratch;
  std::vector<uint16_t> nodes;    // the distinct states of every level, level after level
  std::vector<uint16_t> parents;  // per node, its parent's place in the next level
  std::vector<size_t> levels;     // where each level's nodes begin
  std::vector<uint8_t> good;
};

DelayedSearch::DelayedSearch(const CodeFormat& format, const ChannelState& start, size_t delay,
                             const SearchParams& params)
    : impl_(std::make_unique<Impl>(format, start, std::max<size_t>(delay, 1), params)) {}

DelayedSearch::~DelayedSearch() = default;

void DelayedSearch::Push(const int32_t* x, size_t n, std::vector<uint8_t>& codes) {
  impl_->Push(x, n, codes);
}

ChannelState DelayedSearch::Finish(std::vector<uint8_t>& codes) {
  Impl& s = *impl_;
  int32_t index, rank;
  Cheapest(s.col, s.paths, index, rank);
  const ChannelState end{s.col.pred[static_cast<size_t>(rank)][static_cast<size_t>(index)], index};
  s.TraceAll(index, rank);
  codes.insert(codes.end(), s.scratch.begin(), s.scratch.end());
  s.pending = 0;
  s.col = StartColumn(end);
  return end;
}

size_t DelayedSearch::Pending() const { return impl_->pending; }

size_t DelayedSearch::RowBytes() const { return impl_->ring.size() * sizeof(uint16_t); }

}  // namespace nuv::adpcm
