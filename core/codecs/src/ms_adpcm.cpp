#include "nuv/codecs/ms_adpcm.h"

#include "block_gather.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace nuv::codecs {
namespace {

constexpr int32_t kMaxDecoderDelta = std::numeric_limits<int32_t>::max() / 768;
// The encoder keeps every delta it writes or reaches within int16, so each
// header holds it and no decoder's arithmetic comes near overflow.
constexpr int32_t kMaxEncoderDelta = 0x7FFF;

constexpr int32_t Clamp16(int64_t v) {
  return v < -32768 ? -32768 : (v > 32767 ? 32767 : static_cast<int32_t>(v));
}

constexpr int32_t Signed(uint32_t code) {
  return (code & 8) ? static_cast<int32_t>(code) - 16 : static_cast<int32_t>(code);
}

int32_t Predict(MsArithmetic arithmetic, const MsCoefficients& c, const MsState& st) {
  const int32_t sum = st.sample1 * c[0] + st.sample2 * c[1];
  return arithmetic == MsArithmetic::kTruncate ? sum / 256 : sum >> 8;
}

int32_t NextDelta(int32_t delta, uint32_t code) {
  const int64_t next = (int64_t{kMsAdaptation[code]} * delta) >> 8;
  return static_cast<int32_t>(std::clamp<int64_t>(next, kMsMinDelta, kMaxDecoderDelta));
}

uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void Store16(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint16_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
}

// The pairs an encoder of `arithmetic` may choose.
size_t PairsFor(MsArithmetic arithmetic) { return arithmetic == MsArithmetic::kEither ? 3 : 7; }

MsArithmetic DecoderOf(MsArithmetic arithmetic) {
  return arithmetic == MsArithmetic::kTruncate ? MsArithmetic::kTruncate : MsArithmetic::kFloor;
}

// The signed codes worth trying for `x` from a prediction: the one nearest
// to (x - pred) / delta and its two neighbours, among those that keep the
// delta within the encoder's bound; when none does (a delta at the bound),
// the codes that shrink it. Returns how many it wrote.
int Candidates(int32_t x, int32_t pred, int32_t delta, uint32_t* codes) {
  // |x - pred| < 2^18 and the delta < 2^22: the quotient in 32 bits.
  const int32_t e = x - pred;
  const int64_t d = delta;
  const int32_t h = delta / 2;
  const int64_t q = std::clamp<int64_t>(e >= 0 ? (e + h) / delta : -((-e + h) / delta), -8, 7);
  int n = 0;
  for (int64_t k = std::max<int64_t>(q - 1, -8); k <= std::min<int64_t>(q + 1, 7); ++k) {
    const auto code = static_cast<uint32_t>(k) & 15u;
    if ((int64_t{kMsAdaptation[code]} * d) >> 8 <= kMaxEncoderDelta) codes[n++] = code;
  }
  if (n == 0) {
    for (int64_t k = std::clamp<int64_t>(q, -3, 3) - 1; k <= std::clamp<int64_t>(q, -3, 3) + 1; ++k)
      codes[n++] = static_cast<uint32_t>(std::clamp<int64_t>(k, -3, 3)) & 15u;
  }
  return n;
}

// The nearest code to `x` from `st` among the candidates; its squared error.
uint32_t NearestCode(MsArithmetic arithmetic, const MsCoefficients& c, const MsState& st, int32_t x,
                     int64_t* error) {
  const int32_t pred = Predict(arithmetic, c, st);
  uint32_t codes[3];
  const int n = Candidates(x, pred, st.delta, codes);
  uint32_t best = codes[0];
  int64_t bestError = -1;
  for (int i = 0; i < n; ++i) {
    const int64_t e = Clamp16(int64_t{pred} + int64_t{Signed(codes[i])} * st.delta) - int64_t{x};
    if (bestError < 0 || e * e < bestError) {
      best = codes[i];
      bestError = e * e;
    }
  }
  *error = bestError;
  return best;
}

// One block's start: the pair, the initial delta.
struct Start {
  uint32_t pair;
  int32_t delta;
  int64_t cost;
};

// Initial deltas tried for a block: a ladder of ratio ~1.4 from the floor.
constexpr std::array<int32_t, 20> kDeltaLadder = {16,   23,   32,   45,   64,   90,   128,
                                                  181,  256,  362,  512,  724,  1024, 1448,
                                                  2048, 2896, 4096, 5793, 8192, 11585};

// Greedy coding of x[2..end) from a start; returns the squared error, and
// the codes when `codes` is given.
int64_t GreedyRun(MsArithmetic arithmetic, const Start& s, const int32_t* x, size_t end,
                  uint8_t* codes) {
  const MsCoefficients& c = kMsStandardCoefficients[s.pair];
  MsState st{x[1], x[0], s.delta};
  int64_t cost = 0;
  for (size_t t = 2; t < end; ++t) {
    int64_t e = 0;
    const uint32_t code = NearestCode(arithmetic, c, st, x[t], &e);
    cost += e;
    if (codes) codes[t - 2] = static_cast<uint8_t>(code);
    MsApply(arithmetic, c, st, code);
  }
  return cost;
}

// Codes values [from, end) greedily from the state that the block's
// header and its codes before `from` leave.
void ContinueGreedy(MsArithmetic arithmetic, const Start& s, const int32_t* x, size_t from,
                    size_t end, uint8_t* codes) {
  const MsCoefficients& c = kMsStandardCoefficients[s.pair];
  MsState st{x[1], x[0], s.delta};
  for (size_t t = 2; t < from; ++t) MsApply(arithmetic, c, st, codes[t - 2]);
  for (size_t t = from; t < end; ++t) {
    int64_t e = 0;
    codes[t - 2] = static_cast<uint8_t>(NearestCode(arithmetic, c, st, x[t], &e));
    MsApply(arithmetic, c, st, codes[t - 2]);
  }
}

// Values over which the initial deltas are compared: the delta adapts
// within a few dozen values, so past them the start no longer tells.
constexpr size_t kDeltaTrial = 34;

// The starts worth searching from, best first: per pair, the ladder's
// deltas ranked by the greedy coder's error over the block's first values;
// the pairs ranked by the greedy coder's error over the whole block from
// their best delta. `perPair` deltas of each pair, interleaved by the pair's
// rank.
std::vector<Start> RankStarts(MsArithmetic target, const int32_t* x, size_t n, size_t perPair) {
  const MsArithmetic arithmetic = DecoderOf(target);
  const size_t pairs = PairsFor(target);
  std::vector<std::vector<Start>> byPair(pairs);
  std::vector<Start> best;
  for (uint32_t p = 0; p < pairs; ++p) {
    for (const int32_t d : kDeltaLadder) {
      Start s{p, d, 0};
      s.cost = GreedyRun(arithmetic, s, x, std::min(n, kDeltaTrial), nullptr);
      byPair[p].push_back(s);
    }
    std::stable_sort(byPair[p].begin(), byPair[p].end(),
                     [](const Start& a, const Start& b) { return a.cost < b.cost; });
    Start whole = byPair[p].front();
    whole.cost = n > kDeltaTrial ? GreedyRun(arithmetic, whole, x, n, nullptr) : whole.cost;
    best.push_back(whole);
  }
  std::stable_sort(best.begin(), best.end(),
                   [](const Start& a, const Start& b) { return a.cost < b.cost; });
  std::vector<Start> starts;
  for (size_t k = 0; k < perPair; ++k) {
    for (const Start& b : best) starts.push_back(byPair[b.pair][k]);
  }
  starts.front().cost = best.front().cost;
  return starts;
}

struct Path {
  int64_t cost;
  MsState st;
  uint32_t pair;
};

struct Candidate {
  int64_t cost;
  uint64_t key;  // the decoder state: the pair, both samples, the delta
  MsState st;
  uint32_t pair;
  uint16_t from;  // slot of the path it extends
  uint8_t code;
};

bool Before(const Candidate& a, const Candidate& b) {
  return a.cost != b.cost ? a.cost < b.cost
                          : (a.from != b.from ? a.from < b.from : a.code < b.code);
}

// Samples are 16 bits, a delta at most kMaxDecoderDelta (22 bits), a pair
// 3 bits: one word tells two states apart.
uint64_t StateKey(uint32_t pair, const MsState& st) {
  return uint64_t{pair} << 54 | uint64_t{static_cast<uint16_t>(st.sample1)} << 38 |
         uint64_t{static_cast<uint16_t>(st.sample2)} << 22 | static_cast<uint32_t>(st.delta);
}
static_assert(kMaxDecoderDelta < (1 << 22));

// The search over one channel's block: the kMsSearchPaths cheapest paths,
// no two in the same decoder state, each extended by the codes around the
// nearest one; the paths start from the best greedy starts. Returns the
// start and writes the codes for x[2..n).
Start SearchFrom(MsArithmetic arithmetic, const std::vector<Start>& starts, const int32_t* x,
                 size_t n, uint8_t* codes, int64_t* total) {
  *total = 0;
  std::vector<Path> paths;
  std::vector<Start> origin;
  for (const Start& s : starts) {
    if (paths.size() == kMsSearchPaths) break;
    paths.push_back({0, {x[1], x[0], s.delta}, s.pair});
    origin.push_back(s);
  }
  const size_t steps = n - 2;
  // Per value and slot: the slot it came from << 4 | the code.
  std::vector<uint16_t> back(steps * kMsSearchPaths);
  std::vector<Candidate> cand;
  cand.reserve(kMsSearchPaths * 3);
  std::vector<Path> next;
  // The candidates kept (their places in cand), cheapest first, and their
  // states.
  std::vector<uint16_t> kept;
  std::vector<uint64_t> keys;
  kept.reserve(kMsSearchPaths + 1);
  keys.reserve(kMsSearchPaths + 1);
  for (size_t t = 0; t < steps; ++t) {
    const int32_t value = x[t + 2];
    cand.clear();
    for (size_t i = 0; i < paths.size(); ++i) {
      const Path& p = paths[i];
      const MsCoefficients& c = kMsStandardCoefficients[p.pair];
      uint32_t codes[3];
      const int k = Candidates(value, Predict(arithmetic, c, p.st), p.st.delta, codes);
      for (int j = 0; j < k; ++j) {
        MsState st = p.st;
        const int64_t err = int64_t{MsApply(arithmetic, c, st, codes[j])} - value;
        cand.push_back({p.cost + err * err, StateKey(p.pair, st), st, p.pair,
                        static_cast<uint16_t>(i), static_cast<uint8_t>(codes[j])});
      }
    }
    // The cheapest, one per decoder state; ties go to the earlier candidate,
    // a total order, so the paths are those of sorting every candidate and
    // keeping the first of each state: kept in order as they come, a
    // candidate not before the last of a full list is out, and one whose
    // state is listed either loses to it or takes its place.
    next.clear();
    kept.clear();
    keys.clear();
    for (size_t c = 0; c < cand.size(); ++c) {
      const Candidate& k = cand[c];
      if (kept.size() == kMsSearchPaths && !Before(k, cand[kept.back()])) continue;
      size_t at = kept.size();
      while (at > 0 && Before(k, cand[kept[at - 1]])) --at;
      size_t same = keys.size();
      for (size_t i = keys.size(); i-- > 0;) same = keys[i] == k.key ? i : same;
      if (same < at) continue;  // listed cheaper
      if (same < keys.size()) {
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(same));
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(same));
      } else if (kept.size() == kMsSearchPaths) {
        kept.pop_back();
        keys.pop_back();
      }
      kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint16_t>(c));
      keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), k.key);
    }
    uint16_t* bp = &back[t * kMsSearchPaths];
    for (const uint16_t c : kept) {
      const Candidate& k = cand[c];
      bp[next.size()] = static_cast<uint16_t>((k.from << 4) | k.code);
      next.push_back({k.cost, k.st, k.pair});
    }
    // Costs stay small: the cheapest path is the zero.
    const int64_t floor = next.front().cost;
    for (Path& q : next) q.cost -= floor;
    *total += floor;
    paths.swap(next);
  }
  size_t slot = 0;  // the cheapest path
  for (size_t t = steps; t-- > 0;) {
    const uint16_t v = back[t * kMsSearchPaths + slot];
    codes[t] = static_cast<uint8_t>(v & 15);
    slot = v >> 4;
  }
  return origin[slot];
}

