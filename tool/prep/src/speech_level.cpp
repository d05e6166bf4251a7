#include "nuv/prep/speech_level.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace nuv::prep {
namespace {

// Method B's constants: the envelope's time constant, the hangover that
// bridges the short pauses of speech, and the margin between the active
// level and the threshold the activity is counted at.
constexpr double kTimeConstantS = 0.03;
constexpr double kHangoverS = 0.2;
constexpr double kMarginDb = 15.9;

// Thresholds a factor of two apart, from one 16-bit step up to full scale.
constexpr int kThresholds = 16;

double Threshold(int j) { return std::ldexp(1.0, j - (kThresholds - 1)); }

double Db(double power) { return 10.0 * std::log10(power); }

}  // namespace

std::optional<SpeechLevel> MeasureSpeechLevel(const Audio& audio) {
  const std::size_t frames = audio.frames();
  if (frames == 0 || audio.rate == 0) return std::nullopt;
  const double g = std::exp(-1.0 / (audio.rate * kTimeConstantS));
  const auto hangover = static_cast<std::uint64_t>(std::ceil(kHangoverS * audio.rate));

  std::array<std::uint64_t, kThresholds> active{};
  std::array<std::uint64_t, kThresholds> hang;
  hang.fill(hangover);  // no activity is carried into the file's start
  double p = 0, q = 0, energy = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    double x = 0;
    for (std::uint32_t c = 0; c < audio.channels; ++c) x += audio.samples[f * audio.channels + c];
    x /= audio.channels;
    energy += x * x;
    // Two cascaded one-pole smoothers of the magnitude: the envelope.
    p = g * p + (1 - g) * std::fabs(x);
    q = g * q + (1 - g) * p;
    for (int j = 0; j < kThresholds; ++j) {
      if (q >= Threshold(j)) {
        ++active[j];
        hang[j] = 0;
      } else if (hang[j] < hangover) {
        ++active[j];
        ++hang[j];
      }
    }
  }
  if (energy <= 0 || active[0] == 0) return std::nullopt;

  // The active level at threshold j, if speech were active for the count at
  // j, stands further above the threshold the lower the threshold; the
  // active speech level is where that distance equals the margin,
  // interpolated between the two thresholds that bracket it.
  auto level = [&](int j) { return Db(energy / static_cast<double>(active[j])); };
  auto distance = [&](int j) { return level(j) - 20.0 * std::log10(Threshold(j)); };
  SpeechLevel result;
  result.longTermDbov = Db(energy / static_cast<double>(frames));
  if (distance(0) <= kMarginDb) {
    result.activeDbov = level(0);
  } else {
    int j = 1;
    while (j < kThresholds && active[j] > 0 && distance(j) > kMarginDb) ++j;
    if (j == kThresholds || active[j] == 0) return std::nullopt;
    const double above = distance(j - 1), below = distance(j);
    const double t = (above - kMarginDb) / (above - below);
    result.activeDbov = level(j - 1) + t * (level(j) - level(j - 1));
  }
  result.activity = std::pow(10.0, (result.longTermDbov - result.activeDbov) / 10.0);
  return result;
}

}  // namespace nuv::prep
