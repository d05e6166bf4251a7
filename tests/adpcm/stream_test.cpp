// The streaming coders of the codec core: input cut anywhere gives the
// bytes of one push, delay 0 gives the codec entry's bytes, a delay longer
// than the stream is one search over all of it, every path gives the
// scalar bytes, and the decoder follows what the encoder meant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "nuv/adpcm/core.h"
#include "nuv/adpcm/stream.h"
#include "signals.h"
#include "test_signal.h"

namespace nuv::adpcm {
namespace {

using test::kAllModes;

const CodeFormat& Mode(int32_t m) { return *FindMode(m); }

// The stream's bytes with the values pushed in chunks of the sizes `rng`
// draws up to `most` (0: one push).
std::vector<uint8_t> Stream(const CodeFormat& format, uint32_t channels, size_t delay,
                            const std::vector<int16_t>& pcm, std::mt19937* rng = nullptr,
                            size_t most = 0, const SearchParams& params = {}) {
  StreamEncoder enc(format, channels, delay, params);
  std::vector<uint8_t> out;
  for (size_t i = 0; i < pcm.size();) {
    const size_t n = rng ? std::min(pcm.size() - i, 1 + (*rng)() % most) : pcm.size();
    enc.Push(pcm.data() + i, n, out);
    i += n;
  }
  enc.Finish(out);
  return out;
}

// What the codec entry writes for the same values: EncodeBlock per 64.
std::vector<uint8_t> EntryBytes(const CodeFormat& format, uint32_t channels,
                                const std::vector<int16_t>& pcm, const SearchParams& params = {}) {
  EncoderState st;
  std::vector<uint8_t> out(pcm.size() + 8);
  size_t n = 0;
  for (size_t i = 0; i < pcm.size(); i += 64)
    n += EncodeBlock(format, channels, st, pcm.data() + i, std::min<size_t>(64, pcm.size() - i),
                     out.data() + n, EncoderKind::kSearch, params);
  out.resize(n);
  return out;
}

std::vector<int16_t> Decoded(const CodeFormat& format, uint32_t channels,
                             const std::vector<uint8_t>& bytes) {
  StreamDecoder dec(format, channels);
  std::vector<int16_t> out;
  dec.Push(bytes.data(), bytes.size(), out);
  return out;
}

// Signals that take every path of the search: program material, full-scale
// noise, a rail square, and silence to a loud onset.
std::vector<std::vector<int16_t>> Signals(size_t n) {
  std::mt19937 rng(7);
  std::vector<std::vector<int16_t>> s;
  s.push_back(test::Program(n, 1, 3));
  std::vector<int16_t> noise(n), square(n), onset(n, 0);
  for (auto& v : noise) v = static_cast<int16_t>(rng());
  for (size_t i = 0; i < n; ++i) square[i] = (i / 37) % 2 ? 32767 : -32768;
  for (size_t i = n / 3; i < n; ++i)
    onset[i] = static_cast<int16_t>(i < n / 2 ? int(rng() % 7) - 3 : int(rng() % 40001) - 20000);
  s.push_back(noise);
  s.push_back(square);
  s.push_back(onset);
  // The bench's generated speech and music, whose paths part for longer.
  for (const auto& g : {bench::SpeechLike(8000, 1, 1.0 + double(n) / 8000),
                        bench::MusicLike(8000, 1, 1.0 + double(n) / 8000)})
    s.emplace_back(g.samples.begin(), g.samples.begin() + static_cast<ptrdiff_t>(n));
  return s;
}

TEST(AdpcmStream, DelayZeroGivesTheEntryBytesHoweverCut) {
  std::mt19937 rng(5);
  for (int32_t mode : kAllModes) {
    for (uint32_t channels : {1u, 2u}) {
      // An odd count: the last block is short and, in stereo, ends inside a frame.
      const auto pcm = test::Program(1601, channels, 11);
      const std::vector<int16_t> odd(pcm.begin(), pcm.end() - 1);
      for (const auto* x : {&pcm, &odd}) {
        const auto want = EntryBytes(Mode(mode), channels, *x);
        EXPECT_EQ(Stream(Mode(mode), channels, 0, *x), want) << mode << " " << channels;
        EXPECT_EQ(Stream(Mode(mode), channels, 0, *x, &rng, 150), want) << mode << " " << channels;
      }
    }
  }
}

TEST(AdpcmStream, AnyCutGivesTheBytesOfOnePush) {
  std::mt19937 rng(9);
  for (int32_t mode : kAllModes) {
    for (uint32_t channels : {1u, 2u}) {
      const auto pcm = test::Program(3001, channels, 13);
      for (size_t delay : {1u, 64u, 100u, 256u, 1024u}) {
        const auto whole = Stream(Mode(mode), channels, delay, pcm);
        ASSERT_EQ(whole.size(), (pcm.size() * Mode(mode).bits + 7) / 8);
        for (size_t most : {1u, 7u, 300u, 5000u}) {
          EXPECT_EQ(Stream(Mode(mode), channels, delay, pcm, &rng, most), whole)
              << "mode " << mode << " channels " << channels << " delay " << delay << " chunks "
              << most;
        }
      }
    }
  }
}

TEST(AdpcmStream, ADelayPastTheStreamIsOneSearchOverAllOfIt) {
  for (int32_t mode : kAllModes) {
    for (uint32_t channels : {1u, 2u}) {
      const auto pcm = test::Program(1500, channels, 17);
      // EncodeBlock over the whole count: one search per channel, its
      // horizon the whole stream, with the paths per index the delayed
      // search keeps.
      const SearchParams params = DelayedSearchParams(Mode(mode));
      std::vector<uint8_t> want(pcm.size() + 8);
      EncoderState st;
      want.resize(EncodeBlock(Mode(mode), channels, st, pcm.data(), pcm.size(), want.data(),
                              EncoderKind::kSearch, params));
      std::mt19937 rng(mode);
      EXPECT_EQ(Stream(Mode(mode), channels, 4096, pcm, &rng, 200), want)
          << mode << " " << channels;
    }
  }
}

TEST(AdpcmStream, EveryPathGivesTheScalarBytesAtEveryDelay) {
  int compared = 0;
  const auto signals = Signals(2500);
  for (SearchPath path : {SearchPath::kSse2, SearchPath::kAvx2}) {
    if (!SearchPathAvailable(path)) continue;
    for (int32_t mode : kAllModes) {
      for (size_t delay : {64u, 256u, 1024u}) {
        for (size_t sig = 0; sig < signals.size(); ++sig) {
          SearchParams scalar, wide;
          scalar.path = SearchPath::kScalar;
          wide.path = path;
          ASSERT_EQ(Stream(Mode(mode), 1, delay, signals[sig], nullptr, 0, scalar),
                    Stream(Mode(mode), 1, delay, signals[sig], nullptr, 0, wide))
              << "path " << static_cast<int>(path) << " mode " << mode << " delay " << delay
              << " signal " << sig;
          ++compared;
        }
      }
    }
  }
  if (compared == 0) GTEST_SKIP() << "no vector path on this processor";
}

// The decoder must land where the search meant: a search that kept states
// not descending from what it committed would steer the decoder astray,
// which shows as an error far above the committed search's.
TEST(AdpcmStream, LongerDelaysCodeAtLeastAsWellAsTheEntry) {
  for (int32_t mode : kAllModes) {
    const auto pcm = test::Program(20000, 1, 23);
    const double entry =
        test::SnrDb(pcm, Decoded(Mode(mode), 1, EntryBytes(Mode(mode), 1, pcm)).data(), pcm.size());
    for (size_t delay : {64u, 1024u}) {
      const auto bytes = Stream(Mode(mode), 1, delay, pcm);
      const double snr = test::SnrDb(pcm, Decoded(Mode(mode), 1, bytes).data(), pcm.size());
      EXPECT_GT(snr, entry - 0.05) << "mode " << mode << " delay " << delay;
    }
  }
}

TEST(AdpcmStream, MemoryIsBoundedByTheDelayNotTheStream) {
  const auto pcm = test::Program(40000, 2, 29);
  for (size_t delay : {0u, 256u, 4096u}) {
    StreamEncoder enc(Mode(0), 2, delay);
    std::vector<uint8_t> out;
    // Past the first commits every queue has the room it keeps.
    enc.Push(pcm.data(), 16000, out);
    const size_t early = enc.HeldBytes();
    for (size_t i = 16000; i < pcm.size(); i += 8000) {
      enc.Push(pcm.data() + i, 8000, out);
      out.clear();
    }
    EXPECT_EQ(enc.HeldBytes(), early) << delay;
    if (delay > 0) {
      // Rows for the delay and a quarter of it per channel, whatever the length.
      EXPECT_LT(early, 2 * 2 * (delay + std::max<size_t>(64, delay / 4)) * 2 * 145 * 2 + 65536)
          << delay;
    }
  }
}

TEST(AdpcmStream, TheDecoderCutAnywhereGivesTheWholeDecode) {
  std::mt19937 rng(31);
  for (int32_t mode : kAllModes) {
    for (uint32_t channels : {1u, 2u}) {
      const auto bytes = Stream(Mode(mode), channels, 256, test::Program(999, channels, 37));
      const auto whole = Decoded(Mode(mode), channels, bytes);
      StreamDecoder dec(Mode(mode), channels);
      std::vector<int16_t> cut;
      for (size_t i = 0; i < bytes.size();) {
        const size_t n = std::min(bytes.size() - i, size_t{1} + rng() % 9);
        dec.Push(bytes.data() + i, n, cut);
        i += n;
      }
      EXPECT_EQ(cut, whole) << mode << " " << channels;
    }
  }
}

}  // namespace
}  // namespace nuv::adpcm

