#include <soxr.h>

#include <cmath>
#include <stdexcept>

#include "nuv/prep/steps.h"

namespace nuv::prep {

Audio Resample(const Audio& in, std::uint32_t rate, bool veryHigh) {
  if (rate == in.rate || in.samples.empty()) {
    Audio out = in;
    out.rate = rate;
    return out;
  }
  Audio out;
  out.rate = rate;
  out.channels = in.channels;
  const double ratio = static_cast<double>(rate) / in.rate;
  const auto outFrames =
      static_cast<std::size_t>(std::llround(static_cast<double>(in.frames()) * ratio));
  // One frame of room past the rounded length: soxr may round the other way.
  out.samples.resize((outFrames + 1) * in.channels);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(veryHigh ? SOXR_VHQ : SOXR_HQ, 0);
  // Without threads: a tree is converted by several jobs at once already.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  std::size_t done = 0;
  const soxr_error_t error =
      soxr_oneshot(in.rate, rate, in.channels, in.samples.data(), in.frames(), nullptr,
                   out.samples.data(), outFrames + 1, &done, &io, &quality, &runtime);
  if (error) throw std::runtime_error(std::string("resampler: ") + error);
  out.samples.resize(done * in.channels);
  return out;
}

}  // namespace nuv::prep
