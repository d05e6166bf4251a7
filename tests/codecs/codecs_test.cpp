// The standard codecs of core/codecs on their own: G.711's tables and
// rounding rules, both IMA decoder arithmetics, the raw streams, the IMA
// WAV block layout and its search, and audioop's forms. The peers' readings
// are in tests/python/test_formats.py; these run under the sanitizers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "file_builders.h"
#include "nuv/codecs/audioop.h"
#include "nuv/codecs/g711.h"
#include "nuv/codecs/ima.h"
#include "nuv/codecs/ima_wav.h"
#include "nuv/codecs/ms_adpcm.h"

namespace nuv::codecs {
namespace {

using test::Fingerprint;

// Speech-like test signals: a sweep, noise, and a full-scale square that
// holds each rail for a while (the clamps of both the predictor and the
// index are reached).
std::vector<int16_t> Signal(const char* kind, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 6000.0);
  std::vector<int16_t> x(n);
  double lowpass = 0;
  for (size_t i = 0; i < n; ++i) {
    double v = 0;
    if (std::strcmp(kind, "sweep") == 0) {
      const double t = static_cast<double>(i) / 8000.0;
      // syllables of a few per second: the step must follow the envelope
      v = 14000.0 * std::abs(std::sin(2 * 3.141592653589793 * 2.5 * t)) *
          std::sin(2 * 3.141592653589793 * (200.0 + 900.0 * t) * t);
    } else if (std::strcmp(kind, "noise") == 0) {
      v = noise(rng);
    } else if (std::strcmp(kind, "speech") == 0) {
      // Low-passed noise under syllables with pauses between them, where
      // a greedy coder's step lags the level most.
      const double t = static_cast<double>(i) / 8000.0;
      const double syllable = std::sin(2 * 3.141592653589793 * 3.0 * t);
      lowpass = 0.85 * lowpass + noise(rng);
      v = syllable > 0.2 ? 1.2 * syllable * lowpass : 0.01 * lowpass;
    } else {
      v = (i / 23) % 2 ? 32767.0 : -32768.0;
    }
    x[i] = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
  }
  return x;
}

double SnrDb(const std::vector<int16_t>& x, const int16_t* y) {
  double s = 0, e = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    s += static_cast<double>(x[i]) * x[i];
    e += (static_cast<double>(x[i]) - y[i]) * (static_cast<double>(x[i]) - y[i]);
  }
  return 10 * std::log10(s / std::max(e, 1.0));
}

// ---- G.711 ----------------------------------------------------------------

TEST(G711, ExpansionsAreTheItuTablesAndEveryCodeCodesBackToItself) {
  // Anchors of the ITU tables: the ends of both laws and their smallest steps.
  EXPECT_EQ(G711Decode(G711Law::kUlaw, 0x00), -32124);
  EXPECT_EQ(G711Decode(G711Law::kUlaw, 0x80), 32124);
  EXPECT_EQ(G711Decode(G711Law::kUlaw, 0xFF), 0);
  EXPECT_EQ(G711Decode(G711Law::kUlaw, 0x7F), 0);
  EXPECT_EQ(G711Decode(G711Law::kUlaw, 0xFE), 8);
  EXPECT_EQ(G711Decode(G711Law::kAlaw, 0x55), -8);
  EXPECT_EQ(G711Decode(G711Law::kAlaw, 0xD5), 8);
  EXPECT_EQ(G711Decode(G711Law::kAlaw, 0x2A), -32256);
  EXPECT_EQ(G711Decode(G711Law::kAlaw, 0xAA), 32256);
  for (const G711Law law : {G711Law::kUlaw, G711Law::kAlaw}) {
    for (int c = 0; c < 256; ++c) {
      const auto code = static_cast<uint8_t>(c);
      const int16_t v = G711Decode(law, code);
      // µ-law's negative zero (0x7F) is the one code no encoder writes.
      const uint8_t expect = law == G711Law::kUlaw && c == 0x7F ? 0xFF : code;
      for (const G711Rounding r : {G711Rounding::kItu, G711Rounding::kAudioop})
        EXPECT_EQ(G711Encode(law, v, r), expect) << "law " << int(law) << " code " << c;
    }
  }
}

TEST(G711, EncodersOfEveryValueArePinnedAndPartOnlyWhereDocumented) {
  std::vector<int16_t> ramp(65536);
  for (int i = 0; i < 65536; ++i) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(i - 32768);
  std::vector<uint8_t> itu(ramp.size()), sun(ramp.size());
  struct Case {
    G711Law law;
    uint64_t ituPrint;
    size_t apart;
  };
  for (const Case c : {Case{G711Law::kUlaw, 0x04ec1f083fd78c2dull, 508},
                       Case{G711Law::kAlaw, 0xf030666eb780cf25ull, 0}}) {
    G711EncodeBuffer(c.law, ramp.data(), ramp.size(), itu.data());
    G711EncodeBuffer(c.law, ramp.data(), ramp.size(), sun.data(), G711Rounding::kAudioop);
    EXPECT_EQ(Fingerprint(itu), c.ituPrint);
    size_t apart = 0;
    for (size_t i = 0; i < ramp.size(); ++i) {
      if (itu[i] == sun[i]) continue;
      ++apart;
      EXPECT_LT(ramp[i], 0);
      EXPECT_EQ(std::abs(int{itu[i]} - int{sun[i]}), 1);
    }
    EXPECT_EQ(apart, c.apart);
    // Each code is the nearest level or the next one on a tie's side:
    // never more than one level off.
    std::vector<int16_t> back(ramp.size());
    G711DecodeBuffer(c.law, itu.data(), itu.size(), back.data());
    for (size_t i = 0; i + 1 < ramp.size(); ++i) ASSERT_LE(back[i], back[i + 1]) << i;
  }
}