// Paths of different pairs part for good. The greedy coder's ranking of
// the pairs finds the best one for most blocks, and time spent on paths
// gains more than a search of each of the next pairs: on recorded speech,
// 22 paths on the first pair code within 0.1 dB of 16 paths on each of the
// best three, in about half the time (docs/formats.md).
constexpr size_t kMsDeltasPerPair = 4;

Start SearchBlock(MsArithmetic target, const int32_t* x, size_t n, uint8_t* codes) {
  const std::vector<Start> starts = RankStarts(target, x, n, kMsDeltasPerPair);
  if (n <= 2) return starts.front();
  const size_t pairs = PairsFor(target);
  std::vector<Start> own;
  for (size_t k = 0; k < kMsDeltasPerPair; ++k) own.push_back(starts[k * pairs]);
  int64_t cost = 0;
  return SearchFrom(DecoderOf(target), own, x, n, codes, &cost);
}

}  // namespace

int32_t MsApply(MsArithmetic arithmetic, const MsCoefficients& c, MsState& st, uint32_t code) {
  const int64_t y = int64_t{Predict(arithmetic, c, st)} + int64_t{Signed(code)} * st.delta;
  st.sample2 = st.sample1;
  st.sample1 = Clamp16(y);
  st.delta = NextDelta(st.delta, code);
  return st.sample1;
}

