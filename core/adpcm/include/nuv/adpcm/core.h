// The ADPCM codec core: per-mode tables, the exact decoder arithmetic, the
// greedy and the searching encoder and the bit packing. Everything here is a
// pure function of its arguments and an explicit state; the two shared
// libraries wrap it with their per-thread state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace nuv::adpcm {

inline constexpr int32_t kMaxIndex = 88;
inline constexpr uint32_t kMaxBits = 8;
inline constexpr uint32_t kMaxMagnitudes = 1u << (kMaxBits - 1);

// The IMA ADPCM step sizes, shared by every mode.
inline constexpr std::array<int32_t, kMaxIndex + 1> kStepTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// How one codec mode codes a value: a code of `bits` bits is a sign bit (the
// top bit) and a magnitude m; the predictor moves by ((2m+1)*step) >> shift
// and the step index by indexStep[m].
struct CodeFormat {
  int32_t mode;
  uint32_t bits;
  uint32_t shift;
  std::array<int8_t, kMaxMagnitudes> indexStep;

  constexpr uint32_t Magnitudes() const { return 1u << (bits - 1); }
  constexpr uint32_t SignBit() const { return 1u << (bits - 1); }
};

// How a codec mode codes, or nullptr for a mode the codec does not know.
const CodeFormat* FindMode(int32_t codecMode) noexcept;

struct ChannelState {
  int32_t predictor = 0;
  int32_t index = 0;
};