// ---- IMA arithmetics -------------------------------------------------------

TEST(ImaArithmetic, ProductAndShiftAddPartWhereTheyTruncateDifferently) {
  // step 7 (index 0): product 15·7>>3 = 13, shift-add 0+7+3+1 = 11.
  EXPECT_EQ(ImaDiff(ImaArithmetic::kProduct, 7, 7), 13);
  EXPECT_EQ(ImaDiff(ImaArithmetic::kShiftAdd, 7, 7), 11);
  EXPECT_EQ(ImaDiff(ImaArithmetic::kEither, 7, 7), 13);  // decodes as the product
  int alike = 0;
  for (const int32_t step : adpcm::kStepTable) {
    for (uint32_t m = 0; m < 8; ++m) {
      const int32_t p = ImaDiff(ImaArithmetic::kProduct, step, m);
      const int32_t s = ImaDiff(ImaArithmetic::kShiftAdd, step, m);
      EXPECT_LE(std::abs(p - s), 2) << step << " " << m;
      EXPECT_GE(p, s);  // the product never truncates more
      alike += ImaMovesAlike(step, m);
      if (m == 0 || m == 4) {
        EXPECT_TRUE(ImaMovesAlike(step, m));
      }
    }
  }
  EXPECT_EQ(alike, 510);  // 72 % of the 712 pairs (docs/formats.md)
}

TEST(ImaArithmetic, TheRailsClampThePredictorAndTheIndex) {
  for (const ImaArithmetic a : {ImaArithmetic::kProduct, ImaArithmetic::kShiftAdd}) {
    ImaState st{32000, 88};
    EXPECT_EQ(ImaApply(a, st, 7), 32767);
    EXPECT_EQ(st.index, 88);
    EXPECT_EQ(ImaApply(a, st, 15), 32767 - ImaDiff(a, 32767, 7));
    st = {-32000, 88};
    EXPECT_EQ(ImaApply(a, st, 15), -32768);
    st = {0, 0};
    EXPECT_EQ(ImaApply(a, st, 0), 0);
    EXPECT_EQ(st.index, 0);
  }
}

// ---- Raw IMA --------------------------------------------------------------

struct RawCase {
  ImaArithmetic arithmetic;
  ImaEncoder encoder;
  uint32_t channels;
  const char* kind;
  size_t frames;
  uint64_t print;  // of the high-nibble-first stream
};

// The encoders' bytes, pinned: any change in the search or the reference
// encoder shows here (the peers' readings of them are tested in Python).
constexpr RawCase kRawCases[] = {
    {ImaArithmetic::kProduct, ImaEncoder::kSearch, 1, "sweep", 4097, 0x27592a2faad521c5ull},
    {ImaArithmetic::kShiftAdd, ImaEncoder::kSearch, 1, "noise", 999, 0xcd0c2c1649d05a43ull},
    {ImaArithmetic::kEither, ImaEncoder::kSearch, 2, "sweep", 1001, 0xc44d4f74d192cf5dull},
    {ImaArithmetic::kProduct, ImaEncoder::kGreedy, 2, "rails", 777, 0x53a549504243326aull},
    {ImaArithmetic::kShiftAdd, ImaEncoder::kGreedy, 1, "rails", 8193, 0x30e0593f3787bdb5ull},
    {ImaArithmetic::kProduct, ImaEncoder::kSearch, 1, "rails", 8193, 0x2ffb168dfa3b005aull},
};

TEST(ImaRaw, StreamsArePinnedDecodeToTheEncodersStateAndSwapNibbleOrders) {
  for (const RawCase& c : kRawCases) {
    SCOPED_TRACE(std::string(c.kind) + " frames " + std::to_string(c.frames) + " ch " +
                 std::to_string(c.channels) + " arithmetic " + std::to_string(int(c.arithmetic)));
    const auto x = Signal(c.kind, c.frames * c.channels, static_cast<uint32_t>(c.frames));
    const size_t count = c.frames * c.channels;
    std::vector<uint8_t> high((count + 1) / 2), low(high.size());
    std::array<ImaState, 2> encoded{};
    EXPECT_EQ(ImaEncodeRaw(c.arithmetic, NibbleOrder::kHighFirst, c.encoder, c.channels, encoded,
                           x.data(), c.frames, high.data()),
              high.size());
    std::array<ImaState, 2> again{};
    ImaEncodeRaw(c.arithmetic, NibbleOrder::kLowFirst, c.encoder, c.channels, again, x.data(),
                 c.frames, low.data());
    EXPECT_EQ(Fingerprint(high), c.print);
    for (size_t i = 0; i < high.size(); ++i)
      ASSERT_EQ(low[i], static_cast<uint8_t>((high[i] << 4) | (high[i] >> 4))) << i;
    if (count % 2) {
      EXPECT_EQ(high.back() & 15, 0);  // an odd count ends with a zero nibble
    }

    // The decoder of the target arithmetic reaches the state the encoder
    // reported, value for value of the stream (the padding nibble aside).
    std::vector<int16_t> y(2 * high.size());
    std::array<ImaState, 2> decoded{};
    const ImaArithmetic reader =
        c.arithmetic == ImaArithmetic::kEither ? ImaArithmetic::kProduct : c.arithmetic;
    if (count % 2 == 0) {
      ImaDecodeRaw(reader, NibbleOrder::kHighFirst, c.channels, decoded, high.data(), high.size(),
                   y.data());
      for (uint32_t ch = 0; ch < c.channels; ++ch) {
        EXPECT_EQ(decoded[ch].predictor, encoded[ch].predictor);
        EXPECT_EQ(decoded[ch].index, encoded[ch].index);
      }
    } else {
      ImaDecodeRaw(reader, NibbleOrder::kHighFirst, c.channels, decoded, high.data(), high.size(),
                   y.data());
    }
    std::vector<int16_t> z(y.size());
    std::array<ImaState, 2> other{};
    ImaDecodeRaw(reader, NibbleOrder::kLowFirst, c.channels, other, low.data(), low.size(),
                 z.data());
    EXPECT_EQ(y, z);
    if (std::strcmp(c.kind, "rails") != 0) {
      EXPECT_GT(SnrDb(x, y.data()), c.encoder == ImaEncoder::kSearch ? 12.0 : 8.0);
    }
    if (c.arithmetic == ImaArithmetic::kEither) {
      std::array<ImaState, 2> shift{};
      ImaDecodeRaw(ImaArithmetic::kShiftAdd, NibbleOrder::kHighFirst, c.channels, shift,
                   high.data(), high.size(), z.data());
      EXPECT_EQ(y, z);  // both decoders read an EITHER stream alike
    }
  }
}