uint32_t MsAdpcmSamplesPerBlock(uint32_t blockAlign, uint32_t channels) {
  if ((channels != 1 && channels != 2) || blockAlign <= 7 * channels) return 0;
  return 2 + (blockAlign - 7 * channels) * 2 / channels;
}

uint32_t MsAdpcmBlockAlign(uint32_t samplesPerBlock, uint32_t channels) {
  if ((channels != 1 && channels != 2) || samplesPerBlock < 2) return 0;
  const uint64_t codes = uint64_t{samplesPerBlock - 2} * channels;
  if (codes % 2 || codes == 0) return 0;
  const uint64_t align = 7 * channels + codes / 2;
  return align > 0xFFFF ? 0 : static_cast<uint32_t>(align);
}

uint32_t MsAdpcmDefaultBlockAlign(uint32_t sampleRate, uint32_t channels) {
  uint32_t perChannel = 256;
  for (uint32_t r = sampleRate / 11025; r >= 2 && perChannel < 4096; r /= 2) perChannel *= 2;
  return perChannel * channels;
}

size_t MsAdpcmFramesIn(uint32_t channels, uint32_t blockAlign, size_t count) {
  const uint32_t spb = MsAdpcmSamplesPerBlock(blockAlign, channels);
  if (spb == 0) return 0;
  const size_t rest = count % blockAlign;
  size_t frames = count / blockAlign * spb;
  if (rest >= 7 * channels) frames += 2 + (rest - 7 * channels) * 2 / channels;
  return frames;
}

