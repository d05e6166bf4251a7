#include "nuv/prep/limiter.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <numbers>
#include <vector>

namespace nuv::prep {
namespace {

double ToDb(double ratio) { return ratio > 0 ? 20.0 * std::log10(ratio) : -1e9; }
double FromDb(double db) { return std::pow(10.0, db / 20.0); }

// The interpolator that finds peaks between samples: a windowed sinc
// (Blackman, 32 taps a phase) at 8 phases. It looks further and finer than
// the meter's own 4 times, so that what the limiter lets through the meter
// finds under the ceiling too.
constexpr int kPhases = 8;
constexpr int kHalfTaps = 16;

using Phase = std::array<double, 2 * kHalfTaps>;

std::array<Phase, kPhases> Interpolator() {
  std::array<Phase, kPhases> phases{};
  for (int p = 1; p < kPhases; ++p) {
    const double frac = static_cast<double>(p) / kPhases;
    for (int k = 0; k < 2 * kHalfTaps; ++k) {
      // Tap k weighs the sample at offset k - kHalfTaps + 1 from the left one.
      const double t = frac - (k - kHalfTaps + 1);
      const double sinc = std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
      const double x = (t + kHalfTaps) / (2.0 * kHalfTaps);  // 0..1 across the window
      const double window = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * x) +
                            0.08 * std::cos(4 * std::numbers::pi * x);
      phases[p][k] = sinc * window;
    }
  }
  return phases;
}

// The largest value of `v` over [i - half + 1, i + half] for every i.
std::vector<double> WindowMaximum(const std::vector<double>& v, int half) {
  std::vector<double> out(v.size());
  std::deque<std::size_t> candidates;  // indices with decreasing values
  std::size_t next = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    for (; next < v.size() && next <= i + half; ++next) {
      while (!candidates.empty() && v[candidates.back()] <= v[next]) candidates.pop_back();
      candidates.push_back(next);
    }
    while (candidates.front() + half <= i) candidates.pop_front();
    out[i] = v[candidates.front()];
  }
  return out;
}

// The largest |tap| sum over the phases: no value between two samples can
// pass this times the largest magnitude under the interpolator.
double TapBound(const std::array<Phase, kPhases>& phases) {
  double bound = 1.0;
  for (const Phase& phase : phases) {
    double sum = 0;
    for (const double tap : phase) sum += std::fabs(tap);
    bound = std::max(bound, sum);
  }
  return bound;
}

// The largest magnitude of every channel at frame f and between f and its
// neighbours, for every frame where that could pass `ceiling`; frames that
// cannot reach it (the bound on the interpolator says so) get their sample
// peak alone, which is all the gain below needs of them.
std::vector<float> FramePeaks(const Audio& audio, double ceiling) {
  static const std::array<Phase, kPhases> phases = Interpolator();
  static const double bound = TapBound(phases);
  const std::size_t frames = audio.frames();
  const std::uint32_t ch = audio.channels;
  std::vector<double> magnitude(frames, 0.0);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::uint32_t c = 0; c < ch; ++c) {
      magnitude[f] =
          std::max(magnitude[f], static_cast<double>(std::fabs(audio.samples[f * ch + c])));
    }
  }
  std::vector<float> peaks(magnitude.begin(), magnitude.end());
  // The interpolator of the segment (f, f + 1) reads frames
  // f - kHalfTaps + 1 ... f + kHalfTaps.
  const std::vector<double> reach = WindowMaximum(magnitude, kHalfTaps);
  auto at = [&](std::ptrdiff_t f, std::uint32_t c) -> double {
    if (f < 0 || f >= static_cast<std::ptrdiff_t>(frames)) return 0.0;
    return audio.samples[static_cast<std::size_t>(f) * ch + c];
  };
  for (std::size_t f = 0; f + 1 < frames; ++f) {
    if (reach[f] * bound <= ceiling) continue;
    double peak = 0;
    for (std::uint32_t c = 0; c < ch; ++c) {
      for (int p = 1; p < kPhases; ++p) {
        double v = 0;
        for (int k = 0; k < 2 * kHalfTaps; ++k) {
          v += phases[p][k] * at(static_cast<std::ptrdiff_t>(f) + k - kHalfTaps + 1, c);
        }
        peak = std::max(peak, std::fabs(v));
      }
    }
    // A peak between f and f + 1 is the business of the gain at both.
    peaks[f] = std::max(peaks[f], static_cast<float>(peak));
    peaks[f + 1] = std::max(peaks[f + 1], static_cast<float>(peak));
  }
  return peaks;
}

// The smallest value of `v` over [i, i + window) for every i.
std::vector<double> ForwardMinimum(const std::vector<double>& v, std::size_t window) {
  std::vector<double> out(v.size());
  std::deque<std::size_t> candidates;  // indices with increasing values
  std::size_t next = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    for (; next < v.size() && next < i + window; ++next) {
      while (!candidates.empty() && v[candidates.back()] >= v[next]) candidates.pop_back();
      candidates.push_back(next);
    }
    while (candidates.front() < i) candidates.pop_front();
    out[i] = v[candidates.front()];
  }
  return out;
}

