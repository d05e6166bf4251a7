// Telephony conditioning, the true-peak limiter and the active speech
// level, each held to a figure computed another way: the band against the
// analog Butterworth response it is derived from, the limiter against
// libebur128's true-peak meter, the speech level against signals whose
// active level is known by construction.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "nuv/prep/condition.h"
#include "nuv/prep/limiter.h"
#include "nuv/prep/prepare.h"
#include "nuv/prep/speech_level.h"
#include "nuv/prep/steps.h"

namespace nuv::prep {
namespace {

Audio Sine(std::uint32_t rate, double hz, double amplitude, double seconds, double phase = 0,
           std::uint32_t channels = 1) {
  Audio audio{rate, channels, {}};
  const auto frames = static_cast<std::size_t>(seconds * rate);
  audio.samples.resize(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    const double v = amplitude * std::sin(2 * std::numbers::pi * hz * f / rate + phase);
    for (std::uint32_t c = 0; c < channels; ++c)
      audio.samples[f * channels + c] = static_cast<float>(v);
  }
  return audio;
}

double RmsDb(const Audio& audio, std::size_t from) {
  double sum = 0;
  for (std::size_t i = from; i < audio.samples.size(); ++i)
    sum += double(audio.samples[i]) * audio.samples[i];
  return 10 * std::log10(sum / static_cast<double>(audio.samples.size() - from));
}

// The 4th-order Butterworth responses the band is designed from, at the
// frequencies the bilinear transform maps them to.
double AnalogBandDb(double hz, double low, double high, double rate) {
  const auto w = [&](double f) { return std::tan(std::numbers::pi * f / rate); };
  const double hp = 1 / (1 + std::pow(w(low) / w(hz), 8));
  const double lp = 1 / (1 + std::pow(w(hz) / w(high), 8));
  return 10 * std::log10(hp * lp);
}

TEST(Conditioning, BandFollowsItsButterworthResponseOnSweptSines) {
  constexpr std::uint32_t kRate = 8000;
  const Band band{300, 3400};
  for (const double hz :
       {60.0, 150.0, 300.0, 500.0, 1000.0, 2000.0, 3000.0, 3400.0, 3700.0, 3900.0}) {
    Audio tone = Sine(kRate, hz, 0.5, 2.0);
    const double before = RmsDb(tone, kRate);
    BandLimit(tone, band);
    const double gain = RmsDb(tone, kRate) - before;  // past the first second's transient
    EXPECT_NEAR(gain, AnalogBandDb(hz, 300, 3400, kRate), 0.05) << hz << " Hz";
  }
  // The edges, as documented.
  EXPECT_NEAR(AnalogBandDb(300, 300, 3400, kRate), -3.0, 0.1);
  EXPECT_NEAR(AnalogBandDb(3400, 300, 3400, kRate), -3.0, 0.1);
  EXPECT_LT(AnalogBandDb(150, 300, 3400, kRate), -23.0);
  // A band whose top passes 0.45 of the rate leaves the top open; one that
  // does not fit is refused.
  Audio wide = Sine(16000, 7000, 0.5, 1.0);
  const double wideBefore = RmsDb(wide, 8000);
  BandLimit(wide, Band{100, 7500});
  EXPECT_NEAR(RmsDb(wide, 8000), wideBefore, 0.05);
  EXPECT_FALSE(BandFits(Band{3400, 300}, 8000));
  EXPECT_FALSE(BandFits(Band{5000, 6000}, 8000));
  EXPECT_TRUE(BandFits(Band{300, 3400}, 8000));
}

TEST(Conditioning, DcRemovedAndFadesAtBothEnds) {
  Audio audio = Sine(8000, 440, 0.3, 1.0, 0.5, 2);
  for (std::size_t i = 0; i < audio.samples.size(); i += 2) audio.samples[i] += 0.2f;  // left only
  const Audio offset = audio;
  RemoveDc(audio);
  // Past the high-pass's settling, no offset is left and the tone is as it
  // was (440 Hz is far above the 20 Hz edge).
  for (std::uint32_t c = 0; c < 2; ++c) {
    double sum = 0;
    for (std::size_t i = 4000 * 2 + c; i < audio.samples.size(); i += 2) sum += audio.samples[i];
    EXPECT_NEAR(sum / 4000, 0.0, 1e-3);
  }
  double tone = 0, kept = 0;
  for (std::size_t f = 4000; f < audio.frames(); ++f) {
    tone += std::pow(offset.samples[f * 2] - 0.2, 2);
    kept += std::pow(audio.samples[f * 2], 2);
  }
  EXPECT_NEAR(10 * std::log10(kept / tone), 0.0, 0.05);
  // Digital silence after an offset stops being silence only for a moment,
  // so trimming still finds it.
  Audio tail{8000, 1, std::vector<float>(16000, 0.0f)};
  for (std::size_t f = 0; f < 8000; ++f) tail.samples[f] = 0.2f + offset.samples[f * 2 + 1];
  RemoveDc(tail);
  // 50 ms after the offset stops, the tail is under the default trim threshold.
  const double threshold = std::pow(10.0, kDefaultTrimDbfs / 20);
  for (std::size_t f = 8000 + 400; f < 16000; ++f)
    ASSERT_LT(std::fabs(tail.samples[f]), threshold) << f;

  const Audio unfaded = audio;
  Fade(audio, 10);  // 80 frames at each end
  EXPECT_EQ(audio.samples[0], 0.0f);
  EXPECT_EQ(audio.samples[1], 0.0f);
  EXPECT_EQ(audio.samples[audio.samples.size() - 1], 0.0f);
  for (std::size_t f = 80; f < audio.frames() - 80; ++f) {
    ASSERT_EQ(audio.samples[f * 2], unfaded.samples[f * 2]) << f;
  }
  // Never louder than the unfaded signal, rising from the edge to it.
  for (std::size_t f = 0; f < 80; ++f) {
    EXPECT_LE(std::fabs(audio.samples[f * 2]), std::fabs(unfaded.samples[f * 2]) + 1e-7);
  }
  EXPECT_NEAR(audio.samples[79 * 2], unfaded.samples[79 * 2], 0.01);
  // A file shorter than two fades fades over its halves.
  Audio tiny = Sine(8000, 440, 0.5, 0.004);  // 32 frames
  Fade(tiny, 10);
  EXPECT_EQ(tiny.samples.front(), 0.0f);
  EXPECT_EQ(tiny.samples[31], 0.0f);
}

// Full-scale transients of several kinds, each put through the limiter.
struct Transient {
  const char* name;
  Audio audio;
};

std::vector<Transient> Transients() {
  std::vector<Transient> cases;
  // A sine at a quarter of the rate, sampled 45 degrees off its peaks: the
  // samples stand 3 dB under the true peak.
  cases.push_back({"quarter-rate sine", Sine(8000, 2000, 1.0, 0.5, std::numbers::pi / 4)});
  Audio clicks = Sine(8000, 300, 0.05, 1.0);
  for (std::size_t at : {1000u, 1001u, 4000u, 6000u, 6003u})
    clicks.samples[at] = (at % 2) ? -1.0f : 1.0f;
  cases.push_back({"clicks on a quiet tone", clicks});
  Audio square{48000, 2, {}};
  for (std::size_t f = 0; f < 24000; ++f) {
    const float v = (f / 60) % 2 ? -1.0f : 1.0f;
    square.samples.push_back(v);
    square.samples.push_back(f < 12000 ? v * 0.5f : -v);
  }
  cases.push_back({"stereo square", square});
  Audio noise{16000, 1, {}};
  std::uint64_t state = 7;
  for (std::size_t f = 0; f < 16000; ++f) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    noise.samples.push_back(
        static_cast<float>((static_cast<double>(state >> 11) * 0x1p-53 - 0.5) * 3.0));
  }
  cases.push_back({"noise past full scale", noise});
  return cases;
}

TEST(Limiter, TruePeakUnderTheCeilingWithoutHardClipping) {
  for (Transient& c : Transients()) {
    SCOPED_TRACE(c.name);
    const Audio before = c.audio;
    const LimitResult result = LimitTruePeak(c.audio, -1.0);
    EXPECT_LE(TruePeakDbtp(c.audio), -1.0);
    EXPECT_GT(result.maxReductionDb, 0.0);
    EXPECT_GT(result.framesReduced, 0u);
    // One gain for every channel of a frame, and a gain that moves no
    // faster than the look-ahead lets it: a ramp, not a clip.
    const std::size_t window = static_cast<std::size_t>(kLimiterLookaheadMs * before.rate / 1000);
    std::optional<double> previousGain;
    for (std::size_t f = 0; f < before.frames(); ++f) {
      std::optional<double> frameGain;
      for (std::uint32_t ch = 0; ch < before.channels; ++ch) {
        const float in = before.samples[f * before.channels + ch];
        if (std::fabs(in) <= 1e-3) continue;
        const double g = c.audio.samples[f * before.channels + ch] / in;
        if (frameGain) {
          EXPECT_NEAR(g, *frameGain, 1e-5) << "frame " << f;
        }
        frameGain = g;
      }
      if (!frameGain) continue;
      EXPECT_LE(*frameGain, 1.0 + 1e-6);
      if (previousGain) {
        EXPECT_LE(std::fabs(*frameGain - *previousGain), 4.0 / window) << "frame " << f;
      }
      previousGain = frameGain;
    }
  }
  // Audio under the ceiling is left exactly as it is.
  Audio quiet = Sine(8000, 440, 0.5, 1.0);
  const Audio copy = quiet;
  const LimitResult none = LimitTruePeak(quiet, -1.0);
  EXPECT_EQ(quiet.samples, copy.samples);
  EXPECT_EQ(none.framesReduced, 0u);
}

std::optional<double> Lufs(const Audio& audio) {
  const Level level = MeasureLevel(audio);
  if (!level.hasLoudness) return std::nullopt;
  return level.loudnessLufs;
}

TEST(Limiter, LoudnessTargetReachedUnderTheCeilingFromUnevenLevels) {
  // Tones with clicks at uneven levels, from far too quiet to far too loud:
  // the louder targets need the limiter, and its loss is made up.
  for (const double amplitude : {0.01, 0.05, 0.2, 0.9}) {
    SCOPED_TRACE(amplitude);
    Audio audio = Sine(8000, 250, amplitude, 3.0);
    for (std::size_t at = 500; at < audio.samples.size(); at += 3000) audio.samples[at] = 1.0f;
    const std::optional<Levelled> levelled = ReachLevel(audio, -16.0, -1.0, 60.0, Lufs);
    ASSERT_TRUE(levelled);
    EXPECT_NEAR(*Lufs(audio), -16.0, 0.1);
    EXPECT_LE(TruePeakDbtp(audio), -1.0);
    EXPECT_NEAR(levelled->levelDb, *Lufs(audio), 1e-9);
    // The quieter ones need gain enough to push their clicks over.
    EXPECT_EQ(levelled->limit.maxReductionDb > 0, amplitude < 0.5);
  }
  // What cannot be measured is left alone; the gain never passes its bound.
  Audio silence{8000, 1, std::vector<float>(8000, 0.0f)};
  EXPECT_FALSE(ReachLevel(silence, -20, -1, 60, Lufs));
  Audio faint = Sine(8000, 250, 1e-3, 3.0);
  const std::optional<Levelled> bounded = ReachLevel(faint, -20, -1, 20, Lufs);
  ASSERT_TRUE(bounded);
  EXPECT_DOUBLE_EQ(bounded->gainDb, 20.0);
}

TEST(SpeechLevel, KnownActiveLevels) {
  // Active throughout: the active level is the signal's own power.
  const double sineDbov = 20 * std::log10(0.1 / std::sqrt(2.0));
  const std::optional<SpeechLevel> sine = MeasureSpeechLevel(Sine(8000, 440, 0.1, 8.0));
  ASSERT_TRUE(sine);
  EXPECT_NEAR(sine->activeDbov, sineDbov, 0.05);
  EXPECT_NEAR(sine->activity, 1.0, 0.01);
  Audio noise{16000, 1, {}};
  std::uint64_t state = 3;
  double power = 0;
  for (int i = 0; i < 16000 * 8; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    noise.samples.push_back(
        static_cast<float>((static_cast<double>(state >> 11) * 0x1p-53 - 0.5) * 0.2));
    power += double(noise.samples.back()) * noise.samples.back();
  }
  EXPECT_NEAR(MeasureSpeechLevel(noise)->activeDbov, 10 * std::log10(power / noise.samples.size()),
              0.05);

  // Bursts of 1 s with 1 s of silence between: active for the bursts, the
  // 0.2 s hangover after each and the envelope's decay, so a little above
  // the bursts' share of the time; the active level stands near the
  // bursts' own, far above the long-term level.
  Audio bursts = Sine(8000, 440, 0.1, 10.0);
  for (std::size_t f = 0; f < bursts.frames(); ++f) {
    if ((f / 8000) % 2) bursts.samples[f] = 0;
  }
  const std::optional<SpeechLevel> b = MeasureSpeechLevel(bursts);
  ASSERT_TRUE(b);
  EXPECT_NEAR(b->longTermDbov, 20 * std::log10(0.1 / std::sqrt(2.0)) - 10 * std::log10(2.0), 0.05);
  EXPECT_GT(b->activity, 0.6);
  EXPECT_LT(b->activity, 0.7);
  EXPECT_NEAR(b->activeDbov, b->longTermDbov - 10 * std::log10(b->activity), 1e-9);
  EXPECT_NEAR(b->activeDbov, sineDbov, 1.2);

  // Twice the amplitude is 6.02 dB more, the activity the same; a
  // full-scale sine stands at -3.01 dBov.
  Audio louder = bursts;
  for (float& v : louder.samples) v *= 2;
  const std::optional<SpeechLevel> l = MeasureSpeechLevel(louder);
  ASSERT_TRUE(l);
  EXPECT_NEAR(l->activeDbov - b->activeDbov, 20 * std::log10(2.0), 0.01);
  EXPECT_NEAR(l->activity, b->activity, 0.01);
  EXPECT_NEAR(MeasureSpeechLevel(Sine(8000, 440, 1.0, 8.0))->activeDbov, -3.01, 0.05);

  EXPECT_FALSE(MeasureSpeechLevel(Audio{8000, 1, std::vector<float>(8000, 0.0f)}));
  EXPECT_FALSE(MeasureSpeechLevel(Audio{8000, 1, {}}));
}

}  // namespace
}  // namespace nuv::prep