MsAdpcmEncoder::MsAdpcmEncoder(MsArithmetic arithmetic, MsEncoder encoder, uint32_t channels,
                               uint32_t blockAlign)
    : arithmetic_(arithmetic),
      encoder_(encoder),
      channels_(channels),
      blockAlign_(blockAlign),
      spb_(MsAdpcmSamplesPerBlock(blockAlign, channels)),
      x_(spb_) {
  for (auto& c : codes_) c.resize(spb_ >= 2 ? spb_ - 2 : 0);
  held_.reserve(size_t{spb_} * channels);
}

void MsAdpcmEncoder::Push(const int16_t* values, size_t count, std::vector<uint8_t>& out) {
  GatherBlocks(held_, size_t{spb_} * channels_, values, count, [&](const int16_t* block, size_t) {
    Block(block, spb_, out);
    return true;
  });
}

void MsAdpcmEncoder::Finish(std::vector<uint8_t>& out) {
  FinishBlocks(held_, channels_, [&](const int16_t* block, size_t size) {
    Block(block, static_cast<uint32_t>(size / channels_), out);
    return true;
  });
}

void MsAdpcmEncoder::Block(const int16_t* values, uint32_t heldFrames, std::vector<uint8_t>& out) {
  const size_t at = out.size();
  out.resize(at + blockAlign_, 0);
  uint8_t* block = out.data() + at;
  for (uint32_t c = 0; c < channels_; ++c) {
    for (uint32_t s = 0; s < spb_; ++s)
      x_[s] = values[size_t{std::min(s, heldFrames - 1)} * channels_ + c];
    // A short last block searches only the frames it holds and codes its
    // padding greedily from where the search ends: the padding is past the
    // fact chunk's count, and searching it would make a few frames in a
    // large block cost a whole block's search.
    const uint32_t searched = std::max<uint32_t>(std::min(heldFrames, spb_), 2);
    Start start{};
    if (encoder_ == MsEncoder::kSearch) {
      start = SearchBlock(arithmetic_, x_.data(), searched, codes_[c].data());
      if (searched < spb_)
        ContinueGreedy(DecoderOf(arithmetic_), start, x_.data(), searched, spb_, codes_[c].data());
    } else {
      start = RankStarts(arithmetic_, x_.data(), spb_, 1).front();
      GreedyRun(DecoderOf(arithmetic_), start, x_.data(), spb_, codes_[c].data());
    }
    block[c] = static_cast<uint8_t>(start.pair);
    Store16(block + channels_ + 2 * c, start.delta);
    Store16(block + 3 * channels_ + 2 * c, x_[1]);
    Store16(block + 5 * channels_ + 2 * c, x_[0]);
  }
  uint8_t* data = block + 7 * channels_;
  for (size_t i = 0; i < size_t{spb_ - 2} * channels_; ++i) {
    const uint8_t code = codes_[i % channels_][i / channels_];
    data[i / 2] = static_cast<uint8_t>(data[i / 2] | ((i & 1) ? code : code << 4));
  }
  frames_ += heldFrames;
}

