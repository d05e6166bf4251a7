#pragma once
// The pictures and figures of one prompt: decimated envelopes, spectrogram
// tiles (FFTW, written as PNG) and loudness (libebur128).

#include <cstdint>
#include <string>
#include <vector>

namespace nuv::review {

// Per column, the smallest and the largest value of the mono mix, scaled so
// that `peak` is 127: min0, max0, min1, max1, …
struct Envelope {
  std::uint32_t columns = 0;
  double peak = 0;  // 16-bit units
  std::vector<std::int8_t> minMax;
};
Envelope MakeEnvelope(const std::vector<std::int16_t>& samples, int channels,
                      std::uint32_t columns);

// A spectrogram of the mono mix as a grayscale PNG: time left to right,
// frequency from 0 (bottom) to half the rate (top), level from -80 dBFS
// (black) to -10 dBFS (white) in 16 steps, 0 dBFS being a full-scale sine.
struct Spectrogram {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::vector<std::uint8_t> levels;  // 0 to 15, row by row from the top
};
Spectrogram MakeSpectrogram(const std::vector<std::int16_t>& samples, int channels,
                            std::uint32_t maxColumns, std::uint32_t rows);
std::vector<std::uint8_t> SpectrogramPng(const Spectrogram& spectrogram);

// How far a decoded prompt is from its original, over their common length
// as compare measures it: the table's figures and the error the page draws
// and plays.
struct ErrorFigures {
  double snrDb = 0;             // +inf when no sample differs; -inf for a silent original
  std::uint32_t peakError = 0;  // largest |decoded - original|
  std::uint64_t clipped = 0;    // decoded samples at full scale, over all of them
  std::int32_t originalPeak = 0;
  bool silent = false;             // the original is all zeros over the common length
  std::vector<std::int32_t> diff;  // decoded - original, per sample
};
ErrorFigures MeasureError(const std::vector<std::int16_t>& original,
                          const std::vector<std::int16_t>& decoded);

// Integrated loudness in LUFS (ITU-R BS.1770); -inf for silence.
double IntegratedLoudness(const std::vector<std::int16_t>& samples, int channels,
                          std::uint32_t rate);

std::string Base64(const std::uint8_t* data, std::size_t size);

}  // namespace nuv::review
