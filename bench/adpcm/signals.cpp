/*
 * Synthesizes speech-like, music-like, silent and transient signals, moves 16-bit samples to and
 * from WAV files and measures SNR. Speech, music and transients each seed a local Rng with a
 * constant, so the same arguments give the same sequence of draws. Since every draw advances that
 * one generator, adding, removing or reordering a draw changes all later material. Speech and
 * music are built in double, scaled as a whole by Normalize and only then rounded by ToSample,
 * while Silence and Transients write integers directly.
 */
#include "signals.h"

#include "file_builders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>

namespace nuv::bench {
namespace {

class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double holds exactly, so the result lies in [0, 1) and
  // never reaches 1.
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  double Symmetric() { return 2.0 * Uniform() - 1.0; }

 private:
  uint64_t s_;
};

int16_t ToSample(double v) {
  // Clamping comes before rounding so that the narrowing cast always fits: 40000.0 becomes 32767.
  return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// Two-pole resonator at centre frequency f with bandwidth bw.
struct Resonator {
  double y1 = 0, y2 = 0;
  // The coefficients are worked out again on each call, so f and bw may move from sample to sample
  // while y1 and y2 carry the ringing on. One instance must therefore serve one continuous stream.
  double Run(double x, double f, double bw, double rate) {
    // The pole radius stays below 1 for any positive bw, which keeps the feedback stable. With bw
    // 80 at 8000 Hz it is about 0.969.
    const double r = std::exp(-std::numbers::pi * bw / rate);
    const double a1 = 2 * r * std::cos(2 * std::numbers::pi * f / rate);
    const double a2 = -r * r;
    const double y = (1 - r) * x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

void Normalize(std::vector<double>& v, double peak) {
  double m = 0;
  for (double x : v) m = std::max(m, std::fabs(x));
  // An empty or all-zero vector has no peak to scale by and is left as it is.
  if (m > 0) {
    for (double& x : v) x *= peak / m;
  }
}

}  // namespace

Signal SpeechLike(uint32_t rate, uint32_t channels, double seconds) {
  const size_t n = static_cast<size_t>(seconds * rate);
  std::vector<double> mono(n);
  Rng rng(0x5EEC4);
  Resonator f1, f2, f3, fric;
  double phase = 0;
  size_t pos = 0;
  while (pos < n) {
    // One syllable: a voiced nucleus, maybe a fricative, maybe a pause.
    const size_t len = static_cast<size_t>((0.12 + 0.18 * rng.Uniform()) * rate);
    // The pitch starts between 90 and 230 Hz and glides to 0.8 to 1.2 times that by the end of the
    // syllable.
    const double pitch0 = 90 + 140 * rng.Uniform();
    const double pitch1 = pitch0 * (0.8 + 0.4 * rng.Uniform());
    const double fa[3] = {300 + 500 * rng.Uniform(), 900 + 1400 * rng.Uniform(),
                          2300 + 800 * rng.Uniform()};
    const double fb[3] = {300 + 500 * rng.Uniform(), 900 + 1400 * rng.Uniform(),
                          2300 + 800 * rng.Uniform()};
    const double loud = 0.3 + 0.7 * rng.Uniform();
    const bool fricative = rng.Uniform() < 0.4;
    // A fricative takes the first third of the syllable. A length of 0 skips its branch below, so
    // the division by fricLen is never reached with 0.
    const size_t fricLen = fricative ? len / 3 : 0;
    for (size_t i = 0; i < len && pos < n; ++i, ++pos) {
      const double u = static_cast<double>(i) / static_cast<double>(len);
      double s = 0;
      if (i < fricLen) {
        const double env = std::sin(std::numbers::pi * i / fricLen);
        // The noise centre follows low sample rates down: at 8000 Hz it is 3200 Hz, not 4500.
        s = 0.25 * env * fric.Run(rng.Symmetric(), std::min(0.4 * rate, 4500.0), 1500, rate);
      } else {
        // Runs from 0 to just under 1 over the voiced part, so the sine is not negative and the
        // fractional power is defined.
        const double uv = (i - fricLen) / static_cast<double>(len - fricLen);
        const double env = std::pow(std::sin(std::numbers::pi * uv), 0.6);
        const double f0 = pitch0 + (pitch1 - pitch0) * u;
        // Phase counts in cycles and lives outside the syllable loop, so the pulse train resumes
        // where the last voiced part left it.
        phase += f0 / rate;
        if (phase >= 1) phase -= 1;
        // Rosenberg-like glottal flow derivative: open 40 %, a sharp 8 % closing.
        double glottal = 0;
        if (phase < 0.4) {
          glottal = std::sin(std::numbers::pi * phase / 0.4);
        } else if (phase < 0.48) {
          // The argument covers only a quarter period: the value falls from 0 to nearly -5, then
          // jumps back to 0 at phase 0.48.
          glottal = -5.0 * std::sin(std::numbers::pi * (phase - 0.4) / 0.16);
        }
        const double src = glottal + 0.01 * rng.Symmetric();
        double v = 0;
        const double bws[3] = {80, 120, 200};
        const double gains[3] = {1.0, 0.6, 0.3};
        Resonator* rs[3] = {&f1, &f2, &f3};
        for (int k = 0; k < 3; ++k) {
          // Formants glide from fa to fb across the syllable. The cap keeps them below half the
          // sample rate: at 6000 Hz, a 3100 Hz formant is held at 2700.
          const double f = std::min(fa[k] + (fb[k] - fa[k]) * u, 0.45 * rate);
          v += gains[k] * rs[k]->Run(src, f, bws[k], rate);
        }
        s = loud * env * v;
      }
      mono[pos] = s;
    }
    if (rng.Uniform() < 0.3) {
      const size_t gap = static_cast<size_t>((0.05 + 0.25 * rng.Uniform()) * rate);
      for (size_t i = 0; i < gap && pos < n; ++i, ++pos) mono[pos] = 0;
    }
  }
  Normalize(mono, 0.89 * 32767);
  Signal out{"speech", rate, channels, {}};
  out.samples.resize(n * channels);
  for (size_t i = 0; i < n; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      // A second channel hears the same talker a little quieter and later.
      const size_t j = (c == 0 || i < 40) ? i : i - 40;
      out.samples[i * channels + c] = ToSample(mono[j] * (c == 0 ? 1.0 : 0.7));
    }
  }
  return out;
}

Signal MusicLike(uint32_t rate, uint32_t channels, double seconds) {
  const size_t n = static_cast<size_t>(seconds * rate);
  // The mix is always interleaved stereo; a mono result is folded down at the end.
  std::vector<double> mix(n * 2, 0.0);
  Rng rng(0x3A51C);
  const double notes[] = {110.0,  146.83, 164.81, 196.0,  220.0,  261.63, 293.66,
                          329.63, 392.0,  440.0,  523.25, 587.33, 659.25, 880.0};
  double t = 0;
  while (t < seconds) {
    const double f = notes[rng.Next() % std::size(notes)];
    const double pan = rng.Uniform();
    const double amp = 0.3 + 0.7 * rng.Uniform();
    const size_t start = static_cast<size_t>(t * rate);
    // The delay line's length sets the pitch: 110 Hz at 8000 Hz gives 72 samples. At least two are
    // needed for line[next] to be a different element.
    const size_t period = std::max<size_t>(2, static_cast<size_t>(rate / f));
    std::vector<double> line(period);
    // A pluck's excitation is a soft, band-limited burst, not white noise.
    double lp = 0;
    const double soft = 0.3 + 0.5 * rng.Uniform();
    for (double& v : line) v = lp += soft * (rng.Symmetric() - lp);
    const double decay = 0.996 + 0.0035 * rng.Uniform();
    // The inner min keeps the unsigned subtraction from wrapping, giving length 0 if start reaches
    // n. Otherwise a note rings for up to three seconds.
    const size_t len = std::min(n - std::min(n, start), static_cast<size_t>(3.0 * rate));
    size_t k = 0;
    for (size_t i = 0; i < len; ++i) {
      const size_t next = (k + 1) % period;
      const double v = line[k];
      // Each pass replaces a sample with the damped mean of itself and its neighbour, so high
      // frequencies die away first. The old value was saved in v for output.
      line[k] = decay * 0.5 * (line[k] + line[next]);
      k = next;
      mix[2 * (start + i)] += amp * (1 - pan) * v;
      mix[2 * (start + i) + 1] += amp * pan * v;
    }
    t += 0.12 + 0.5 * rng.Uniform();
  }
  for (double& v : mix) v += 0.002 * rng.Symmetric();
  Normalize(mix, 0.89 * 32767);
  Signal out{"music", rate, channels, {}};
  out.samples.resize(n * channels);
  for (size_t i = 0; i < n; ++i) {
    if (channels == 1) {
      out.samples[i] = ToSample(0.5 * (mix[2 * i] + mix[2 * i + 1]));
    } else {
      out.samples[2 * i] = ToSample(mix[2 * i]);
      out.samples[2 * i + 1] = ToSample(mix[2 * i + 1]);
    }
  }
  return out;
}

Signal Silence(uint32_t rate, uint32_t channels, double seconds) {
  Signal out{"silence", rate, channels, {}};
  out.samples.assign(static_cast<size_t>(seconds * rate) * channels, 0);
  return out;
}

Signal Transients(uint32_t rate, uint32_t channels, double seconds) {
  const size_t n = static_cast<size_t>(seconds * rate);
  Signal out{"transients", rate, channels, {}};
  out.samples.assign(n * channels, 0);
  Rng rng(0x7EA57);
  size_t pos = 0;
  while (pos < n) {
    const size_t gap = static_cast<size_t>((0.02 + 0.1 * rng.Uniform()) * rate);
    pos += gap;
    const size_t len = static_cast<size_t>((0.005 + 0.05 * rng.Uniform()) * rate);
    const uint64_t kind = rng.Next() % 3;
    const size_t half = 1 + rng.Next() % 40;
    // The gap may already have carried pos past n, so the bound is tested before any write.
    for (size_t i = 0; i < len && pos < n; ++i, ++pos) {
      int16_t v = 0;
      if (kind == 0) v = ((i / half) % 2) ? 32767 : -32768;       // square burst
      if (kind == 1) v = i == 0 ? 32767 : (i == 1 ? -32768 : 0);  // click
      if (kind == 2) v = -32768;                                  // step to the rail
      for (uint32_t c = 0; c < channels; ++c) {
        // Mirrors within the 16-bit range: -32768 becomes 32767, where plain negation would not
        // fit. A 0 becomes -1.
        out.samples[pos * channels + c] = c == 0 ? v : static_cast<int16_t>(-1 - v);
      }
    }
  }
  return out;
}

namespace {
uint32_t Le32(const unsigned char* p) {
  // The top byte is widened to unsigned first, because shifting it as an int could reach the sign
  // bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

Signal ReadWav16(const std::string& path) {
  Signal out{path, 0, 0, {}};
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return out;
  size_t p = 12;
  uint16_t bits = 0;
  while (p + 8 <= b.size()) {
    const uint32_t len = Le32(&b[p + 4]);
    if (std::memcmp(&b[p], "fmt ", 4) == 0 && p + 24 <= b.size()) {
      out.channels = Le16(&b[p + 10]);
      out.rate = Le32(&b[p + 12]);
      bits = Le16(&b[p + 22]);
    } else if (std::memcmp(&b[p], "data", 4) == 0) {
      // The format must come before the data: until a "fmt " chunk is read, bits is 0 and the
      // result has no samples.
      if (bits != 16) return out;
      // A length beyond the end of the file is cut to the bytes present, and an odd last byte is
      // dropped: 1001 bytes give 500 samples.
      const size_t avail = std::min<size_t>(len, b.size() - p - 8) / 2;
      out.samples.resize(avail);
      std::memcpy(out.samples.data(), &b[p + 8], avail * 2);
      return out;
    }
    p += 8 + len + (len & 1);
  }
  return out;
}

bool WriteWav16(const std::string& path, const Signal& s) {
  const auto dataBytes = static_cast<uint32_t>(s.samples.size() * 2);
  const nuv::test::Bytes h =
      nuv::test::WavHeader(static_cast<uint16_t>(s.channels), s.rate, 16, dataBytes);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
  out.write(reinterpret_cast<const char*>(s.samples.data()), dataBytes);
  return static_cast<bool>(out);
}

// Compares summed energies: an original of 100 decoded as 90 gives 10000 / 100, or 20 dB. With n
// of 0 both sums are 0 and the result is INFINITY.
double SnrDb(const int16_t* original, const int16_t* decoded, size_t n) {
  double sig = 0, err = 0;
  for (size_t i = 0; i < n; ++i) {
    const double o = original[i];
    const double e = o - decoded[i];
    sig += o * o;
    err += e * e;
  }
  if (sig == 0) return err == 0 ? INFINITY : -INFINITY;  // silence
  if (err == 0) return INFINITY;
  return 10.0 * std::log10(sig / err);
}

}  // namespace nuv::bench
