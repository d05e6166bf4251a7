/*
 * Computes what the review shows of a prompt: envelopes, spectrogram pictures, error figures,
 * loudness and base64 text. MakeSpectrogram produces one level per pixel, which SpectrogramPng
 * packs into a PNG; the other calculations stand alone and can run in any order. Samples are
 * interleaved, and the channel count must not be zero, since frame counts are found by dividing by
 * it. The functions share just the FFTW planner lock and a window table built on first use.
 */
#include "analysis.h"

#include <ebur128.h>
#include <fftw3.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace nuv::review {
namespace {

constexpr std::size_t kFftSize = 256;
// Columns 3/4 of a window apart: enough to follow speech, and a quarter
// fewer tiles' bytes than half-window steps.
constexpr std::size_t kHop = 192;
// The shown range: -80 dBFS (black) to -10 dBFS (white, 16 levels), where
// recorded speech and its coding noise lie.
constexpr double kFloorDb = -80;
constexpr double kTopDb = -10;
constexpr int kLevels = 16;

// Anything other than one channel is read as interleaved stereo: frame 3 is the mean of samples 6
// and 7. The result stays in 16-bit units.
double Mono(const std::vector<std::int16_t>& s, int channels, std::size_t frame) {
  if (channels == 1) return s[frame];
  return 0.5 * (static_cast<double>(s[2 * frame]) + s[2 * frame + 1]);
}

// FFTW's planner is not thread-safe; executing a plan on new arrays is.
std::mutex& PlannerMutex() {
  static std::mutex m;
  return m;
}

// Owns an FFTW plan and its two buffers; copying is deleted because two owners would free them
// twice. Construction and destruction both take the planner lock. A real transform of 256 values
// yields 129 complex ones, hence half the size plus one.
struct Plan {
  double* in;
  fftw_complex* out;
  fftw_plan plan;
  Plan() {
    std::lock_guard<std::mutex> lock(PlannerMutex());
    in = fftw_alloc_real(kFftSize);
    out = fftw_alloc_complex(kFftSize / 2 + 1);
    // FFTW_ESTIMATE picks a plan without timing trial runs, which suits a plan made anew for each
    // spectrogram.
    plan = fftw_plan_dft_r2c_1d(static_cast<int>(kFftSize), in, out, FFTW_ESTIMATE);
  }
  ~Plan() {
    std::lock_guard<std::mutex> lock(PlannerMutex());
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
  }
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;
};

// libpng hands over the file in pieces; the pointer registered with png_set_write_fn is the vector
// that gathers them.
void AppendPng(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

std::vector<std::uint8_t> EncodePng(const std::vector<std::uint8_t>& gray, std::uint32_t width,
                                    std::uint32_t height) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  // A libpng error jumps back to this test with a nonzero value. The partial output is then
  // dropped, so an empty vector means failure.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    out.clear();
    return out;
  }
  png_set_write_fn(png, &out, AppendPng, nullptr);
  // Four bits per pixel hold the 16 levels and halve what deflate sees.
  png_set_IHDR(png, info, width, height, 4, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  // `gray` holds one byte per pixel; packing makes libpng join two of them into each byte of the
  // 4-bit rows.
  png_set_packing(png);
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(gray.data() + static_cast<std::size_t>(y) * width);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

Envelope MakeEnvelope(const std::vector<std::int16_t>& samples, int channels,
                      std::uint32_t columns) {
  Envelope e;
  const std::size_t frames = samples.size() / static_cast<unsigned>(channels);
  // There are no more columns than frames, and at least one: 10 frames with 512 columns asked give
  // 10, and no frames give a single column of zeros.
  e.columns =
      static_cast<std::uint32_t>(std::min<std::size_t>(columns, std::max<std::size_t>(frames, 1)));
  std::vector<double> lo(e.columns, 0), hi(e.columns, 0);
  for (std::uint32_t c = 0; c < e.columns && frames > 0; ++c) {
    // Multiplying before dividing makes each column begin where the one before ended. With 1000
    // frames in 512 columns, column 0 covers frame 0 and column 1 covers frames 1 and 2.
    const std::size_t begin = frames * c / e.columns;
    const std::size_t end = std::max(begin + 1, frames * (c + 1) / e.columns);
    lo[c] = hi[c] = Mono(samples, channels, begin);
    for (std::size_t f = begin; f < end; ++f) {
      const double v = Mono(samples, channels, f);
      lo[c] = std::min(lo[c], v);
      hi[c] = std::max(hi[c], v);
    }
    e.peak = std::max({e.peak, -lo[c], hi[c]});
  }
  e.minMax.resize(2 * static_cast<std::size_t>(e.columns));
  // Silence gets scale 0 in place of a division by zero. With a peak of 1000, a column from -10 to
  // 10 scales to -1.27 and 1.27 and is stored as -2 and 2.
  const double scale = e.peak > 0 ? 127.0 / e.peak : 0;
  for (std::uint32_t c = 0; c < e.columns; ++c) {
    // Rounded outwards, so that a column that moved at all still shows.
    e.minMax[2 * c] = static_cast<std::int8_t>(std::floor(lo[c] * scale));
    e.minMax[2 * c + 1] = static_cast<std::int8_t>(std::ceil(hi[c] * scale));
  }
  return e;
}

Spectrogram MakeSpectrogram(const std::vector<std::int16_t>& samples, int channels,
                            std::uint32_t maxColumns, std::uint32_t rows) {
  const std::size_t frames = samples.size() / static_cast<unsigned>(channels);
  const std::size_t bins = kFftSize / 2;
  // One column per hop, rounded up: 1000 frames give 6. Beyond `maxColumns` hops the columns move
  // further apart instead of growing in number. `maxColumns` must be at least 1 for the clamp to
  // be valid.
  const auto columns = static_cast<std::uint32_t>(
      std::clamp<std::size_t>((frames + kHop - 1) / kHop, 1, maxColumns));
  static const std::vector<double> window = [] {
    std::vector<double> w(kFftSize);
    for (std::size_t i = 0; i < kFftSize; ++i)
      w[i] = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / kFftSize);
    return w;
  }();
  // Full-scale sine through the Hann window: amplitude 32768 * N / 4.
  const double reference = 32768.0 * kFftSize / 4;
  Plan plan;
  std::vector<double> in(kFftSize);
  std::vector<std::uint8_t> gray(static_cast<std::size_t>(columns) * rows, 0);
  fftw_complex* out = plan.out;
  for (std::uint32_t c = 0; c < columns; ++c) {
    // Centres run from the first frame to the end: 1000 frames in 6 columns are taken at 0, 200
    // and so on to 1000. A lone column sits in the middle, which also avoids dividing by zero.
    const std::size_t center = columns == 1 ? frames / 2 : frames * c / (columns - 1);
    for (std::size_t i = 0; i < kFftSize; ++i) {
      const std::ptrdiff_t f =
          static_cast<std::ptrdiff_t>(center + i) - static_cast<std::ptrdiff_t>(kFftSize / 2);
      // Windows at both ends reach outside the audio and are filled with zeros there. The index is
      // signed because the first column starts at -128.
      in[i] = f >= 0 && static_cast<std::size_t>(f) < frames
                  ? window[i] * Mono(samples, channels, static_cast<std::size_t>(f))
                  : 0.0;
    }
    fftw_execute_dft_r2c(plan.plan, in.data(), out);
    for (std::uint32_t r = 0; r < rows; ++r) {
      // Row r (from the bottom) takes the strongest of its bins.
      const std::size_t b0 = bins * r / rows, b1 = std::max(b0 + 1, bins * (r + 1) / rows);
      double power = 0;
      for (std::size_t b = b0; b < b1; ++b)
        power = std::max(power, out[b][0] * out[b][0] + out[b][1] * out[b][1]);
      // `power` is a squared magnitude, so it takes a factor of 10 where the reference amplitude
      // takes 20. Zero power is set to the floor, as its logarithm is infinite.
      const double db = power > 0 ? 10 * std::log10(power) - 20 * std::log10(reference) : kFloorDb;
      // A level of -45 dB lies halfway up the range and gives 8; -10 dB would give 16 and is
      // clamped to 15.
      const int level = static_cast<int>(
          std::clamp((db - kFloorDb) / (kTopDb - kFloorDb) * kLevels, 0.0, kLevels - 1.0));
      // Row 0 is the lowest frequency but is stored last, since the picture runs from the top
      // down.
      gray[static_cast<std::size_t>(rows - 1 - r) * columns + c] = static_cast<std::uint8_t>(level);
    }
  }
  return Spectrogram{columns, rows, std::move(gray)};
}

std::vector<std::uint8_t> SpectrogramPng(const Spectrogram& s) {
  return EncodePng(s.levels, s.columns, s.rows);
}

ErrorFigures MeasureError(const std::vector<std::int16_t>& original,
                          const std::vector<std::int16_t>& decoded) {
  ErrorFigures e;
  const std::size_t common = std::min(decoded.size(), original.size());
  e.diff.resize(common);
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < common; ++i) {
    // Widened first, as the difference can reach 65535, which 16 bits cannot hold.
    e.diff[i] = static_cast<std::int32_t>(decoded[i]) - original[i];
    signal += static_cast<double>(original[i]) * original[i];
    noise += static_cast<double>(e.diff[i]) * e.diff[i];
    e.peakError = std::max(e.peakError, static_cast<std::uint32_t>(std::abs(e.diff[i])));
  }
  // The peak and the clip count below run over the whole of their vectors, including a tail beyond
  // the common length.
  for (const std::int16_t v : original)
    e.originalPeak = std::max(e.originalPeak, std::abs(static_cast<std::int32_t>(v)));
  for (const std::int16_t v : decoded) e.clipped += v == 32767 || v == -32768;
  e.silent = signal == 0;
  // Zero noise is tested first, so a silent original decoded to silence gives +inf, not -inf. A
  // signal sum 10000 times the noise sum gives 40 dB.
  e.snrDb = noise == 0 ? std::numeric_limits<double>::infinity()
            : e.silent ? -std::numeric_limits<double>::infinity()
                       : 10 * std::log10(signal / noise);
  return e;
}