TEST(ImaRaw, TheSearchBeatsTheGreedyCodeUnderEveryTarget) {
  const auto x = Signal("speech", 8000, 1);
  for (const ImaArithmetic a :
       {ImaArithmetic::kProduct, ImaArithmetic::kShiftAdd, ImaArithmetic::kEither}) {
    double snr[2];
    for (const ImaEncoder e : {ImaEncoder::kSearch, ImaEncoder::kGreedy}) {
      std::vector<uint8_t> bytes(x.size() / 2);
      std::array<ImaState, 2> st{};
      ImaEncodeRaw(a, NibbleOrder::kHighFirst, e, 1, st, x.data(), x.size(), bytes.data());
      std::vector<int16_t> y(x.size());
      st = {};
      ImaDecodeRaw(a == ImaArithmetic::kEither ? ImaArithmetic::kShiftAdd : a,
                   NibbleOrder::kHighFirst, 1, st, bytes.data(), bytes.size(), y.data());
      snr[e == ImaEncoder::kGreedy] = SnrDb(x, y.data());
    }
    EXPECT_GT(snr[0], snr[1] + 1.5) << int(a);
  }
}

// ---- IMA WAV blocks ----------------------------------------------------------

TEST(ImaWavBlocks, SizesAndSamplesPerBlock) {
  struct Size {
    uint32_t align, channels, spb;
  };
  for (const Size s : {Size{256, 1, 505}, Size{512, 2, 505}, Size{1024, 1, 2041}, Size{8, 1, 9},
                       Size{16, 2, 9}, Size{2048, 2, 2041}, Size{0xFFFC, 1, 131057}}) {
    EXPECT_EQ(ImaWavSamplesPerBlock(s.align, s.channels), s.spb) << s.align;
    EXPECT_EQ(ImaWavBlockAlign(s.spb, s.channels), s.align) << s.spb;
  }
  // No group after the headers, a group cut short, no channel.
  for (const Size s : {Size{0, 1, 0}, Size{4, 1, 0}, Size{6, 1, 0}, Size{255, 1, 0}, Size{12, 2, 0},
                       Size{20, 2, 0}, Size{256, 0, 0}, Size{0xFFFF, 1, 0}})
    EXPECT_EQ(ImaWavSamplesPerBlock(s.align, s.channels), 0u) << s.align << " " << s.channels;
  // Not 8k + 1, or a block past the 16-bit field.
  for (const uint32_t spb : {0u, 1u, 8u, 32u, 64u, 256u, 512u, 131065u, 0xFFFFFFF9u})
    EXPECT_EQ(ImaWavBlockAlign(spb, 1), 0u) << spb;
  EXPECT_EQ(ImaWavBlockAlign(65529, 2), 0u);
  struct Rate {
    uint32_t rate, perChannel;
  };
  for (const Rate r :
       {Rate{8000, 256}, Rate{11025, 256}, Rate{16000, 256}, Rate{22050, 512}, Rate{44100, 1024},
        Rate{48000, 1024}, Rate{96000, 2048}, Rate{0xFFFFFFFF, 4096}}) {
    EXPECT_EQ(ImaWavDefaultBlockAlign(r.rate, 1), r.perChannel) << r.rate;
    EXPECT_EQ(ImaWavDefaultBlockAlign(r.rate, 2), 2 * r.perChannel) << r.rate;
  }
}

struct WavCase {
  ImaArithmetic arithmetic;
  ImaEncoder encoder;
  uint32_t channels;
  uint32_t align;
  const char* kind;
  size_t frames;
  uint64_t print;
};

constexpr WavCase kWavCases[] = {
    {ImaArithmetic::kShiftAdd, ImaEncoder::kSearch, 1, 256, "sweep", 3001, 0x7db5e977a5b6473aull},
    {ImaArithmetic::kProduct, ImaEncoder::kSearch, 2, 512, "noise", 1010, 0xea12f3bd5538eaadull},
    {ImaArithmetic::kEither, ImaEncoder::kSearch, 1, 36, "sweep", 1000, 0xaa3f35f8350438bbull},
    {ImaArithmetic::kShiftAdd, ImaEncoder::kGreedy, 2, 40, "rails", 505, 0x900267ee587a90b7ull},
    {ImaArithmetic::kProduct, ImaEncoder::kSearch, 1, 8, "rails", 100, 0xd8a49dfeb27cfc36ull},
    {ImaArithmetic::kProduct, ImaEncoder::kSearch, 1, 256, "sweep", 1, 0xd80ac658736bb725ull},
};