namespace nuv::adpcm {
namespace {

// Where the search says its path ends must be where the decoder of its
// codes ends, at every length: a search that went on from states that do
// not descend from its committed codes would end elsewhere.
TEST(AdpcmStream, TheDecoderEndsWhereTheDelayedSearchSaysItsPathEnds) {
  const auto signals = Signals(6000);
  int mismatches = 0;
  for (int32_t mode : kAllModes) {
    for (size_t sig = 0; sig < signals.size(); ++sig) {
      for (size_t delay : {1u, 64u, 200u}) {
        for (size_t n : {700u, 2100u, 6000u}) {
          std::vector<int32_t> x(signals[sig].begin(), signals[sig].begin() + n);
          DelayedSearch search(Mode(mode), ChannelState{}, delay);
          std::vector<uint8_t> codes;
          search.Push(x.data(), x.size(), codes);
          const ChannelState said = search.Finish(codes);
          ASSERT_EQ(codes.size(), n);
          ChannelState st;
          for (uint8_t c : codes) ApplyCode(Mode(mode), st, c);
          if (st.predictor != said.predictor || st.index != said.index) ++mismatches;
          EXPECT_EQ(st.predictor, said.predictor)
              << "mode " << mode << " signal " << sig << " delay " << delay << " n " << n;
          EXPECT_EQ(st.index, said.index);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace nuv::adpcm
