// Small deterministic signals for the codec tests.
#ifndef NUV_TESTS_ADPCM_TEST_SIGNAL_H
#define NUV_TESTS_ADPCM_TEST_SIGNAL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace nuv::adpcm::test {

// A few decaying, panned partials with noise: enough movement that every
// code of every width gets used.
inline std::vector<int16_t> Program(size_t frames, uint32_t channels, uint32_t seed = 1,
                                    double noiseRms = 300) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, noiseRms);
  std::vector<int16_t> v(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i);
    const double age = static_cast<double>(i % 2000);
    // Each 2000-frame burst starts at 0, so its first frame is noise alone, peaks near 0.89 at age
    // 80 and fades to about 0.06.
    const double env = std::min(1.0, age / 80.0) * std::exp(-age / 700.0);
    for (uint32_t c = 0; c < channels; ++c) {
      const double s =
          env * (14000 * std::sin(t * (0.031 + 0.011 * c)) + 6000 * std::sin(t * 0.37 + c)) +
          noise(rng);
      // Clamped before the cast, which would not saturate when a large noiseRms pushes s out of
      // range.
      v[i * channels + c] = static_cast<int16_t>(std::lround(std::clamp(s, -32768.0, 32767.0)));
    }
  }
  return v;
}

// n counts interleaved samples, not frames, and both inputs must hold that many.
inline double SnrDb(const std::vector<int16_t>& a, const int16_t* b, size_t n) {
  double sig = 0, err = 0;
  for (size_t i = 0; i < n; ++i) {
    sig += double(a[i]) * a[i];
    // Widened first because a difference can reach 65535, whose square overflows a 32-bit int.
    err += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  }
  // Identical samples, or n of 0, give 200 instead of dividing by zero.
  return err == 0 ? 200.0 : 10 * std::log10(sig / err);
}

inline constexpr int32_t kAllModes[] = {0, 1, 2, 3, 4, 5, 13};

}  // namespace nuv::adpcm::test

#endif  // NUV_TESTS_ADPCM_TEST_SIGNAL_H