TEST(ImaWavBlocks, BlocksArePinnedAndEachHeaderHoldsItsFirstSample) {
  for (const WavCase& c : kWavCases) {
    SCOPED_TRACE(std::string(c.kind) + " frames " + std::to_string(c.frames) + " align " +
                 std::to_string(c.align));
    const auto x = Signal(c.kind, c.frames * c.channels, 7);
    const uint32_t spb = ImaWavSamplesPerBlock(c.align, c.channels);
    ASSERT_NE(spb, 0u);
    const size_t blocks = (c.frames + spb - 1) / spb;
    std::vector<uint8_t> out(blocks * c.align + 1, 0xA5);
    ASSERT_EQ(
        ImaWavEncode(c.arithmetic, c.encoder, c.channels, c.align, x.data(), c.frames, out.data()),
        blocks * c.align);
    EXPECT_EQ(out.back(), 0xA5);  // nothing past the last block
    out.pop_back();
    EXPECT_EQ(Fingerprint(out), c.print);
    for (size_t b = 0; b < blocks; ++b) {
      for (uint32_t ch = 0; ch < c.channels; ++ch) {
        const uint8_t* h = &out[b * c.align + 4 * ch];
        EXPECT_EQ(static_cast<int16_t>(h[0] | (h[1] << 8)), x[b * spb * c.channels + ch]);
        EXPECT_LE(h[2], 88);
        EXPECT_EQ(h[3], 0);
      }
    }
    ASSERT_EQ(ImaWavFramesIn(c.channels, c.align, out.size()), blocks * spb);
    std::vector<int16_t> y(blocks * spb * c.channels);
    size_t frames = 0;
    const ImaArithmetic reader =
        c.arithmetic == ImaArithmetic::kEither ? ImaArithmetic::kShiftAdd : c.arithmetic;
    ASSERT_EQ(ImaWavDecode(reader, c.channels, c.align, out.data(), out.size(), y.data(), &frames),
              ImaWavDecodeStatus::kOk);
    ASSERT_EQ(frames, blocks * spb);
    // The padding holds the last value.
    for (size_t f = c.frames; f < frames; ++f) {
      for (uint32_t ch = 0; ch < c.channels; ++ch) {
        EXPECT_LE(std::abs(y[f * c.channels + ch] - x[(c.frames - 1) * c.channels + ch]),
                  std::strcmp(c.kind, "rails") == 0 ? 65535 : 4000);
      }
    }
    y.resize(c.frames * c.channels);
    if (std::strcmp(c.kind, "sweep") == 0 && c.frames > 1) {
      EXPECT_GT(SnrDb(x, y.data()), c.arithmetic == ImaArithmetic::kEither ? 12.0 : 18.0);
    }
    if (c.arithmetic == ImaArithmetic::kEither) {
      std::vector<int16_t> z(blocks * spb * c.channels);
      ImaWavDecode(ImaArithmetic::kProduct, c.channels, c.align, out.data(), out.size(), z.data(),
                   &frames);
      z.resize(y.size());
      EXPECT_EQ(y, z);
    }
  }
}

TEST(ImaWavBlocks, TheSearchCostsNothingAtABlockBoundary) {
  // Small blocks against one long block: with the header's state chosen by
  // the search, 33-sample blocks lose next to nothing to 2041-sample ones
  // (they even gain: every header restarts the predictor exactly).
  const auto x = Signal("sweep", 2041 * 3, 3);
  double snr[2];
  int k = 0;
  for (const uint32_t align : {20u, 1024u}) {
    const uint32_t spb = ImaWavSamplesPerBlock(align, 1);
    const size_t blocks = (x.size() + spb - 1) / spb;
    std::vector<uint8_t> out(blocks * align);
    ImaWavEncode(ImaArithmetic::kShiftAdd, ImaEncoder::kSearch, 1, align, x.data(), x.size(),
                 out.data());
    std::vector<int16_t> y(blocks * spb);
    size_t frames = 0;
    ImaWavDecode(ImaArithmetic::kShiftAdd, 1, align, out.data(), out.size(), y.data(), &frames);
    ASSERT_EQ(frames, y.size());
    snr[k++] = SnrDb(x, y.data());
  }
  EXPECT_GT(snr[0], snr[1] - 0.1);
}

