// The search kernel against the search in doubles it replaced: every path
// (AVX2, SSE2, plain) must give that search's codes and end state, on
// signals that keep the 32-bit costs small (speech, music, silence) and on
// those whose costs pass them, which the 64-bit step must take over (full-
// scale noise and rail-to-rail squares), pruned and unpruned, at the host's
// block of 64 values and a longer horizon.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "nuv/adpcm/core.h"
#include "reference_search.h"
#include "signals.h"
#include "test_signal.h"

namespace nuv::adpcm {
namespace {

struct Case {
  std::string name;
  std::vector<int16_t> pcm;  // mono
};

// One channel of a bench signal, cut to `values`.
std::vector<int16_t> Channel(const bench::Signal& s, size_t values) {
  std::vector<int16_t> v;
  for (size_t i = 0; i < s.samples.size() && v.size() < values; i += s.channels) {
    v.push_back(s.samples[i]);
  }
  return v;
}

std::vector<Case> Cases() {
  constexpr size_t kValues = 2880;
  std::mt19937 rng(23);
  std::vector<Case> cases;
  cases.push_back({"speech", Channel(bench::SpeechLike(8000, 1, 1), kValues)});
  cases.push_back({"music", Channel(bench::MusicLike(44100, 2, 1), kValues)});
  cases.push_back({"transients", Channel(bench::Transients(22050, 2, 1), kValues)});
  cases.push_back({"silence", Channel(bench::Silence(8000, 1, 1), kValues)});
  cases.push_back({"program", test::Program(kValues, 1, 7)});
  std::vector<int16_t> random(kValues);
  std::normal_distribution<double> gauss(0, 3000);
  for (auto& v : random) v = static_cast<int16_t>(std::clamp(gauss(rng), -32768.0, 32767.0));
  cases.push_back({"random", random});
  // Digital silence, a faint hiss, then a loud onset: where the cap decides.
  std::vector<int16_t> onset(kValues, 0);
  for (size_t i = 900; i < 1800; ++i) onset[i] = static_cast<int16_t>(int(rng() % 7) - 3);
  for (size_t i = 1800; i < kValues; ++i) {
    onset[i] = static_cast<int16_t>(int(rng() % 40001) - 20000);
  }
  cases.push_back({"silence to onset", onset});
  std::vector<int16_t> noise(kValues);
  for (auto& v : noise) v = static_cast<int16_t>(rng());
  cases.push_back({"full-scale noise", noise});
  std::vector<int16_t> rails(kValues);
  for (size_t i = 0; i < kValues; ++i) rails[i] = (i / 5) % 2 ? int16_t{-32768} : int16_t{32767};
  cases.push_back({"rail square", rails});
  return cases;
}

struct Coded {
  std::vector<uint8_t> codes;
  std::vector<ChannelState> ends;  // the state after every call
};

template <typename Search>
Coded Code(Search search, const CodeFormat& format, const std::vector<int16_t>& pcm, size_t block,
           const SearchParams& params) {
  Coded r;
  r.codes.resize(pcm.size());
  ChannelState st;
  for (size_t i = 0; i < pcm.size(); i += block) {
    const size_t n = std::min(block, pcm.size() - i);
    std::vector<int32_t> x(pcm.begin() + static_cast<std::ptrdiff_t>(i),
                           pcm.begin() + static_cast<std::ptrdiff_t>(i + n));
    search(format, st, x.data(), n, r.codes.data() + i, params);
    r.ends.push_back(st);
  }
  return r;
}

// The same codes and the same state after every call, or where they part.
::testing::AssertionResult SameCoding(const Coded& want, const Coded& got) {
  const auto where = std::mismatch(want.codes.begin(), want.codes.end(), got.codes.begin());
  if (where.first != want.codes.end()) {
    return ::testing::AssertionFailure()
           << "first difference at " << (where.first - want.codes.begin());
  }
  for (size_t k = 0; k < want.ends.size(); ++k) {
    if (want.ends[k].predictor != got.ends[k].predictor ||
        want.ends[k].index != got.ends[k].index) {
      return ::testing::AssertionFailure()
             << "state after call " << k << ": predictor " << got.ends[k].predictor << ", index "
             << got.ends[k].index << "; wanted " << want.ends[k].predictor << ", "
             << want.ends[k].index;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(AdpcmKernel, EveryPathGivesTheReferenceCodes) {
  const auto cases = Cases();
  const SearchPath paths[] = {SearchPath::kScalar, SearchPath::kSse2, SearchPath::kAvx2};
  for (double prune : {kModePrune, std::numeric_limits<double>::infinity()}) {
    for (size_t block : {64u, 480u}) {
      for (int32_t mode : test::kAllModes) {
        const CodeFormat& format = *FindMode(mode);
        for (const Case& c : cases) {
          SearchParams params;
          params.prune = prune;
          params.paths = 1;  // the reference keeps one path per index
          const Coded want = Code(reference::SearchCodes, format, c.pcm, block, params);
          for (SearchPath path : paths) {
            if (!SearchPathAvailable(path)) continue;
            params.path = path;
            ASSERT_TRUE(SameCoding(want, Code(SearchCodes, format, c.pcm, block, params)))
                << c.name << ": mode " << mode << " path " << static_cast<int>(path) << " prune "
                << prune << " block " << block;
          }
        }
      }
    }
  }
}

// With several paths per index the plain path is the definition: every
// vector path must give its codes and end states, two and three ranks of
// paths alike (each has a closed form of its own), and with the delayed
// search's nearer rivals of the first path.
TEST(AdpcmKernel, EveryPathKeepsThePlainPathsPerIndex) {
  const auto cases = Cases();
  const std::pair<int32_t, int32_t> lists[] = {
      {2, 0}, {3, 0}, {3, kDelayedFirstPathDistance}};  // paths, first distance
  for (const auto& [pathsPerIndex, distance] : lists) {
    for (double prune : {kModePrune, std::numeric_limits<double>::infinity()}) {
      for (size_t block : {64u, 480u}) {
        for (int32_t mode : {0, 5, 13}) {
          const CodeFormat& format = *FindMode(mode);
          for (const Case& c : cases) {
            SearchParams params;
            params.prune = prune;
            params.paths = pathsPerIndex;
            params.firstPathDistance = distance;
            params.path = SearchPath::kScalar;
            const Coded want = Code(SearchCodes, format, c.pcm, block, params);
            for (SearchPath path : {SearchPath::kSse2, SearchPath::kAvx2}) {
              if (!SearchPathAvailable(path)) continue;
              params.path = path;
              ASSERT_TRUE(SameCoding(want, Code(SearchCodes, format, c.pcm, block, params)))
                  << c.name << ": mode " << mode << " paths " << pathsPerIndex << " distance "
                  << distance << " path " << static_cast<int>(path) << " prune " << prune
                  << " block " << block;
            }
          }
        }
      }
    }
  }
}

// The cheapest cost of a call as the search models it (one path per step
// index, the cheapest), found by trying every code from every state.
int64_t ExhaustiveCost(const CodeFormat& format, const ChannelState& start, const int32_t* x,
                       size_t n) {
  constexpr int64_t kDead = std::numeric_limits<int64_t>::max();
  std::vector<int64_t> cost(kMaxIndex + 1, kDead), next(kMaxIndex + 1);
  std::vector<int32_t> pred(kMaxIndex + 1), nextPred(kMaxIndex + 1);
  cost[static_cast<size_t>(start.index)] = 0;
  pred[static_cast<size_t>(start.index)] = start.predictor;
  for (size_t i = 0; i < n; ++i) {
    std::fill(next.begin(), next.end(), kDead);
    for (int32_t index = 0; index <= kMaxIndex; ++index) {
      if (cost[static_cast<size_t>(index)] == kDead) continue;
      for (uint32_t code = 0; code < 2 * format.Magnitudes(); ++code) {
        ChannelState st{pred[static_cast<size_t>(index)], index};
        const int64_t e = ApplyCode(format, st, code) - x[i];
        const int64_t c = cost[static_cast<size_t>(index)] + e * e;
        if (c < next[static_cast<size_t>(st.index)]) {
          next[static_cast<size_t>(st.index)] = c;
          nextPred[static_cast<size_t>(st.index)] = st.predictor;
        }
      }
    }
    cost.swap(next);
    pred.swap(nextPred);
  }
  return *std::min_element(cost.begin(), cost.end());
}

// The tuning tool searches tables no mode ships through the reference
// search, which must then build the candidate's own groups: not those of
// the shipped mode with the same number, nor those of the last candidate
// searched. Unpruned, its codes must cost exactly what trying every code
// from every state costs, call after call, with formats taken in turn.
TEST(AdpcmKernel, ReferenceSearchesFormatsNoModeShips) {
  const CodeFormat formats[] = {
      // Mode 1's table under its own number but another shift.
      {1, 5, 5, {-1, -1, -1, -1, -1, -1, -1, 1, 2, 3, 5, 6, 7, 8, 9, 16}},
      {100, 3, 2, {-1, 1, 3, 6}},
      {100, 5, 6, {-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 2, 4, 6, 8, 10, 16}},
  };
  const std::vector<int16_t> pcm = test::Program(640, 1, 11);
  SearchParams unpruned;
  unpruned.prune = std::numeric_limits<double>::infinity();
  unpruned.cap = std::numeric_limits<double>::infinity();
  std::vector<ChannelState> states(std::size(formats));
  for (size_t at = 0; at < pcm.size(); at += 64) {
    const std::vector<int32_t> x(pcm.begin() + static_cast<std::ptrdiff_t>(at),
                                 pcm.begin() + static_cast<std::ptrdiff_t>(at + 64));
    for (size_t f = 0; f < std::size(formats); ++f) {
      const CodeFormat& format = formats[f];
      ChannelState st = states[f];
      const int64_t want = ExhaustiveCost(format, st, x.data(), x.size());
      std::vector<uint8_t> codes(x.size());
      reference::SearchCodes(format, st, x.data(), x.size(), codes.data(), unpruned);
      ChannelState replay = states[f];
      int64_t got = 0;
      for (size_t i = 0; i < x.size(); ++i) {
        const int64_t e = ApplyCode(format, replay, codes[i]) - x[i];
        got += e * e;
      }
      ASSERT_EQ(got, want) << "format " << f << " call at " << at;
      ASSERT_EQ(replay.index, st.index);
      ASSERT_EQ(replay.predictor, st.predictor);
      states[f] = st;
    }
  }
}

}  // namespace
}  // namespace nuv::adpcm