double IntegratedLoudness(const std::vector<std::int16_t>& samples, int channels,
                          std::uint32_t rate) {
  const double none = -std::numeric_limits<double>::infinity();
  if (samples.empty() || rate == 0) return none;
  ebur128_state* st = ebur128_init(static_cast<unsigned>(channels), rate, EBUR128_MODE_I);
  if (!st) return none;
  // The library wants frames, not samples, so the size is divided by the channels.
  ebur128_add_frames_short(st, samples.data(), samples.size() / static_cast<unsigned>(channels));
  double lufs = none;
  if (ebur128_loudness_global(st, &lufs) != EBUR128_SUCCESS) lufs = none;
  ebur128_destroy(&st);
  return std::isfinite(lufs) ? lufs : none;
}

std::string Base64(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    // Three bytes form a 24-bit number that is cut into four 6-bit digits, with missing bytes as
    // zero. The single byte 0x4D gives "TQ==".
    const std::uint32_t n = static_cast<std::uint32_t>(data[i]) << 16 |
                            (i + 1 < size ? static_cast<std::uint32_t>(data[i + 1]) << 8 : 0) |
                            (i + 2 < size ? data[i + 2] : 0);
    out += kDigits[n >> 18];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < size ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < size ? kDigits[n & 63] : '=';
  }
  return out;
}

}  // namespace nuv::review