TEST(ImaWavBlocks, TruncatedBlocksAndBadIndexes) {
  const auto x = Signal("noise", 2 * 1500, 5);
  constexpr uint32_t kAlign = 512;
  std::vector<uint8_t> out(3 * kAlign);
  ImaWavEncode(ImaArithmetic::kShiftAdd, ImaEncoder::kSearch, 2, kAlign, x.data(), 1500,
               out.data());
  std::vector<int16_t> full(3 * 505 * 2);
  size_t frames = 0;
  ImaWavDecode(ImaArithmetic::kShiftAdd, 2, kAlign, out.data(), out.size(), full.data(), &frames);
  ASSERT_EQ(frames, 3u * 505);
  // Cut inside the last block: its headers and whole 4-byte groups of both
  // channels decode, a partial group does not; less than the headers is
  // nothing.
  struct Cut {
    size_t bytes, frames;
  };
  for (const Cut c : {Cut{2 * kAlign, 1010}, Cut{2 * kAlign + 7, 1010}, Cut{2 * kAlign + 8, 1011},
                      Cut{2 * kAlign + 15, 1011}, Cut{2 * kAlign + 16, 1019},
                      Cut{2 * kAlign + 31, 1027}, Cut{kAlign - 1, 1 + 62 * 8}, Cut{3, 0}}) {
    EXPECT_EQ(ImaWavFramesIn(2, kAlign, c.bytes), c.frames) << c.bytes;
    std::vector<int16_t> y(c.frames * 2 + 1, 0x5A5A);
    ASSERT_EQ(
        ImaWavDecode(ImaArithmetic::kShiftAdd, 2, kAlign, out.data(), c.bytes, y.data(), &frames),
        ImaWavDecodeStatus::kOk);
    EXPECT_EQ(frames, c.frames) << c.bytes;
    EXPECT_EQ(y.back(), 0x5A5A) << c.bytes;  // nothing written past the frames
    EXPECT_TRUE(std::equal(y.begin(), y.end() - 1, full.begin())) << c.bytes;
  }
  // A step index past 88 in the second block's right channel stops there,
  // the first block decoded.
  out[kAlign + 4 + 2] = 89;
  std::vector<int16_t> y(full.size());
  EXPECT_EQ(
      ImaWavDecode(ImaArithmetic::kShiftAdd, 2, kAlign, out.data(), out.size(), y.data(), &frames),
      ImaWavDecodeStatus::kBadIndex);
  EXPECT_EQ(frames, 505u);
  out[kAlign + 4 + 2] = 255;
  EXPECT_EQ(
      ImaWavDecode(ImaArithmetic::kProduct, 2, kAlign, out.data(), out.size(), y.data(), &frames),
      ImaWavDecodeStatus::kBadIndex);
  // A block align that fits no block decodes nothing.
  EXPECT_EQ(
      ImaWavDecode(ImaArithmetic::kProduct, 2, 511, out.data(), out.size(), y.data(), &frames),
      ImaWavDecodeStatus::kOk);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(ImaWavFramesIn(2, 511, out.size()), 0u);
  EXPECT_EQ(ImaWavEncode(ImaArithmetic::kProduct, ImaEncoder::kSearch, 2, 511, x.data(), 1500,
                         out.data()),
            0u);
}

TEST(ImaSearch, AnyIndexStartReportsTheHeaderIndexItsCodesNeed) {
  // Decoding the codes from the predictor and the index the search reports
  // gives the state it reports at the end, for each arithmetic.
  const auto x16 = Signal("noise", 300, 11);
  const std::vector<int32_t> x(x16.begin(), x16.end());
  for (const ImaArithmetic a : {ImaArithmetic::kProduct, ImaArithmetic::kShiftAdd}) {
    ImaState st{1234, 0};
    int32_t index = -1;
    std::vector<uint8_t> codes(x.size());
    ImaSearchCodes(a, ImaStart::kAnyIndex, st, x.data(), x.size(), codes.data(), &index);
    ASSERT_GE(index, 0);
    ASSERT_LE(index, 88);
    EXPECT_GT(index, 40);  // loud noise from a cold start wants a large step
    ImaState replay{1234, index};
    for (const uint8_t code : codes) ImaApply(a, replay, code);
    EXPECT_EQ(replay.predictor, st.predictor);
    EXPECT_EQ(replay.index, st.index);
    // An empty run leaves the state and names the index it started from.
    ImaState same{5, 17};
    ImaSearchCodes(a, ImaStart::kAnyIndex, same, x.data(), 0, codes.data(), &index);
    EXPECT_EQ(index, 17);
    EXPECT_EQ(same.predictor, 5);
  }
}

// ---- MS ADPCM ----------------------------------------------------------------

