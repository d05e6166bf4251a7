// The codec core: its arithmetic, the encoders' choices, packing and the
// behaviour at the rails, tested without the shared libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "nuv/adpcm/core.h"
#include "test_signal.h"

namespace nuv::adpcm {
namespace {

using test::kAllModes;

const CodeFormat& Mode(int32_t m) {
  const CodeFormat* s = FindMode(m);
  EXPECT_NE(s, nullptr) << m;
  return *s;
}

std::vector<uint8_t> Encode(const CodeFormat& format, uint32_t channels,
                            const std::vector<int16_t>& pcm, EncoderKind kind,
                            EncoderState* finalState = nullptr, size_t block = 64,
                            const SearchParams& params = {}) {
  EncoderState st;
  std::vector<uint8_t> out(pcm.size() + 8);
  size_t n = 0;
  for (size_t i = 0; i < pcm.size(); i += block) {
    n += EncodeBlock(format, channels, st, pcm.data() + i, std::min(block, pcm.size() - i),
                     out.data() + n, kind, params);
  }
  out.resize(n);
  if (finalState) *finalState = st;
  return out;
}

std::vector<int16_t> Decode(const CodeFormat& format, uint32_t channels,
                            const std::vector<uint8_t>& bytes, DecoderState* finalState = nullptr,
                            SearchPath path = SearchPath::kAuto) {
  DecoderState st;
  std::vector<int16_t> out(bytes.size() * 4);
  out.resize(DecodeBytes(format, channels, st, bytes.data(), bytes.size(), out.data(), path));
  if (finalState) *finalState = st;
  return out;
}

TEST(AdpcmCore, ModeTableCoversExactlyTheEntryModes) {
  const uint32_t widths[] = {4, 5, 6, 7, 8, 4, 2};
  for (size_t i = 0; i < std::size(kAllModes); ++i) {
    const CodeFormat* s = FindMode(kAllModes[i]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->bits, widths[i]);
  }
  for (int32_t bad : {-1, 6, 7, 12, 14, 255}) EXPECT_EQ(FindMode(bad), nullptr);
}

// Worked by hand from the step table: 0x7 at step 7 gives (15*7)>>3 = 13,
// where the bit-summing IMA decoder of some tools would give 11.
TEST(AdpcmCore, ModeZeroDecodesHighNibbleFirstWithTheProductRule) {
  const std::vector<uint8_t> bytes = {0x70, 0x8F};
  EXPECT_EQ(Decode(Mode(0), 1, bytes), (std::vector<int16_t>{13, 15, 14, -10}));
}

// The bit stream exactly as docs/codec.md states it, read by a second, plain
// decoder with its own copy of the documented tables: the library's decoder
// must give the same samples for any bytes, in every mode, mono and stereo.
TEST(AdpcmCore, DecodingFollowsTheDocumentedBitStream) {
  struct Documented {
    int32_t mode;
    uint32_t bits, shift;
    std::vector<int> index;
  };
  auto runs = [](std::initializer_list<std::pair<int, int>> r) {
    std::vector<int> v;
    for (auto [value, times] : r) v.insert(v.end(), static_cast<size_t>(times), value);
    return v;
  };
  const Documented modes[] = {
      {0, 4, 3, {-1, -1, -1, -1, 2, 4, 6, 8}},
      {5, 4, 3, {-1, -1, -1, 0, 2, 4, 6, 8}},
      {1, 5, 4, {-1, -1, -1, -1, -1, -1, -1, 1, 2, 3, 5, 6, 7, 8, 9, 16}},
      {2, 6, 5,
       runs({{-1, 9},
             {0, 1},
             {1, 1},
             {2, 1},
             {3, 1},
             {4, 2},
             {5, 1},
             {6, 2},
             {7, 2},
             {8, 2},
             {9, 2},
             {10, 2},
             {11, 3},
             {12, 1},
             {24, 2}})},
      {3, 7, 6,
       runs({{-1, 15},
             {0, 2},
             {1, 1},
             {2, 2},
             {3, 2},
             {4, 3},
             {5, 2},
             {6, 3},
             {7, 3},
             {8, 3},
             {9, 4},
             {10, 4},
             {11, 4},
             {12, 5},
             {13, 5},
             {14, 4},
             {32, 2}})},
      {4, 8, 6,
       runs({{-1, 27},
             {0, 3},
             {1, 3},
             {2, 4},
             {3, 3},
             {4, 4},
             {5, 5},
             {6, 5},
             {7, 5},
             {8, 6},
             {9, 6},
             {10, 7},
             {11, 8},
             {12, 9},
             {13, 9},
             {14, 11},
             {15, 11},
             {32, 2}})},
      {13, 2, 3, {-1, 2}},
  };
  std::mt19937 rng(23);
  std::vector<uint8_t> bytes(1500);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  // Stretches of repeated bytes drive the step to both ends of its table and
  // the predictor into both rails.
  std::fill(bytes.begin() + 200, bytes.begin() + 400, uint8_t{0x77});
  std::fill(bytes.begin() + 600, bytes.begin() + 800, uint8_t{0xFF});
  std::fill(bytes.begin() + 900, bytes.begin() + 1100, uint8_t{0x00});
  for (const Documented& d : modes) {
    ASSERT_EQ(d.index.size(), size_t{1} << (d.bits - 1)) << "mode " << d.mode;
    for (uint32_t channels : {1u, 2u}) {
      std::vector<int16_t> expected;
      int32_t predictor[2] = {0, 0}, index[2] = {0, 0};
      uint64_t acc = 0;
      uint32_t have = 0;
      for (uint8_t b : bytes) {
        acc = (acc << 8) | b;
        have += 8;
        while (have >= d.bits) {
          have -= d.bits;
          const auto code = static_cast<uint32_t>(acc >> have) & ((1u << d.bits) - 1);
          const size_t c = expected.size() % channels;
          const uint32_t m = code & ((1u << (d.bits - 1)) - 1);
          const int32_t diff =
              ((2 * static_cast<int32_t>(m) + 1) * kStepTable[static_cast<size_t>(index[c])]) >>
              d.shift;
          predictor[c] += (code >> (d.bits - 1)) ? -diff : diff;
          predictor[c] = std::clamp(predictor[c], -32768, 32767);
          index[c] = std::clamp(index[c] + d.index[m], 0, 88);
          expected.push_back(static_cast<int16_t>(predictor[c]));
        }
      }
      for (SearchPath path : {SearchPath::kScalar, SearchPath::kSse2}) {
        if (!SearchPathAvailable(path)) continue;
        DecoderState end;
        EXPECT_EQ(Decode(Mode(d.mode), channels, bytes, &end, path), expected)
            << "mode " << d.mode << " channels " << channels << " path " << int(path);
        for (uint32_t c = 0; c < channels; ++c) {
          EXPECT_EQ(end.channel[c].predictor, predictor[c]) << "mode " << d.mode;
          EXPECT_EQ(end.channel[c].index, index[c]) << "mode " << d.mode;
        }
      }
    }
  }
}

TEST(AdpcmCore, NearestCodeIsTheBestOfAllCodes) {
  std::mt19937 rng(7);
  for (int32_t mode : kAllModes) {
    const CodeFormat& format = Mode(mode);
    for (int trial = 0; trial < 20000; ++trial) {
      ChannelState st;
      st.index = static_cast<int32_t>(rng() % (kMaxIndex + 1));
      // Half the trials near a rail, where clamping makes codes tie.
      const int32_t range = trial % 2 ? 65536 : 600;
      st.predictor =
          ClampSample(static_cast<int32_t>(rng() % range) - (trial % 4 == 1 ? 32768 : range / 2) +
                      (trial % 4 == 3 ? 32767 - range / 2 : 0));
      const int32_t x = ClampSample(st.predictor + static_cast<int32_t>(rng() % 4001) - 2000);
      auto err = [&](uint32_t code) {
        ChannelState s = st;
        const int64_t e = ApplyCode(format, s, code) - x;
        return e * e;
      };
      int64_t best = INT64_MAX;
      for (uint32_t code = 0; code < (1u << format.bits); ++code) best = std::min(best, err(code));
      ASSERT_EQ(err(NearestCode(format, st, x)), best)
          << "mode " << mode << " index " << st.index << " predictor " << st.predictor << " sample "
          << x;
    }
  }
}

// The greedy encoder's loop has its own fast choice away from the rails and
// falls back near them; code by code it must still land as near as any code
// can. The signal runs from quiet partials into clipped full-scale swings.
TEST(AdpcmCore, GreedyEncoderTakesTheNearestCodeAtEveryValue) {
  std::vector<int16_t> pcm = test::Program(6000, 1, 3);
  for (size_t i = 3000; i < pcm.size(); ++i) {
    pcm[i] = static_cast<int16_t>(std::clamp(4 * int32_t{pcm[i]}, -32768, 32767));
  }
  std::vector<int32_t> x(pcm.begin(), pcm.end());
  for (int32_t mode : kAllModes) {
    const CodeFormat& format = Mode(mode);
    std::vector<uint8_t> codes(x.size());
    ChannelState st;
    GreedyCodes(format, st, x.data(), x.size(), codes.data());
    ChannelState dec;
    for (size_t i = 0; i < x.size(); ++i) {
      auto err = [&](uint32_t code) {
        ChannelState s = dec;
        const int64_t e = ApplyCode(format, s, code) - x[i];
        return e * e;
      };
      int64_t best = INT64_MAX;
      for (uint32_t code = 0; code < (1u << format.bits); ++code) best = std::min(best, err(code));
      ASSERT_EQ(err(codes[i]), best) << "mode " << mode << " value " << i;
      ApplyCode(format, dec, codes[i]);
    }
    EXPECT_EQ(st.predictor, dec.predictor) << "mode " << mode;
    EXPECT_EQ(st.index, dec.index) << "mode " << mode;
  }
}

TEST(AdpcmCore, PacksMostSignificantBitFirstAndPadsWithZeros) {
  struct Case {
    uint32_t bits;
    std::vector<uint8_t> codes;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {2, {3, 0, 1}, {0xC4}},
      {4, {0xA, 0x5, 0xF}, {0xA5, 0xF0}},
      {5, {0x1F, 0x00, 0x15}, {0xF8, 0x2A}},
      {6, {0x3F, 0x01}, {0xFC, 0x10}},
      {7, {0x40}, {0x80}},
      {7, {0x7F, 0x00, 0x7F}, {0xFE, 0x03, 0xF8}},
      {8, {0x12, 0xFE}, {0x12, 0xFE}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.codes.size() + 2, 0xEE);
    const size_t n = PackCodes(c.bits, c.codes.data(), c.codes.size(), out.data());
    out.resize(n);
    EXPECT_EQ(out, c.bytes) << c.bits << " bits";
  }
}

// Every encoder must track exactly what the decoder will compute: any drift
// shows as different end states. The variants cover each path of the
// search: the shipped default, the unpruned search, each instruction set,
// and a horizon longer than the stack buffers.
TEST(AdpcmCore, EncoderAndDecoderEndInTheSameState) {
  struct Variant {
    const char* name;
    EncoderKind kind;
    SearchParams params;
    size_t block;
  };
  SearchParams unpruned;
  unpruned.prune = std::numeric_limits<double>::infinity();
  SearchParams scalar;
  scalar.path = SearchPath::kScalar;
  const Variant variants[] = {
      {"greedy", EncoderKind::kGreedy, {}, 64},
      {"default", EncoderKind::kSearch, {}, 64},
      {"unpruned", EncoderKind::kSearch, unpruned, 64},
      {"scalar", EncoderKind::kSearch, scalar, 64},
      {"long horizon", EncoderKind::kSearch, {}, 1000},
  };
  for (uint32_t channels : {1u, 2u}) {
    // A multiple of 8 values: no padding codes, so the end states compare.
    const auto pcm = test::Program(3000, channels);
    for (int32_t mode : kAllModes) {
      for (const Variant& v : variants) {
        EncoderState es;
        DecoderState ds;
        const auto bytes = Encode(Mode(mode), channels, pcm, v.kind, &es, v.block, v.params);
        const auto dec = Decode(Mode(mode), channels, bytes, &ds);
        ASSERT_EQ(dec.size(), pcm.size());
        for (uint32_t c = 0; c < channels; ++c) {
          EXPECT_EQ(es.channel[c].predictor, ds.channel[c].predictor) << v.name;
          EXPECT_EQ(es.channel[c].index, ds.channel[c].index) << v.name;
        }
        EXPECT_GT(test::SnrDb(pcm, dec.data(), pcm.size()), 8.0)
            << "mode " << mode << " channels " << channels << " " << v.name;
      }
    }
  }
}

// A stereo call whose channels hold the same values from the same state
// takes one channel's codes for both; each channel must still get exactly
// the codes a mono stream of it gets, call by call: with the channels the
// same throughout, apart for a stretch (the states then differ, while the
// values meet again), and apart only in the last value of a call.
TEST(AdpcmCore, EachStereoChannelCodesAsItsOwnMonoStream) {
  const auto left = test::Program(2400, 1, 3);
  std::vector<int16_t> apart = left, lastValue = left;
  for (size_t i = 700; i < 1100; ++i) apart[i] = static_cast<int16_t>(-apart[i] / 2);
  for (size_t i = 31; i < lastValue.size(); i += 32)
    lastValue[i] = static_cast<int16_t>(lastValue[i] ^ 1);
  const struct {
    const char* name;
    const std::vector<int16_t>& right;
  } cases[] = {{"same", left}, {"apart for a stretch", apart}, {"last value", lastValue}};
  for (const auto& c : cases) {
    std::vector<int16_t> stereo;
    for (size_t i = 0; i < left.size(); ++i) {
      stereo.push_back(left[i]);
      stereo.push_back(c.right[i]);
    }
    for (int32_t mode : kAllModes) {
      for (EncoderKind kind : {EncoderKind::kSearch, EncoderKind::kGreedy}) {
        // 64 values a call in stereo are 32 of each channel.
        const auto both = Decode(Mode(mode), 2, Encode(Mode(mode), 2, stereo, kind));
        const auto l = Decode(Mode(mode), 1, Encode(Mode(mode), 1, left, kind, nullptr, 32));
        const auto r = Decode(Mode(mode), 1, Encode(Mode(mode), 1, c.right, kind, nullptr, 32));
        ASSERT_EQ(both.size(), stereo.size());
        size_t firstWrong = both.size();
        for (size_t i = 0; i < left.size() && firstWrong == both.size(); ++i) {
          if (both[2 * i] != l[i] || both[2 * i + 1] != r[i]) firstWrong = i;
        }
        EXPECT_EQ(firstWrong, both.size())
            << c.name << ", mode " << mode
            << (kind == EncoderKind::kSearch ? " search" : " greedy");
      }
    }
  }
}

// Every instruction set the processor has must give the scalar path's bytes:
// on a program signal, on white noise at full scale (every code, both rails),
// on noise riding a loud tone (states near the rails with large steps) and on
// an onset after silence, with and without pruning, at the host's block and
// a longer horizon.
TEST(AdpcmCore, EveryPathGivesTheScalarBytes) {
  std::mt19937 rng(19);
  std::vector<std::vector<int16_t>> signals;
  signals.push_back(test::Program(960, 1, 9));
  std::vector<int16_t> noise(960);
  for (auto& v : noise) v = static_cast<int16_t>(rng());
  signals.push_back(noise);
  std::vector<int16_t> tone(960);
  for (size_t i = 0; i < tone.size(); ++i) {
    const double s = 31000 * std::sin(0.02 * double(i)) + double(rng() % 6001) - 3000;
    tone[i] = static_cast<int16_t>(std::clamp(s, -32768.0, 32767.0));
  }
  signals.push_back(tone);
  // Digital silence, a faint hiss and a loud onset: where the room of a
  // state is capped by the cheapest state's step.
  std::vector<int16_t> onset(960, 0);
  for (size_t i = 300; i < 600; ++i) onset[i] = static_cast<int16_t>(int(rng() % 7) - 3);
  for (size_t i = 600; i < onset.size(); ++i) {
    onset[i] = static_cast<int16_t>(int(rng() % 40001) - 20000);
  }
  signals.push_back(onset);
  int compared = 0;
  for (SearchPath path : {SearchPath::kSse2, SearchPath::kAvx2}) {
    if (!SearchPathAvailable(path)) continue;
    for (double prune : {kModePrune, std::numeric_limits<double>::infinity()}) {
      for (size_t block : {64u, 480u}) {
        for (int32_t mode : kAllModes) {
          for (size_t sig = 0; sig < signals.size(); ++sig) {
            SearchParams scalar, wide;
            scalar.prune = wide.prune = prune;
            scalar.path = SearchPath::kScalar;
            wide.path = path;
            const auto& pcm = signals[sig];
            EncoderState a, b;
            ASSERT_EQ(Encode(Mode(mode), 1, pcm, EncoderKind::kSearch, &a, block, scalar),
                      Encode(Mode(mode), 1, pcm, EncoderKind::kSearch, &b, block, wide))
                << "path " << static_cast<int>(path) << " mode " << mode << " signal " << sig
                << " prune " << prune << " block " << block;
            ++compared;
          }
        }
      }
    }
  }
  if (compared == 0) GTEST_SKIP() << "this processor has no vector path";
}

TEST(AdpcmCore, SnrRisesWithEveryBitAndSearchBeatsGreedy) {
  const auto pcm = test::Program(20000, 1, 4, 2.0);
  const int32_t byWidth[] = {13, 5, 1, 2, 3, 4};
  double previous[2] = {-1e9, -1e9};
  for (int32_t mode : byWidth) {
    double snr[2];
    for (int k = 0; k < 2; ++k) {
      const auto kind = k ? EncoderKind::kSearch : EncoderKind::kGreedy;
      const auto dec = Decode(Mode(mode), 1, Encode(Mode(mode), 1, pcm, kind));
      snr[k] = test::SnrDb(pcm, dec.data(), pcm.size());
      EXPECT_GT(snr[k], previous[k] + 2.0) << "mode " << mode;
      previous[k] = snr[k];
    }
    EXPECT_GE(snr[1], snr[0]) << "mode " << mode;
  }
}

// Full-scale squares drive the step to the top of the table and the
// predictor into both rails; silence afterwards must bring the step back
// down so the output settles to (almost) digital silence.
TEST(AdpcmCore, SquaresAndSilenceStayInsideTheClamps) {
  for (int32_t mode : kAllModes) {
    const CodeFormat& format = Mode(mode);
    for (size_t half : {1u, 3u, 400u}) {
      std::vector<int16_t> pcm;
      for (size_t i = 0; i < 4000; ++i)
        pcm.push_back((i / half) % 2 ? int16_t{-32768} : int16_t{32767});
      pcm.resize(pcm.size() + 4000, 0);
      for (EncoderKind kind : {EncoderKind::kGreedy, EncoderKind::kSearch}) {
        EncoderState es;
        const auto dec = Decode(format, 1, Encode(format, 1, pcm, kind, &es));
        ASSERT_GE(dec.size(), pcm.size());
        for (size_t end = half - 1; half > 1 && end < 4000; end += half) {
          if (half == 400) {
            // Held long enough to sit exactly on the rail, not wrapped. (The
            // search may leave the rail within the call before an edge, to
            // meet it; a call is 64 values.)
            for (size_t i = end - 200; i < end - 64; ++i)
              ASSERT_EQ(dec[i], pcm[i]) << mode << " at " << i;
          } else if (end > 100) {
            // Too fast to follow, but it must swing the right way.
            ASSERT_EQ(dec[end] > 0, pcm[end] > 0) << mode << " at " << end;
          }
        }
        EXPECT_EQ(es.channel[0].index, 0) << "silence lowers the step fully";
        // Silence settles within the two smallest reconstructions.
        const int32_t smallest = MagnitudeDiff(format, kStepTable[0], 1);
        for (size_t i = pcm.size() - 1000; i < pcm.size(); ++i)
          ASSERT_LE(std::abs(dec[i]), smallest) << mode << " at " << i;
      }
    }
  }
}

}  // namespace
}  // namespace nuv::adpcm
