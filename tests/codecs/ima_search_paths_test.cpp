// The IMA search's vector paths against its plain path, which is the
// definition: the same codes, end states and header indexes on every
// arithmetic, from a fixed state (raw streams, one path per index) and from
// any index (IMA WAV blocks, three), on signals that drive the lists to
// both ends of the step table, to the rails and past what 32-bit costs hold
// (where the plain step takes over a value), in blocks from one value up,
// and on recorded speech where it is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "nuv/codecs/ima.h"

namespace nuv::codecs {
namespace {

using adpcm::SearchPath;

struct Case {
  std::string name;
  uint32_t channels;
  std::vector<int16_t> pcm;  // interleaved
};

int16_t Clip(double v) {
  return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

std::vector<Case> Cases() {
  constexpr size_t kValues = 6000;
  constexpr double kTwoPi = 2 * 3.141592653589793;
  std::mt19937 rng(41);
  std::vector<Case> cases;
  auto add = [&](std::string name, uint32_t channels, auto value) {
    std::vector<int16_t> v(kValues);
    for (size_t i = 0; i < kValues; ++i) v[i] = value(i);
    cases.push_back({std::move(name), channels, std::move(v)});
  };
  std::normal_distribution<double> gauss(0.0, 1.0);
  double low = 0;
  add("speech-like", 1, [&](size_t i) {
    const double t = static_cast<double>(i) / 8000.0;
    const double syllable = std::sin(kTwoPi * 3.0 * t);
    low = 0.85 * low + 5000.0 * gauss(rng);
    return Clip(syllable > 0.2 ? 1.2 * syllable * low : 0.01 * low);
  });
  add("tone", 1, [&](size_t i) { return Clip(9000.0 * std::sin(kTwoPi * 440.0 * i / 8000.0)); });
  // Clipped at both rails for a third of each period.
  add("clipped tone", 1,
      [&](size_t i) { return Clip(60000.0 * std::sin(kTwoPi * 97.0 * i / 8000.0)); });
  add("silence", 1, [](size_t) { return int16_t{0}; });
  add("faint hiss", 1, [&](size_t) { return static_cast<int16_t>(int(rng() % 5) - 2); });
  add("full-scale noise", 1, [&](size_t) { return static_cast<int16_t>(rng()); });
  // Rail to rail every value or held a while: errors past 32767.
  add("rail jumps", 1,
      [&](size_t i) { return (i / (1 + i / 1000)) % 2 ? int16_t{-32768} : int16_t{32767}; });
  add("near the top rail", 1,
      [&](size_t) { return static_cast<int16_t>(32767 - int(rng() % 300)); });
  // Silence, hiss, then a loud onset: the lists climb from index 0 to 88.
  add("onset", 1, [&](size_t i) {
    if (i < 2000) return int16_t{0};
    if (i < 3000) return static_cast<int16_t>(int(rng() % 7) - 3);
    return static_cast<int16_t>(int(rng() % 60001) - 30000);
  });
  // Left a tone, right noise at the rails.
  add("stereo", 2, [&](size_t i) {
    return i % 2 ? static_cast<int16_t>(rng() % 2 ? 32767 : -32768)
                 : Clip(12000.0 * std::sin(kTwoPi * 300.0 * static_cast<double>(i / 2) / 8000.0));
  });
  return cases;
}

struct Coded {
  std::vector<uint8_t> codes;
  std::vector<int32_t> states;  // per call: predictor, index and header index
};

// The channels of `pcm` in calls of `block` values each, as the encoders
// make them: a raw stream goes on from the state the last call left, a
// block starts from its first value, stored exactly, and the index the
// last block ended at, which the search may replace.
Coded Code(SearchPath path, ImaArithmetic arithmetic, ImaStart start, const Case& c, size_t block,
           ImaState first = {}) {
  Coded r;
  const size_t frames = c.pcm.size() / c.channels;
  for (uint32_t ch = 0; ch < c.channels; ++ch) {
    std::vector<int32_t> x(frames);
    for (size_t i = 0; i < frames; ++i) x[i] = c.pcm[i * c.channels + ch];
    ImaState st = first;
    for (size_t at = 0; at < frames; at += block) {
      const size_t n = std::min(block, frames - at);
      if (start == ImaStart::kAnyIndex) st.predictor = x[at];
      std::vector<uint8_t> codes(n);
      int32_t index = -1;
      ImaSearchCodes(arithmetic, start, st, x.data() + at, n, codes.data(), &index, path);
      r.codes.insert(r.codes.end(), codes.begin(), codes.end());
      r.states.insert(r.states.end(), {st.predictor, st.index, index});
    }
  }
  return r;
}

::testing::AssertionResult Same(const Coded& want, const Coded& got) {
  const auto at = std::mismatch(want.codes.begin(), want.codes.end(), got.codes.begin());
  if (at.first != want.codes.end())
    return ::testing::AssertionFailure() << "codes part at " << (at.first - want.codes.begin());
  const auto st = std::mismatch(want.states.begin(), want.states.end(), got.states.begin());
  if (st.first != want.states.end()) {
    return ::testing::AssertionFailure()
           << "call " << (st.first - want.states.begin()) / 3 << " ends elsewhere";
  }
  return ::testing::AssertionSuccess();
}

constexpr SearchPath kVectorPaths[] = {SearchPath::kSse2, SearchPath::kAvx2, SearchPath::kSimd128};
constexpr ImaArithmetic kArithmetics[] = {ImaArithmetic::kProduct, ImaArithmetic::kShiftAdd,
                                          ImaArithmetic::kEither};

// Every vector path this processor runs against the plain one on `c`; a
// raw stream also from states at the rails and the ends of the table.
void ExpectEveryPathPlain(const Case& c, std::initializer_list<size_t> blocks) {
  const ImaState firsts[] = {{0, 0}, {32767, 88}, {-32768, 88}, {-20000, 1}};
  for (const ImaArithmetic a : kArithmetics) {
    for (const ImaStart start : {ImaStart::kFixed, ImaStart::kAnyIndex}) {
      for (const size_t block : blocks) {
        for (const ImaState first : firsts) {
          if (start == ImaStart::kAnyIndex && first.index != 0) continue;
          const Coded want = Code(SearchPath::kScalar, a, start, c, block, first);
          for (const SearchPath path : kVectorPaths) {
            if (!adpcm::SearchPathAvailable(path)) continue;
            ASSERT_TRUE(Same(want, Code(path, a, start, c, block, first)))
                << c.name << ": path " << static_cast<int>(path) << ", arithmetic "
                << static_cast<int>(a) << ", start " << static_cast<int>(start) << " from "
                << first.predictor << "/" << first.index << ", block " << block;
          }
        }
      }
    }
  }
}

TEST(ImaSearchPaths, EveryVectorPathGivesThePlainPathsCodes) {
  // 1 and 7: calls too short to leave the first vectors; 504 and 1017: the
  // values of a 256- and 512-byte mono block; 6000: a whole case at once.
  for (const Case& c : Cases()) ExpectEveryPathPlain(c, {1, 7, 504, 1017, 6000});
}

// The French prompts of Asterisk's sounds, one after another as one
// recording.
std::vector<int16_t> Prompts(size_t most) {
  const std::filesystem::path dir = "/usr/share/asterisk/sounds/fr";
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".wav") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<int16_t> pcm;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
      return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
             uint32_t{b[at + 3]} << 24;
    };
    // 16-bit mono PCM only: the data chunk's values.
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) continue;
    bool pcm16 = false;
    for (size_t at = 12; at + 8 <= b.size();) {
      const uint32_t size = u32(at + 4);
      if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 24 <= b.size()) {
        pcm16 = (b[at + 8] | b[at + 9] << 8) == 1 && (b[at + 10] | b[at + 11] << 8) == 1 &&
                (b[at + 22] | b[at + 23] << 8) == 16;
      }
      if (std::memcmp(&b[at], "data", 4) == 0 && pcm16) {
        for (size_t i = at + 8; i + 1 < b.size() && i + 1 < at + 8 + size; i += 2) {
          pcm.push_back(static_cast<int16_t>(static_cast<uint16_t>(b[i] | b[i + 1] << 8)));
        }
        break;
      }
      at += 8 + size + (size & 1);
    }
    if (pcm.size() >= most) break;
  }
  pcm.resize(std::min(pcm.size(), most));
  return pcm;
}

TEST(ImaSearchPaths, EveryVectorPathGivesThePlainPathsCodesOnRecordedSpeech) {
  const std::vector<int16_t> pcm = Prompts(60000);
  if (pcm.empty()) GTEST_SKIP() << "no prompts in /usr/share/asterisk/sounds/fr";
  ExpectEveryPathPlain({"prompts", 1, pcm}, {504, 4096});
}

}  // namespace
}  // namespace nuv::codecs