TEST(MsAdpcm, BlocksStoreTheirFirstTwoValuesAndDecodeAlikeWhereTheArithmeticsAgree) {
  EXPECT_EQ(MsAdpcmSamplesPerBlock(256, 1), 500u);
  EXPECT_EQ(MsAdpcmSamplesPerBlock(512, 2), 500u);
  EXPECT_EQ(MsAdpcmSamplesPerBlock(7, 1), 0u);
  EXPECT_EQ(MsAdpcmSamplesPerBlock(14, 2), 0u);
  EXPECT_EQ(MsAdpcmSamplesPerBlock(256, 3), 0u);
  for (const uint32_t spb : {32u, 64u, 128u, 256u, 512u}) {
    EXPECT_EQ(MsAdpcmBlockAlign(spb, 1), spb / 2 + 6);
    EXPECT_EQ(MsAdpcmSamplesPerBlock(MsAdpcmBlockAlign(spb, 2), 2), spb);
  }
  EXPECT_EQ(MsAdpcmBlockAlign(33, 1), 0u);  // mono: two codes a byte
  EXPECT_EQ(MsAdpcmBlockAlign(2, 1), 0u);
  EXPECT_EQ(MsAdpcmBlockAlign(200000, 1), 0u);
  // The prediction's two divisions part on a negative sum only.
  MsState st{-3, 0, 16};
  EXPECT_EQ(MsApply(MsArithmetic::kFloor, kMsStandardCoefficients[4], st, 0), -3);  // -720>>8
  st = {-3, 0, 16};
  EXPECT_EQ(MsApply(MsArithmetic::kTruncate, kMsStandardCoefficients[4], st, 0), -2);
  EXPECT_EQ(st.delta, 16);  // held at the floor

  struct Case {
    MsArithmetic arithmetic;
    MsEncoder encoder;
    uint32_t channels;
    uint32_t align;
    const char* kind;
    size_t frames;
  };
  for (const Case c : {Case{MsArithmetic::kFloor, MsEncoder::kSearch, 1, 256, "speech", 3001},
                       Case{MsArithmetic::kTruncate, MsEncoder::kSearch, 2, 140, "noise", 501},
                       Case{MsArithmetic::kEither, MsEncoder::kSearch, 2, 524, "rails", 1500},
                       Case{MsArithmetic::kFloor, MsEncoder::kGreedy, 1, 8, "rails", 11},
                       Case{MsArithmetic::kEither, MsEncoder::kGreedy, 1, 38, "sweep", 1}}) {
    SCOPED_TRACE(std::string(c.kind) + " align " + std::to_string(c.align));
    const auto x = Signal(c.kind, c.frames * c.channels, 3);
    const uint32_t spb = MsAdpcmSamplesPerBlock(c.align, c.channels);
    const size_t blocks = (c.frames + spb - 1) / spb;
    std::vector<uint8_t> out(blocks * c.align + 1, 0xA5);
    ASSERT_EQ(
        MsAdpcmEncode(c.arithmetic, c.encoder, c.channels, c.align, x.data(), c.frames, out.data()),
        blocks * c.align);
    EXPECT_EQ(out.back(), 0xA5);
    out.pop_back();
    std::vector<int16_t> y(blocks * spb * c.channels), z(y.size());
    size_t frames = 0;
    const MsArithmetic reader =
        c.arithmetic == MsArithmetic::kTruncate ? MsArithmetic::kTruncate : MsArithmetic::kFloor;
    ASSERT_EQ(MsAdpcmDecode(reader, kMsStandardCoefficients, 7, c.channels, c.align, out.data(),
                            out.size(), y.data(), &frames),
              MsAdpcmDecodeStatus::kOk);
    ASSERT_EQ(frames, blocks * spb);
    for (size_t b = 0; b < blocks; ++b) {
      for (uint32_t ch = 0; ch < c.channels; ++ch) {
        EXPECT_LT(out[b * c.align + ch], c.arithmetic == MsArithmetic::kEither ? 3 : 7);
        for (size_t k = 0; k < 2 && b * spb + k < c.frames; ++k)
          EXPECT_EQ(y[(b * spb + k) * c.channels + ch], x[(b * spb + k) * c.channels + ch]);
      }
    }
    if (c.arithmetic == MsArithmetic::kEither) {
      MsAdpcmDecode(MsArithmetic::kTruncate, kMsStandardCoefficients, 7, c.channels, c.align,
                    out.data(), out.size(), z.data(), &frames);
      EXPECT_EQ(y, z);
    }
    y.resize(x.size());
    if (std::strcmp(c.kind, "speech") == 0) {
      EXPECT_GT(SnrDb(x, y.data()), 18.0);
    }
    if (std::strcmp(c.kind, "rails") == 0 && c.frames > 100) {
      EXPECT_GT(SnrDb(x, y.data()), 25.0);  // the square's edges cost, its rails do not
    }
  }
}

TEST(MsAdpcm, TruncatedBlocksAndPredictorsPastTheTable) {
  const auto x = Signal("noise", 2 * 600, 8);
  constexpr uint32_t kAlign = 140;  // stereo, 128 frames
  std::vector<uint8_t> out(5 * kAlign);
  MsAdpcmEncode(MsArithmetic::kFloor, MsEncoder::kSearch, 2, kAlign, x.data(), 600, out.data());
  std::vector<int16_t> full(5 * 128 * 2);
  size_t frames = 0;
  MsAdpcmDecode(MsArithmetic::kFloor, kMsStandardCoefficients, 7, 2, kAlign, out.data(), out.size(),
                full.data(), &frames);
  ASSERT_EQ(frames, 640u);
  struct Cut {
    size_t bytes, frames;
  };
  for (const Cut c : {Cut{kAlign + 13, 128}, Cut{kAlign + 14, 130}, Cut{kAlign + 15, 131},
                      Cut{2 * kAlign - 1, 255}}) {
    EXPECT_EQ(MsAdpcmFramesIn(2, kAlign, c.bytes), c.frames) << c.bytes;
    std::vector<int16_t> y(c.frames * 2 + 1, 0x5A5A);
    MsAdpcmDecode(MsArithmetic::kFloor, kMsStandardCoefficients, 7, 2, kAlign, out.data(), c.bytes,
                  y.data(), &frames);
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(y.back(), 0x5A5A);
    EXPECT_TRUE(std::equal(y.begin(), y.end() - 1, full.begin())) << c.bytes;
  }
  out[2 * kAlign + 1] = 7;  // the third block's right channel
  std::vector<int16_t> y(full.size());
  EXPECT_EQ(MsAdpcmDecode(MsArithmetic::kFloor, kMsStandardCoefficients, 7, 2, kAlign, out.data(),
                          out.size(), y.data(), &frames),
            MsAdpcmDecodeStatus::kBadPredictor);
  EXPECT_EQ(frames, 256u);
  // A header's delta far past what an encoder writes cannot overflow.
  std::vector<uint8_t> wild(64, 0x77);
  wild[0] = 1;
  wild[1] = 0xFF;
  wild[2] = 0x7F;
  std::vector<int16_t> w(MsAdpcmFramesIn(1, 64, wild.size()));
  EXPECT_EQ(MsAdpcmDecode(MsArithmetic::kTruncate, kMsStandardCoefficients, 7, 1, 64, wild.data(),
                          wild.size(), w.data(), &frames),
            MsAdpcmDecodeStatus::kOk);
  EXPECT_EQ(frames, 116u);
}

// ---- the block coders in pieces --------------------------------------------