constexpr int32_t ClampSample(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
constexpr int32_t ClampIndex(int32_t v) { return v < 0 ? 0 : (v > kMaxIndex ? kMaxIndex : v); }

constexpr int32_t MagnitudeDiff(const CodeFormat& format, int32_t step, uint32_t m) {
  return ((2 * static_cast<int32_t>(m) + 1) * step) >> static_cast<int32_t>(format.shift);
}

// Applies one code to a channel, exactly as every decoder must, and returns
// the reconstructed sample.
constexpr int32_t ApplyCode(const CodeFormat& format, ChannelState& st, uint32_t code) {
  const uint32_t m = code & (format.SignBit() - 1);
  const int32_t diff = MagnitudeDiff(format, kStepTable[st.index], m);
  st.predictor = ClampSample((code & format.SignBit()) ? st.predictor - diff : st.predictor + diff);
  st.index = ClampIndex(st.index + format.indexStep[m]);
  return st.predictor;
}

// The code whose reconstruction lands nearest `sample` (ties go to the
// smaller magnitude, which grows the step least).
uint32_t NearestCode(const CodeFormat& format, const ChannelState& st, int32_t sample);

// kSearch, the library's default, is SearchCodes with SearchParams.
enum class EncoderKind { kGreedy, kSearch };

// The instruction sets the search is built for; kAuto takes the widest the
// processor has. Every path gives the same codes. kSimd128 is WebAssembly's
// 128-bit SIMD, in a module built with -msimd128 only.
enum class SearchPath { kAuto, kScalar, kSse2, kAvx2, kSimd128 };

// The widest path this processor runs, and whether it runs `path`.
SearchPath BestSearchPath();
bool SearchPathAvailable(SearchPath path);

// States whose cost exceeds the cheapest state's by more than this many
// times their own squared step are dropped: the mode's threshold, tuned
// with the cap below on recorded speech and music and on the bench's
// generated signals (docs/performance.md).
double DefaultPrune(const CodeFormat& format);

// However large its own step, no state is kept whose cost exceeds the
// cheapest state's by more than the threshold times this many times the
// cheapest state's squared step (the mode's own cap, tuned beside the
// threshold).
double DefaultCap(const CodeFormat& format);

// SearchParams::prune and ::cap for the mode's own value.
inline constexpr double kModePrune = 0;

// How many paths the search keeps per step index: the mode's own for
// SearchParams::paths == kModePaths. One path per index keeps one predictor
// per step; more keep, per index, the cheapest paths whose predictors lie
// at least kPathDistance apart, which tonal passages need. Codes of up to
// 4 bits only (the backpointers pack the path into the code's byte).
inline constexpr int32_t kModePaths = 0;
inline constexpr int32_t kMostPaths = 3;
inline constexpr int32_t kPathDistance = 128;
// The distance a candidate must keep from the cheapest path of its index to
// compete with another, in the delayed search of IMA: closer rivals of the
// cheapest path are kept there, which the music on hold gains from.
inline constexpr int32_t kDelayedFirstPathDistance = 64;
int32_t DefaultPaths(const CodeFormat& format);

struct SearchParams {
  double prune = kModePrune;  // infinity keeps every state
  double cap = kModePrune;    // infinity: each state judged by its own step only
  SearchPath path = SearchPath::kAuto;
  int32_t paths = kModePaths;  // 1 to kMostPaths
  // How near the cheapest path of an index a candidate must lie to compete
  // with it alone (every later path: kPathDistance); 0 for the search's own.
  int32_t firstPathDistance = 0;
};

// What DelayedSearch runs with for `params`: with the mode's own paths
// (kModePaths), those of the delayed search, which sees past each code and
// gains more from a third path than a search that commits every 64 values:
// IMA keeps three there, the first kDelayedFirstPathDistance from its
// rivals; the other modes keep DefaultPaths.
SearchParams DelayedSearchParams(const CodeFormat& format, SearchParams params = {});

struct EncoderState {
  std::array<ChannelState, 2> channel{};
  uint32_t phase = 0;  // channel of the next value
};

struct DecoderState {
  std::array<ChannelState, 2> channel{};
  uint32_t phase = 0;
  uint32_t pending = 0;      // leftover bits of a code cut by a call
  uint32_t pendingBits = 0;  // how many, always fewer than the code width
};

// Codes for `n` samples of one channel, chosen greedily or by the search over
// exactly those samples (the search horizon); `st` ends in the state after
// the last code.
void GreedyCodes(const CodeFormat& format, ChannelState& st, const int32_t* x, size_t n,
                 uint8_t* codes);
void SearchCodes(const CodeFormat& format, ChannelState& st, const int32_t* x, size_t n,
                 uint8_t* codes, const SearchParams& params = {});

// The search of one channel run on across calls, committing each code only
// once it has seen at least `delay` values after it (SearchCodes commits
// every code at the end of its call, whatever follows). The states the
// search holds live on from one call to the next, so the values may come
// in any amounts: the codes are those of one push of all of them. Memory
// grows with the delay, not with the values pushed. Every path gives the
// same codes.
class DelayedSearch {
 public:
  DelayedSearch(const CodeFormat& format, const ChannelState& start, size_t delay,
                const SearchParams& params = {});
  ~DelayedSearch();
  DelayedSearch(const DelayedSearch&) = delete;
  DelayedSearch& operator=(const DelayedSearch&) = delete;

  // Searches `n` more values; appends the codes it commits to `codes`.
  void Push(const int32_t* x, size_t n, std::vector<uint8_t>& codes);
  // Commits the codes of every value pushed and not yet committed, and
  // returns the state after the last; the search then starts afresh from
  // it, as SearchCodes would.
  ChannelState Finish(std::vector<uint8_t>& codes);
  // Values pushed whose codes are not committed yet.
  size_t Pending() const;
  // The bytes of backpointers the search holds: what bounds its memory.
  size_t RowBytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Packs `n` codes most significant bit first from a byte boundary, padding
// the last byte with zero bits. Returns the bytes written: ceil(n*bits/8).
size_t PackCodes(uint32_t bits, const uint8_t* codes, size_t n, uint8_t* out);

// Encodes `count` interleaved 16-bit values (host order, any alignment) into
// whole bytes; the search horizon is the whole of `count`. Returns the bytes written.
size_t EncodeBlock(const CodeFormat& format, uint32_t channels, EncoderState& st, const void* input,
                   size_t count, uint8_t* out, EncoderKind kind, const SearchParams& params = {});

// Decodes every complete code in `count` bytes, keeping a cut code's bits for
// the next call. Writes 16-bit values in host order (any alignment) and
// returns how many. `path` as for the search: every path gives the same values.
size_t DecodeBytes(const CodeFormat& format, uint32_t channels, DecoderState& st,
                   const uint8_t* input, size_t count, void* output,
                   SearchPath path = SearchPath::kAuto);

}  // namespace nuv::adpcm
