// The search kernel in doubles as it was before the int32 kernel: kept, not
// shipped, as the reference the tests hold every path of SearchCodes to and
// the benchmark times the new kernel against. Same candidates, same ties,
// same pruning; every cost an exact integer in a double.
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "reference_search.h"

namespace nuv::adpcm::reference {
namespace {

// Slots of a state column: the 89 step indexes with room on either side
// for the moves that clamp at the ends of the table and for a vector that
// runs past the window.
constexpr int32_t kPadLow = 8;
constexpr int32_t kPadHigh = 48;
constexpr int32_t kSlots = kPadLow + kMaxIndex + 1 + kPadHigh;
// The largest index moves the padding allows (a vector of 4 lanes may run
// 3 slots past the last live index); every shipped table's moves lie within.
constexpr int32_t kMostDown = -kPadLow;
constexpr int32_t kMostUp = kPadHigh - 4;

// The per-source scratch of a value: the sources a destination window reads
// lie up to the widest spread of moves outside the live window.
constexpr int32_t kSourcePad = 56;
constexpr int32_t kSourceSlots = kSourcePad + kMaxIndex + 1 + 64;

constexpr double kDeadCost = std::numeric_limits<double>::infinity();

// Per slot, the step size (the nearest end's outside the table) and the step
// index, as doubles for the lanes.
constexpr std::array<double, kSlots> kStepColumn = [] {
  std::array<double, kSlots> s{};
  for (int32_t j = 0; j < kSlots; ++j) {
    s[static_cast<size_t>(j)] = kStepTable[static_cast<size_t>(ClampIndex(j - kPadLow))];
  }
  return s;
}();
constexpr std::array<double, kSlots> kSlotIndex = [] {
  std::array<double, kSlots> s{};
  for (int32_t j = 0; j < kSlots; ++j) s[static_cast<size_t>(j)] = j - kPadLow;
  return s;
}();

struct Column {
  alignas(64) double cost[kSlots];
  alignas(64) double pred[kSlots];
  // The source index << 8 | the code of the path held.
  alignas(64) double tag[kSlots];
};

// A run of magnitudes sharing one index move.
struct Group {
  int32_t lo;
  int32_t hi;
  int32_t move;
};

struct Groups {
  int32_t count = 0;
  std::array<Group, kMaxMagnitudes> group{};
  std::array<uint8_t, kMaxMagnitudes> of{};  // the group of each magnitude
  int32_t minMove = 0;
  int32_t maxMove = 0;
  // For a group of one magnitude, its reconstruction at every source slot
  // (kSourcePad + index, the table's ends outside it): a load instead of a
  // product and a floor.
  std::vector<double> diff;
};

Groups GroupsOf(const CodeFormat& format) {
  Groups r;
  const auto n = static_cast<int32_t>(format.Magnitudes());
  for (int32_t m = 0; m < n;) {
    int32_t e = m;
    while (e + 1 < n && format.indexStep[static_cast<size_t>(e + 1)] ==
                            format.indexStep[static_cast<size_t>(m)]) {
      ++e;
    }
    const int32_t move = format.indexStep[static_cast<size_t>(m)];
    assert(move >= kMostDown && move <= kMostUp);
    r.minMove = std::min(r.minMove, move);
    r.maxMove = std::max(r.maxMove, move);
    for (int32_t j = m; j <= e; ++j) {
      r.of[static_cast<size_t>(j)] = static_cast<uint8_t>(r.count);
    }
    r.group[static_cast<size_t>(r.count++)] = {m, e, move};
    m = e + 1;
  }
  r.diff.assign(static_cast<size_t>(r.count) * kSourceSlots, 0.0);
  for (int32_t g = 0; g < r.count; ++g) {
    const Group& grp = r.group[static_cast<size_t>(g)];
    if (grp.lo != grp.hi) continue;
    for (int32_t j = 0; j < kSourceSlots; ++j) {
      const int32_t step = kStepTable[static_cast<size_t>(ClampIndex(j - kSourcePad))];
      r.diff[static_cast<size_t>(g * kSourceSlots + j)] =
          MagnitudeDiff(format, step, static_cast<uint32_t>(grp.lo));
    }
  }
  return r;
}

// The groups of every shipped mode, built once and found by mode number, so
// a copy of a mode's format finds them too.
constexpr int32_t kModeNumbers = 14;  // modes 0 to 13

bool SameCoding(const CodeFormat& a, const CodeFormat& b) {
  return a.bits == b.bits && a.shift == b.shift && a.indexStep == b.indexStep;
}

const Groups& GroupsFor(const CodeFormat& format) {
  static const std::array<Groups, kModeNumbers> kAll = [] {
    std::array<Groups, kModeNumbers> all{};
    for (int32_t mode = 0; mode < kModeNumbers; ++mode) {
      if (const CodeFormat* m = FindMode(mode)) all[static_cast<size_t>(mode)] = GroupsOf(*m);
    }
    return all;
  }();
  if (format.mode >= 0 && format.mode < kModeNumbers) {
    const CodeFormat* shipped = FindMode(format.mode);
    if (shipped && SameCoding(*shipped, format)) return kAll[static_cast<size_t>(format.mode)];
  }
  // A format the codec does not ship (the tuning tool's candidates): its
  // groups are built on its first call in a thread and kept while the
  // thread searches with it.
  thread_local CodeFormat last{};
  thread_local Groups lastGroups;
  if (last.bits == 0 || !SameCoding(last, format)) {
    lastGroups = GroupsOf(format);
    last = format;
  }
  return lastGroups;
}

namespace scalar {
#define NUV_LANES 1
#define NUV_TARGET
#include "reference_kernel.inc"
#undef NUV_TARGET
#undef NUV_LANES
}  // namespace scalar

#if defined(__x86_64__) || defined(__i386__)
#define NUV_HAVE_X86_PATHS 1
namespace sse2 {
#define NUV_LANES 2
#define NUV_TARGET __attribute__((target("sse2")))
#include "reference_kernel.inc"
#undef NUV_TARGET
#undef NUV_LANES
}  // namespace sse2

namespace avx2 {
#define NUV_LANES 4
#define NUV_TARGET __attribute__((target("avx2")))
#include "reference_kernel.inc"
#undef NUV_TARGET
#undef NUV_LANES
}  // namespace avx2
#endif

using SearchFn = void (*)(const CodeFormat&, const Groups&, ChannelState&, const int32_t*, size_t,
                          uint8_t*, uint16_t*, double, double);

SearchFn PathFunction(SearchPath path) {
  switch (path) {
#ifdef NUV_HAVE_X86_PATHS
    case SearchPath::kAvx2: return avx2::Search;
    case SearchPath::kSse2: return sse2::Search;
#endif
    default: return scalar::Search;
  }
}

}  // namespace

void SearchCodes(const CodeFormat& format, ChannelState& st, const int32_t* x, size_t n,
                 uint8_t* codes, const SearchParams& params) {
  if (n == 0) return;
  const Groups& groups = GroupsFor(format);
  // The backpointers of one call: a column of slots per value, on the stack
  // for a host block, on the heap for the bench's longer horizons.
  constexpr size_t kStackValues = 64;
  uint16_t local[kStackValues * kSlots];
  std::vector<uint16_t> heap;
  uint16_t* trace = local;
  if (n > kStackValues) {
    heap.resize(n * kSlots);
    trace = heap.data();
  }
  const SearchPath path = params.path == SearchPath::kAuto || !SearchPathAvailable(params.path)
                              ? BestSearchPath()
                              : params.path;
  const double prune = params.prune == kModePrune ? DefaultPrune(format) : params.prune;
  const double cap = params.cap == kModePrune ? DefaultCap(format) : params.cap;
  PathFunction(path)(format, groups, st, x, n, codes, trace, prune, cap);
}

}  // namespace nuv::adpcm::reference