// Pushes `in` to a block coder in the pieces `plan` names, each a multiple
// of the block (`block` values or bytes) plus an offset, the rest in one
// last push; every push and the finish are recorded, with a zero-length
// push between pieces. Pieces ending on a block boundary, a block held
// across pushes then completed with whole blocks behind it in the same
// push, and empty pushes must all give one push's output and statuses.
template <typename Coder, typename In, typename Out>
std::pair<std::vector<Out>, std::vector<int>> PushInPieces(
    Coder coder, const std::vector<In>& in, size_t block,
    std::initializer_list<std::pair<size_t, int>> plan) {
  std::vector<Out> out;
  std::vector<int> statuses;
  auto push = [&](const In* p, size_t n) {
    if constexpr (std::is_void_v<decltype(coder.Push(p, n, out))>) {
      coder.Push(p, n, out);
    } else {
      statuses.push_back(static_cast<int>(coder.Push(p, n, out)));
    }
  };
  size_t at = 0;
  for (const auto& [blocks, offset] : plan) {
    const size_t n = std::min(
        in.size() - at, static_cast<size_t>(static_cast<std::ptrdiff_t>(blocks * block) + offset));
    push(in.data() + at, n);
    push(nullptr, 0);
    at += n;
  }
  push(in.data() + at, in.size() - at);
  if constexpr (std::is_void_v<decltype(coder.Finish(out))>) {
    coder.Finish(out);
  } else {
    statuses.push_back(static_cast<int>(coder.Finish(out)));
    statuses.push_back(static_cast<int>(coder.Finish(out)));  // a refusal stays
  }
  return {out, statuses};
}

TEST(WavBlockCoders, PiecesOnBlockBoundariesAndEmptyPushesAreOnePush) {
  const std::initializer_list<std::pair<size_t, int>> kPlans[] = {
      {},                                // one push
      {{0, 0}, {1, 0}, {1, 0}, {1, 0}},  // a block a push, an empty push first
      {{1, -1}, {2, 1}, {1, 0}},         // held, then completed with a block behind it
      {{0, 1}, {3, -1}},                 // held, then completed exactly at the push's end
      {{4, 0}},                          // the whole blocks, the short one after
  };
  for (const uint32_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    const auto x = Signal("speech", channels * (4 * 505 + 77), 4);
    const uint32_t imaAlign = 256 * channels, msAlign = 256 * channels;
    const size_t imaValues = size_t{ImaWavSamplesPerBlock(imaAlign, channels)} * channels;
    const size_t msValues = size_t{MsAdpcmSamplesPerBlock(msAlign, channels)} * channels;
    auto ima = [&] {
      return ImaWavEncoder(ImaArithmetic::kShiftAdd, ImaEncoder::kSearch, channels, imaAlign);
    };
    auto ms = [&] {
      return MsAdpcmEncoder(MsArithmetic::kFloor, MsEncoder::kSearch, channels, msAlign);
    };
    const auto imaBytes =
        PushInPieces<ImaWavEncoder, int16_t, uint8_t>(ima(), x, imaValues, {}).first;
    const auto msBytes =
        PushInPieces<MsAdpcmEncoder, int16_t, uint8_t>(ms(), x, msValues, {}).first;
    ASSERT_EQ(imaBytes.size(), 5 * imaAlign);
    // The third block's header spoiled, for the refusal to come alike too.
    auto spoiled = imaBytes;
    spoiled[2 * imaAlign + 2] = 89;
    auto msSpoiled = msBytes;
    msSpoiled[2 * msAlign] = 7;
    // Cut within the last block, so the finish decodes a short block.
    const std::vector<uint8_t> imaCut(imaBytes.begin(), imaBytes.end() - 9);
    const std::vector<uint8_t> msCut(msBytes.begin(), msBytes.end() - 9);
    auto imaDec = [&] { return ImaWavDecoder(ImaArithmetic::kShiftAdd, channels, imaAlign); };
    auto msDec = [&] {
      return MsAdpcmDecoder(MsArithmetic::kFloor, kMsStandardCoefficients, 7, channels, msAlign);
    };
    const auto imaWhole =
        PushInPieces<ImaWavDecoder, uint8_t, int16_t>(imaDec(), imaCut, imaAlign, {});
    const auto imaBad =
        PushInPieces<ImaWavDecoder, uint8_t, int16_t>(imaDec(), spoiled, imaAlign, {});
    const auto msWhole =
        PushInPieces<MsAdpcmDecoder, uint8_t, int16_t>(msDec(), msCut, msAlign, {});
    const auto msBad =
        PushInPieces<MsAdpcmDecoder, uint8_t, int16_t>(msDec(), msSpoiled, msAlign, {});
    ASSERT_EQ(imaWhole.first.size(), ImaWavFramesIn(channels, imaAlign, imaCut.size()) * channels);
    ASSERT_EQ(msWhole.first.size(), MsAdpcmFramesIn(channels, msAlign, msCut.size()) * channels);
    ASSERT_EQ(imaBad.first.size(), 2 * imaValues);  // the blocks before the spoiled one
    ASSERT_EQ(msBad.first.size(), 2 * msValues);
    EXPECT_EQ(imaBad.second.back(), static_cast<int>(ImaWavDecodeStatus::kBadIndex));
    EXPECT_EQ(msBad.second.back(), static_cast<int>(MsAdpcmDecodeStatus::kBadPredictor));
    for (size_t p = 0; p < std::size(kPlans); ++p) {
      SCOPED_TRACE(p);
      EXPECT_EQ(
          (PushInPieces<ImaWavEncoder, int16_t, uint8_t>(ima(), x, imaValues, kPlans[p]).first),
          imaBytes);
      EXPECT_EQ(
          (PushInPieces<MsAdpcmEncoder, int16_t, uint8_t>(ms(), x, msValues, kPlans[p]).first),
          msBytes);
      EXPECT_EQ(
          (PushInPieces<ImaWavDecoder, uint8_t, int16_t>(imaDec(), imaCut, imaAlign, kPlans[p])
               .first),
          imaWhole.first);
      EXPECT_EQ((PushInPieces<MsAdpcmDecoder, uint8_t, int16_t>(msDec(), msCut, msAlign, kPlans[p])
                     .first),
                msWhole.first);
      const auto bad =
          PushInPieces<ImaWavDecoder, uint8_t, int16_t>(imaDec(), spoiled, imaAlign, kPlans[p]);
      EXPECT_EQ(bad.first, imaBad.first);
      EXPECT_EQ(bad.second.back(), imaBad.second.back());
      const auto msb =
          PushInPieces<MsAdpcmDecoder, uint8_t, int16_t>(msDec(), msSpoiled, msAlign, kPlans[p]);
      EXPECT_EQ(msb.first, msBad.first);
      EXPECT_EQ(msb.second.back(), msBad.second.back());
    }
  }
}

