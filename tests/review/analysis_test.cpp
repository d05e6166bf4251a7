// The review page's pictures: envelopes keep every extreme, spectrograms put
// a tone at its frequency and silence at the floor, loudness is BS.1770's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis.h"

namespace nuv::review {
namespace {

std::vector<std::int16_t> Sine(double hz, double amplitude, std::size_t frames, int channels,
                               std::uint32_t rate = 8000) {
  std::vector<std::int16_t> v(frames * static_cast<unsigned>(channels));
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      v[i * static_cast<unsigned>(channels) + static_cast<unsigned>(c)] = static_cast<std::int16_t>(
          std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
  return v;
}

TEST(Envelope, KeepsEveryExtremeOfItsColumn) {
  std::vector<std::int16_t> v(1000, 0);
  v[5] = 20000;     // one sample in column 0
  v[999] = -32768;  // the last sample, in the last column
  v[505] = 100;     // small, but it must still show
  const Envelope e = MakeEnvelope(v, 1, 100);
  ASSERT_EQ(e.columns, 100u);
  EXPECT_DOUBLE_EQ(e.peak, 32768);
  EXPECT_GT(e.minMax[1], 0);           // column 0's maximum
  EXPECT_EQ(e.minMax[2 * 99], -127);   // the last column's minimum
  EXPECT_GE(e.minMax[2 * 50 + 1], 1);  // rounded outwards
  EXPECT_EQ(e.minMax[2 * 20], 0);
  EXPECT_EQ(e.minMax[2 * 20 + 1], 0);
  // Fewer frames than columns: one column per frame; stereo is mixed.
  const Envelope short_ = MakeEnvelope({1000, -1000, 3000, 3000}, 2, 100);
  EXPECT_EQ(short_.columns, 2u);
  EXPECT_DOUBLE_EQ(short_.peak, 3000);
  EXPECT_EQ(short_.minMax[0], 0);
}

TEST(Spectrogram, PutsAToneAtItsRowAndSilenceAtTheFloor) {
  for (const double hz : {500.0, 1000.0, 3000.0}) {
    const Spectrogram s = MakeSpectrogram(Sine(hz, 0.5, 8000, 1), 1, 256, 64);
    ASSERT_EQ(s.levels.size(), static_cast<std::size_t>(s.columns) * s.rows);
    EXPECT_LE(s.columns, 256u);
    // Row r from the bottom covers r/64 to (r+1)/64 of half the rate.
    const auto expectedRow = static_cast<std::uint32_t>(hz / 4000 * 64);
    for (std::uint32_t c = 2; c + 2 < s.columns; ++c) {
      std::uint32_t brightest = 0;
      for (std::uint32_t r = 0; r < s.rows; ++r)
        if (s.levels[(s.rows - 1 - r) * s.columns + c] >
            s.levels[(s.rows - 1 - brightest) * s.columns + c])
          brightest = r;
      EXPECT_NEAR(brightest, expectedRow, 1) << hz << " Hz, column " << c;
      EXPECT_EQ(s.levels[(s.rows - 1 - brightest) * s.columns + c], 15);
    }
  }
  const Spectrogram quiet = MakeSpectrogram(std::vector<std::int16_t>(4000, 0), 1, 256, 64);
  for (const std::uint8_t level : quiet.levels) EXPECT_EQ(level, 0);
  const std::vector<std::uint8_t> png = SpectrogramPng(quiet);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
}

TEST(Error, FiguresOverTheCommonLength) {
  const std::vector<std::int16_t> original = {1000, -1000, 1000, -1000, 5};
  // An error of 10 on every sample: SNR 10 log10(1e6 / 100) = 40 dB over the
  // four common samples; the original's fifth is past the decoded end.
  const ErrorFigures e = MeasureError(original, {1010, -990, 1010, -990});
  EXPECT_NEAR(e.snrDb, 40, 1e-9);
  EXPECT_EQ(e.peakError, 10u);
  EXPECT_EQ(e.diff.size(), 4u);
  EXPECT_EQ(e.originalPeak, 1000);
  EXPECT_FALSE(e.silent);

  const ErrorFigures same = MeasureError(original, original);
  EXPECT_TRUE(std::isinf(same.snrDb) && same.snrDb > 0);
  const ErrorFigures rails = MeasureError({32767, -32768, 0}, {32767, -32768, -32768});
  EXPECT_EQ(rails.clipped, 3u);
  EXPECT_EQ(rails.peakError, 32768u);
  const ErrorFigures silent = MeasureError({0, 0}, {1, 0});
  EXPECT_TRUE(silent.silent);
  EXPECT_TRUE(std::isinf(silent.snrDb) && silent.snrDb < 0);
}

TEST(Loudness, FollowsTheLevelAndIsNoneForSilence) {
  // A 1 kHz sine at -20 dBFS reads about -23 LUFS in mono (BS.1770's -3.01
  // offset for a full-scale sine of one channel).
  const double lufs = IntegratedLoudness(Sine(1000, 0.1, 16000, 1), 1, 8000);
  EXPECT_NEAR(lufs, -23.0, 0.7);
  EXPECT_NEAR(IntegratedLoudness(Sine(1000, 0.2, 16000, 1), 1, 8000) - lufs, 6.02, 0.1);
  EXPECT_TRUE(std::isinf(IntegratedLoudness(std::vector<std::int16_t>(16000, 0), 1, 8000)));
}

TEST(Base64, EncodesEveryTail) {
  const std::uint8_t bytes[] = {'M', 'a', 'n'};
  EXPECT_EQ(Base64(bytes, 3), "TWFu");
  EXPECT_EQ(Base64(bytes, 2), "TWE=");
  EXPECT_EQ(Base64(bytes, 1), "TQ==");
  EXPECT_EQ(Base64(bytes, 0), "");
}

}  // namespace
}  // namespace nuv::review