size_t MsAdpcmEncode(MsArithmetic arithmetic, MsEncoder encoder, uint32_t channels,
                     uint32_t blockAlign, const int16_t* samples, size_t frames, uint8_t* out) {
  if (MsAdpcmSamplesPerBlock(blockAlign, channels) == 0) return 0;
  MsAdpcmEncoder coder(arithmetic, encoder, channels, blockAlign);
  std::vector<uint8_t> bytes;
  coder.Push(samples, frames * channels, bytes);
  coder.Finish(bytes);
  std::copy(bytes.begin(), bytes.end(), out);
  return bytes.size();
}

MsAdpcmDecoder::MsAdpcmDecoder(MsArithmetic arithmetic, const MsCoefficients* coefficients,
                               size_t coefficientCount, uint32_t channels, uint32_t blockAlign)
    : reader_(DecoderOf(arithmetic)),
      coefficients_(coefficients, coefficients + coefficientCount),
      channels_(channels),
      blockAlign_(blockAlign),
      spb_(MsAdpcmSamplesPerBlock(blockAlign, channels)) {}

MsAdpcmDecodeStatus MsAdpcmDecoder::Push(const uint8_t* bytes, size_t count,
                                         std::vector<int16_t>& out) {
  if (bad_) return MsAdpcmDecodeStatus::kBadPredictor;
  return GatherBlocks(held_, blockAlign_, bytes, count,
                      [&](const uint8_t* block, size_t size) {
                        return Block(block, size, out) == MsAdpcmDecodeStatus::kOk;
                      })
             ? MsAdpcmDecodeStatus::kOk
             : MsAdpcmDecodeStatus::kBadPredictor;
}