// One pass: the gain every frame needs, taken ahead and smoothed so that at
// every frame it is at most what that frame needs. Returns the gains.
std::vector<double> GainCurve(const Audio& audio, double ceiling) {
  const std::vector<float> peaks = FramePeaks(audio, ceiling);
  std::vector<double> need(peaks.size());
  for (std::size_t f = 0; f < peaks.size(); ++f) {
    need[f] = peaks[f] > ceiling ? ceiling / peaks[f] : 1.0;
  }
  const auto window = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::llround(kLimiterLookaheadMs * audio.rate / 1000.0)));
  // m[i] <= need over [i, i + window); every m averaged into frame f below
  // comes from an i in (f - window, f], whose range holds f.
  const std::vector<double> m = ForwardMinimum(need, window);
  const double release = 1.0 - std::exp(-1.0 / (kLimiterReleaseMs * audio.rate / 1000.0));
  // The frames before the start hold the least that the first frames need,
  // as far as each one's window reaches into the file, so that the average
  // is at most what every frame needs from the very first one.
  std::vector<double> held;
  held.reserve(window - 1 + m.size());
  double lowest = 1.0;
  for (std::size_t k = 0; k + 1 < window; ++k) {
    if (k < need.size()) lowest = std::min(lowest, need[k]);
    held.push_back(lowest);
  }
  double r = lowest;
  for (std::size_t f = 0; f < m.size(); ++f) {
    r = std::min(m[f], r + (1.0 - r) * release);
    held.push_back(r);
  }
  std::vector<double> gain(m.size());
  double sum = 0;
  for (std::size_t k = 0; k + 1 < window; ++k) sum += held[k];
  for (std::size_t f = 0; f < m.size(); ++f) {
    sum += held[f + window - 1];
    gain[f] = sum / static_cast<double>(window);
    sum -= held[f];
  }
  return gain;
}

struct MeterCloser {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

}  // namespace

double TruePeakDbtp(const Audio& audio) {
  if (audio.channels == 0 || audio.rate == 0 || audio.samples.empty()) return -1e9;
  std::unique_ptr<ebur128_state, MeterCloser> meter(
      ebur128_init(audio.channels, audio.rate, EBUR128_MODE_TRUE_PEAK));
  if (!meter || ebur128_add_frames_float(meter.get(), audio.samples.data(), audio.frames()) !=
                    EBUR128_SUCCESS) {
    return -1e9;
  }
  double peak = 0;
  for (std::uint32_t c = 0; c < audio.channels; ++c) {
    double p = 0;
    if (ebur128_true_peak(meter.get(), c, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
  }
  return ToDb(peak);
}

namespace {

// The gain curve run to a fixed point at an inner ceiling; `total` gathers
// the gain each frame got.
void LimitAt(Audio& audio, double ceiling, std::vector<double>& total) {
  // The gain of one pass leaves the peaks between samples a trace above the
  // ceiling where the gain moves under the interpolator; a second pass
  // (rarely a third) takes what is left.
  for (int pass = 0; pass < 4; ++pass) {
    const std::vector<double> gain = GainCurve(audio, ceiling);
    bool changed = false;
    for (std::size_t f = 0; f < gain.size(); ++f) {
      if (gain[f] >= 1.0) continue;
      changed = true;
      total[f] *= gain[f];
      for (std::uint32_t c = 0; c < audio.channels; ++c) {
        float& v = audio.samples[f * audio.channels + c];
        v = static_cast<float>(v * gain[f]);
      }
    }
    if (!changed) break;
  }
}

}  // namespace

LimitResult LimitTruePeak(Audio& audio, double ceilingDbtp) {
  LimitResult result;
  if (audio.samples.empty() || audio.rate == 0 || !std::isfinite(ceilingDbtp)) return result;
  // A little under the ceiling: the 16-bit quantisation that follows adds
  // its step. Where the meter finds more between the samples than this
  // interpolator does (noise up to the Nyquist frequency, which the two
  // filters pass differently), the inner ceiling is lowered by what is left
  // over and the limiter run again from the input.
  double inner = ceilingDbtp - 0.02;
  Audio limited;
  std::vector<double> total;
  for (int round = 0; round < 6; ++round) {
    limited = audio;
    total.assign(audio.frames(), 1.0);
    LimitAt(limited, FromDb(inner), total);
    const double over = TruePeakDbtp(limited) - ceilingDbtp;
    if (over <= 0) break;
    inner -= over + 0.01;
  }
  audio = std::move(limited);
  double lowest = 1.0;
  for (const double g : total) {
    if (g < 1.0) ++result.framesReduced;
    lowest = std::min(lowest, g);
  }
  result.maxReductionDb = lowest < 1.0 ? -ToDb(lowest) : 0.0;
  return result;
}

std::optional<Levelled> ReachLevel(Audio& audio, double target, double ceilingDbtp,
                                   double maxGainDb, const LevelMeasure& measure) {
  const std::optional<double> start = measure(audio);
  if (!start || !std::isfinite(*start) || !std::isfinite(target)) return std::nullopt;
  std::optional<Levelled> best;
  Audio bestAudio;
  double gainDb = std::min(target - *start, maxGainDb);
  for (int round = 0; round < 6; ++round) {
    Audio candidate = audio;
    const double g = FromDb(gainDb);
    for (float& v : candidate.samples) v = static_cast<float>(v * g);
    const LimitResult limit = LimitTruePeak(candidate, ceilingDbtp);
    const std::optional<double> level = measure(candidate);
    if (!level) break;
    const bool stalled = best && std::fabs(*level - best->levelDb) < 0.01;
    best = Levelled{gainDb, limit, *level, 0};
    bestAudio = std::move(candidate);
    const double missing = target - *level;
    if (std::fabs(missing) <= 0.05 || gainDb >= maxGainDb || stalled) break;
    gainDb = std::min(gainDb + missing, maxGainDb);
  }
  if (!best) return std::nullopt;
  audio = std::move(bestAudio);
  best->truePeakDbtp = TruePeakDbtp(audio);
  return best;
}

}  // namespace nuv::prep
