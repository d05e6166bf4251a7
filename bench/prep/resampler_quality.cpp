// The resampler's quality beside sox's `rate -v`: a sine sweep through the
// telephone band taken 48 kHz -> 8 kHz -> 48 kHz (SNR of the round trip
// against the sweep), and a sweep above 4 kHz taken to 8 kHz (what leaks
// through the stopband, against its input power).
//
// Usage: prep_resampler_quality [SOX]   (SOX defaults to "sox" on PATH)

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "nuv/prep/steps.h"

namespace {

using nuv::prep::Audio;

constexpr std::uint32_t kHigh = 48000;
constexpr std::uint32_t kLow = 8000;
constexpr double kSeconds = 8.0;

// An exponential sweep from f0 to f1 Hz at half scale.
Audio Sweep(double f0, double f1) {
  Audio a;
  a.rate = kHigh;
  a.channels = 1;
  const auto n = static_cast<std::size_t>(kSeconds * kHigh);
  const double k = std::log(f1 / f0) / kSeconds;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kHigh;
    a.samples.push_back(
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * f0 * (std::exp(k * t) - 1) / k)));
  }
  return a;
}

void Write(const std::string& path, const Audio& a) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(a.rate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  sf_writef_float(f, a.samples.data(), static_cast<sf_count_t>(a.frames()));
  sf_close(f);
}

Audio Read(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  Audio a;
  if (!f) return a;
  a.rate = static_cast<std::uint32_t>(info.samplerate);
  a.channels = static_cast<std::uint32_t>(info.channels);
  a.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(f, a.samples.data(), info.frames);
  sf_close(f);
  return a;
}

// SNR of `b` against `a`, a tenth of a second in from each end.
double Snr(const Audio& a, const Audio& b) {
  const std::size_t edge = a.rate / 10;
  const std::size_t n = std::min(a.frames(), b.frames());
  double s = 0, e = 0;
  for (std::size_t i = edge; i + edge < n; ++i) {
    s += double{a.samples[i]} * a.samples[i];
    e += (double{a.samples[i]} - b.samples[i]) * (double{a.samples[i]} - b.samples[i]);
  }
  return 10 * std::log10(s / e);
}

double Power(const Audio& a) {
  const std::size_t edge = a.rate / 10;
  double s = 0;
  std::size_t count = 0;
  for (std::size_t i = edge; i + edge < a.frames(); ++i, ++count)
    s += double{a.samples[i]} * a.samples[i];
  return s / count;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string sox = std::string(argc > 1 ? argv[1] : "sox") + " -V1";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("prep-quality-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const Audio band = Sweep(20, 3400);
  const Audio stop = Sweep(4400, 20000);
  const std::string bandIn = (dir / "band.wav").string(), stopIn = (dir / "stop.wav").string();
  Write(bandIn, band);
  Write(stopIn, stop);

  std::printf("%-24s %18s %20s\n", "resampler", "round-trip SNR", "stopband leak");
  const auto row = [](const char* name, double snr, double leak) {
    if (std::isfinite(leak)) {
      std::printf("%-24s %15.1f dB %17.1f dB\n", name, snr, leak);
    } else {
      // sox computes in 32-bit integers: a leak under their last step is 0.
      std::printf("%-24s %15.1f dB %20s\n", name, snr, "< -187 dB");
    }
  };
  for (const bool vhq : {false, true}) {
    const Audio back = nuv::prep::Resample(nuv::prep::Resample(band, kLow, vhq), kHigh, vhq);
    const Audio leak = nuv::prep::Resample(stop, kLow, vhq);
    row(vhq ? "libsoxr VHQ" : "libsoxr HQ (default)", Snr(band, back),
        10 * std::log10(Power(leak) / Power(stop)));
  }
  for (const char* quality : {"-v", "-h"}) {
    const std::string low = (dir / "low.wav").string(), back = (dir / "back.wav").string(),
                      leak = (dir / "leak.wav").string();
    const std::string q = quality;
    const std::string commands = sox + " " + bandIn + " -e floating-point -b 32 " + low + " rate " +
                                 q + " 8000 && " + sox + " " + low + " -e floating-point -b 32 " +
                                 back + " rate " + q + " 48000 && " + sox + " " + stopIn +
                                 " -e floating-point -b 32 " + leak + " rate " + q + " 8000";
    if (std::system(commands.c_str()) != 0) {
      std::fprintf(stderr, "sox failed: %s\n", commands.c_str());
      return 1;
    }
    const std::string name = "sox rate " + q;
    row(name.c_str(), Snr(band, Read(back)), 10 * std::log10(Power(Read(leak)) / Power(stop)));
  }
  std::filesystem::remove_all(dir);
  return 0;
}