MsAdpcmDecodeStatus MsAdpcmDecoder::Finish(std::vector<int16_t>& out) {
  if (bad_) return MsAdpcmDecodeStatus::kBadPredictor;
  return FinishBlocks(held_, 7 * channels_,
                      [&](const uint8_t* block, size_t size) {
                        return Block(block, size, out) == MsAdpcmDecodeStatus::kOk;
                      })
             ? MsAdpcmDecodeStatus::kOk
             : MsAdpcmDecodeStatus::kBadPredictor;
}

MsAdpcmDecodeStatus MsAdpcmDecoder::Block(const uint8_t* block, size_t size,
                                          std::vector<int16_t>& out) {
  const uint32_t channels = channels_;
  MsState st[2];
  const MsCoefficients* pair[2] = {};
  for (uint32_t c = 0; c < channels; ++c) {
    if (block[c] >= coefficients_.size()) {
      bad_ = true;
      return MsAdpcmDecodeStatus::kBadPredictor;
    }
    pair[c] = &coefficients_[block[c]];
    st[c].delta = static_cast<int16_t>(Load16(block + channels + 2 * c));
    st[c].sample1 = static_cast<int16_t>(Load16(block + 3 * channels + 2 * c));
    st[c].sample2 = static_cast<int16_t>(Load16(block + 5 * channels + 2 * c));
  }
  const size_t codes = std::min<size_t>((size - 7 * channels) * 2, size_t{spb_ - 2} * channels);
  const size_t at = out.size();
  out.resize(at + (2 + codes / channels) * channels);
  int16_t* o = out.data() + at;
  for (uint32_t c = 0; c < channels; ++c) {
    o[c] = static_cast<int16_t>(st[c].sample2);
    o[channels + c] = static_cast<int16_t>(st[c].sample1);
  }
  const uint8_t* data = block + 7 * channels;
  for (size_t i = 0; i < codes / channels * channels; ++i) {
    const uint32_t code = (i & 1) ? data[i / 2] & 15u : data[i / 2] >> 4;
    const uint32_t c = static_cast<uint32_t>(i % channels);
    o[(2 + i / channels) * channels + c] =
        static_cast<int16_t>(MsApply(reader_, *pair[c], st[c], code));
  }
  return MsAdpcmDecodeStatus::kOk;
}

MsAdpcmDecodeStatus MsAdpcmDecode(MsArithmetic arithmetic, const MsCoefficients* coefficients,
                                  size_t coefficientCount, uint32_t channels, uint32_t blockAlign,
                                  const uint8_t* input, size_t count, int16_t* out,
                                  size_t* frames) {
  *frames = 0;
  if (MsAdpcmSamplesPerBlock(blockAlign, channels) == 0) return MsAdpcmDecodeStatus::kOk;
  MsAdpcmDecoder coder(arithmetic, coefficients, coefficientCount, channels, blockAlign);
  std::vector<int16_t> values;
  MsAdpcmDecodeStatus status = coder.Push(input, count, values);
  if (status == MsAdpcmDecodeStatus::kOk) status = coder.Finish(values);
  std::copy(values.begin(), values.end(), out);
  *frames = values.size() / channels;
  return status;
}

}  // namespace nuv::codecs
