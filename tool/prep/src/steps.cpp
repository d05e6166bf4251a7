#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "nuv/prep/limiter.h"
#include "nuv/prep/steps.h"

namespace nuv::prep {
namespace {

double ToDb(double ratio) { return ratio > 0 ? 20.0 * std::log10(ratio) : -1e9; }
double FromDb(double db) { return std::pow(10.0, db / 20.0); }

struct Ebur128Closer {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Ebur128Handle = std::unique_ptr<ebur128_state, Ebur128Closer>;

// Loudness meter over one file; histogram mode keeps its memory fixed
// however long the file, and lets several meters be read as one programme.
// `alsoMode` adds what else the same pass should measure.
Ebur128Handle Meter(const Audio& audio, int alsoMode = 0) {
  Ebur128Handle state(
      ebur128_init(audio.channels, audio.rate, EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM | alsoMode));
  if (!state) return state;
  if (!audio.samples.empty() && ebur128_add_frames_float(state.get(), audio.samples.data(),
                                                         audio.frames()) != EBUR128_SUCCESS) {
    state.reset();
  }
  return state;
}

float PeakOf(const Audio& audio) { return SamplePeak(audio.samples); }

// A small fixed-seed generator (xorshift64*): the same sequence on every
// platform and library, which the standard distributions do not promise.
class Dither {
 public:
  // Uniform on [0, 1).
  double Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<double>((state_ * 0x2545F4914F6CDD1Dull) >> 11) * 0x1p-53;
  }
  // Triangular on (-1, 1): the sum of two uniforms.
  double Triangular() { return Next() - Next(); }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace

std::uint64_t ReplaceInvalid(std::span<float> samples) {
  std::uint64_t replaced = 0;
  for (float& v : samples) {
    if (IsSampleValue(v)) continue;
    // Full scale as the 16-bit output has it, so that nothing more is
    // clamped of it.
    v = std::isnan(v) ? 0.0f : v > 0 ? static_cast<float>(kFullScale) : -1.0f;
    ++replaced;
  }
  return replaced;
}

float SamplePeak(std::span<const float> samples) {
  float peak = 0;
  for (const float v : samples) peak = std::max(peak, std::fabs(v));
  return peak;
}

Audio Remix(const Audio& in, std::uint32_t channels) {
  if (channels == in.channels || in.channels == 0) return in;
  Audio out;
  out.rate = in.rate;
  out.channels = channels;
  const std::size_t frames = in.frames();
  out.samples.resize(frames * channels);
  const float* src = in.samples.data();
  float* dst = out.samples.data();
  if (in.channels == 1) {
    for (std::size_t f = 0; f < frames; ++f)
      for (std::uint32_t c = 0; c < channels; ++c) dst[f * channels + c] = src[f];
    return out;
  }
  // Each output channel averages the input channels that fall to it.
  for (std::uint32_t oc = 0; oc < channels; ++oc) {
    std::uint32_t count = 0;
    for (std::uint32_t ic = oc; ic < in.channels; ic += channels) ++count;
    const double scale = 1.0 / count;
    for (std::size_t f = 0; f < frames; ++f) {
      double sum = 0;
      for (std::uint32_t ic = oc; ic < in.channels; ic += channels)
        sum += src[f * in.channels + ic];
      dst[f * channels + oc] = static_cast<float>(sum * scale);
    }
  }
  return out;
}

TrimResult TrimSilence(const Audio& in, double thresholdDbfs, double padMs) {
  TrimResult result;
  const std::size_t frames = in.frames();
  const auto threshold = static_cast<float>(FromDb(thresholdDbfs));
  auto loud = [&](std::size_t f) {
    for (std::uint32_t c = 0; c < in.channels; ++c)
      if (std::fabs(in.samples[f * in.channels + c]) > threshold) return true;
    return false;
  };
  std::size_t first = 0;
  while (first < frames && !loud(first)) ++first;
  if (first == frames) {
    result.audio = in;
    result.allSilent = frames > 0;
    return result;
  }
  std::size_t last = frames - 1;
  while (last > first && !loud(last)) --last;
  const auto pad = static_cast<std::size_t>(std::llround(std::max(0.0, padMs) * in.rate / 1000.0));
  const std::size_t begin = first > pad ? first - pad : 0;
  const std::size_t end = std::min(frames, last + 1 + pad);
  result.leadingFrames = begin;
  result.trailingFrames = frames - end;
  result.audio.rate = in.rate;
  result.audio.channels = in.channels;
  result.audio.samples.assign(in.samples.begin() + static_cast<std::ptrdiff_t>(begin * in.channels),
                              in.samples.begin() + static_cast<std::ptrdiff_t>(end * in.channels));
  return result;
}

Level MeasureLevel(const Audio& in) {
  Level level;
  level.peakDbfs = ToDb(PeakOf(in));
  // The loudness and the true peak from one meter: the audio is filtered
  // once, and each figure is what a meter of its own gives.
  const Ebur128Handle meter = Meter(in, EBUR128_MODE_TRUE_PEAK);
  double lufs = 0;
  if (meter && ebur128_loudness_global(meter.get(), &lufs) == EBUR128_SUCCESS &&
      std::isfinite(lufs)) {
    level.loudnessLufs = lufs;
    level.hasLoudness = true;
  }
  if (meter && !in.samples.empty()) {
    double peak = 0;
    for (std::uint32_t c = 0; c < in.channels; ++c) {
      double p = 0;
      if (ebur128_true_peak(meter.get(), c, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
    }
    level.truePeakDbtp = ToDb(peak);
  }
  return level;
}

std::optional<double> MeasureSetLoudness(std::span<const Audio* const> files) {
  std::vector<Ebur128Handle> meters;
  std::vector<ebur128_state*> states;
  for (const Audio* file : files) {
    Ebur128Handle meter = Meter(*file);
    if (!meter) continue;
    states.push_back(meter.get());
    meters.push_back(std::move(meter));
  }
  double lufs = 0;
  if (states.empty() ||
      ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS ||
      !std::isfinite(lufs)) {
    return std::nullopt;
  }
  return lufs;
}

double Headroom(const Audio& in) {
  const float peak = PeakOf(in);
  return peak > 0 ? ToDb(kFullScale / peak) : 1e9;
}

GainResult ApplyGain(Audio& audio, double gainDb, double ceilingDb) {
  GainResult result;
  result.requestedDb = gainDb;
  const double requested = FromDb(gainDb);
  for (const float v : audio.samples)
    if (std::fabs(v * requested) > kFullScale) ++result.wouldClip;
  result.appliedDb = std::max(-kMaxGainDb, std::min({gainDb, ceilingDb, Headroom(audio)}));
  const auto gain = static_cast<float>(FromDb(result.appliedDb));
  for (float& v : audio.samples) v *= gain;
  return result;
}

std::vector<std::int16_t> QuantizeTo16(const Audio& in, std::uint64_t* clamped, bool* dithered) {
  std::vector<std::int16_t> out(in.samples.size());
  bool exact = true;
  for (const float v : in.samples) {
    const float scaled = v * 32768.0f;
    if (scaled != std::nearbyint(scaled) || scaled < -32768.0f || scaled > 32767.0f) {
      exact = false;
      break;
    }
  }
  std::uint64_t over = 0;
  if (exact) {
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<std::int16_t>(in.samples[i] * 32768.0f);
  } else {
    Dither dither;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double v = std::floor(in.samples[i] * 32768.0 + dither.Triangular() + 0.5);
      if (v > 32767.0 || v < -32768.0) {
        // Dither alone may step past full scale; only a sample that was
        // past it before dither counts as clamped.
        if (std::fabs(in.samples[i]) > kFullScale) ++over;
      }
      out[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
  }
  if (clamped) *clamped = over;
  if (dithered) *dithered = !exact;
  return out;
}

}  // namespace nuv::prep