// ---- audioop ---------------------------------------------------------------

TEST(Audioop, EveryWidthCodesThroughTheTop16BitsAndChunksJoin) {
  const auto x = Signal("sweep", 1001, 2);
  std::vector<uint8_t> wide[5];
  for (int w = 1; w <= 4; ++w) {
    wide[w].resize(x.size() * static_cast<size_t>(w));
    for (size_t i = 0; i < x.size(); ++i) {
      const auto v = static_cast<uint32_t>(static_cast<int32_t>(x[i])) << 16 | 0x8081u;
      for (int b = 0; b < w; ++b)
        wide[w][i * static_cast<size_t>(w) + static_cast<size_t>(b)] =
            static_cast<uint8_t>(v >> (8 * (4 - w + b)));
    }
  }
  // Width 1 keeps only the top 8 bits; widths 2-4 all hold the 16 bits.
  std::vector<uint8_t> codes[5];
  ImaState ends[5];
  for (int w = 1; w <= 4; ++w) {
    codes[w].resize(x.size() / 2);
    ImaState st{};
    AudioopLin2Adpcm(wide[w].data(), wide[w].size(), w, st, ImaEncoder::kGreedy, codes[w].data());
    ends[w] = st;
  }
  EXPECT_EQ(codes[2], codes[3]);
  EXPECT_EQ(codes[2], codes[4]);
  EXPECT_NE(codes[1], codes[2]);
  EXPECT_EQ(Fingerprint(codes[2]), 0x25d8f8b6e01da2f9ull);

  // Chunks carried through the state give the whole call's bytes (greedy:
  // even chunks; an odd chunk's last code lives only in the state).
  std::vector<uint8_t> joined;
  ImaState st{};
  for (size_t at = 0; at < 1000; at += 250) {
    std::vector<uint8_t> part(125);
    AudioopLin2Adpcm(wide[2].data() + 2 * at, 500, 2, st, ImaEncoder::kGreedy, part.data());
    joined.insert(joined.end(), part.begin(), part.end());
  }
  EXPECT_TRUE(std::equal(joined.begin(), joined.end(), codes[2].begin()));

  // The search's chunks carry the state its decoder reaches: decoding the
  // joined chunks in one call ends in that state.
  joined.clear();
  st = {};
  for (size_t at = 0; at < 1000; at += 250) {
    std::vector<uint8_t> part(125);
    AudioopLin2Adpcm(wide[2].data() + 2 * at, 500, 2, st, ImaEncoder::kSearch, part.data());
    joined.insert(joined.end(), part.begin(), part.end());
  }
  std::vector<uint8_t> decoded(joined.size() * 2 * 2);
  ImaState dst{};
  AudioopAdpcm2Lin(joined.data(), joined.size(), 2, dst, decoded.data());
  EXPECT_EQ(dst.predictor, st.predictor);
  EXPECT_EQ(dst.index, st.index);
  std::vector<int16_t> y(1000);
  std::memcpy(y.data(), decoded.data(), decoded.size());
  std::vector<int16_t> x1000(x.begin(), x.begin() + 1000);
  EXPECT_GT(SnrDb(x1000, y.data()), 20.0);

  // adpcm2lin and the G.711 decoders put the 16-bit value in the top bytes.
  for (int w = 1; w <= 4; ++w) {
    std::vector<uint8_t> wout(4 * static_cast<size_t>(w));
    ImaState s{};
    const uint8_t code = 0x77;
    AudioopAdpcm2Lin(&code, 1, w, s, wout.data());
    ImaState ref{};
    const int32_t first = ImaApply(ImaArithmetic::kShiftAdd, ref, 7);
    const auto top = static_cast<uint8_t>(static_cast<uint32_t>(first) >> 8);
    EXPECT_EQ(wout[static_cast<size_t>(w) - 1], w == 1 ? static_cast<uint8_t>(first >> 8) : top)
        << w;
    const uint8_t ulaw = 0x80;
    AudioopG7112Lin(G711Law::kUlaw, &ulaw, 1, w, wout.data());
    EXPECT_EQ(wout[static_cast<size_t>(w) - 1], static_cast<uint8_t>(32124 >> 8)) << w;
    std::vector<uint8_t> g(1);
    AudioopLin2G711(G711Law::kUlaw, wout.data(), static_cast<size_t>(w), w, g.data());
    EXPECT_EQ(g[0], 0x80) << w;
  }
}

}  // namespace
}  // namespace nuv::codecs
