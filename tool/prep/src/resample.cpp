/*
 * Converts interleaved float audio between sample rates through a soxr stream. The constructor
 * opens the stream, Process appends converted frames to the caller's vector and can be repeated
 * over consecutive blocks, and Finish drains what the filter still holds, so it comes last.
 * Resample runs that sequence over a whole Audio. With equal rates no stream is opened and samples
 * are copied through.
 */
#include "nuv/prep/resample.h"

#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "nuv/prep/steps.h"

namespace nuv::prep {

std::string ResampleRefusal(std::uint32_t from, std::uint32_t to) {
  return std::to_string(from) + " Hz to " + std::to_string(to) +
         " Hz: the resampler goes up at most " + std::to_string(kMaxUpsampling) + " times the rate";
}

Resampler::Resampler(std::uint32_t from, std::uint32_t to, std::uint32_t channels, bool veryHigh)
    : from_(from), to_(to), channels_(channels) {
  if (from == to) return;
  if (!ResamplerServes(from, to))
    throw std::runtime_error("cannot resample " + ResampleRefusal(from, to));
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(veryHigh ? SOXR_VHQ : SOXR_HQ, 0);
  // One thread: a tree is prepared by several jobs at once already.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(from, to, channels, &error, &io, &quality, &runtime);
  if (error || !soxr_) throw std::runtime_error(std::string("resampler: ") + (error ? error : "?"));
}

Resampler::~Resampler() {
  if (soxr_) soxr_delete(soxr_);
}

void Resampler::Process(const float* frames, std::size_t count, std::vector<float>& out) {
  if (!soxr_) {
    out.insert(out.end(), frames, frames + count * channels_);
    return;
  }
  // Room for what this call can give: its share of the ratio, and the
  // filter's delay on the last call.
  const double ratio = static_cast<double>(to_) / from_;
  // Counted in frames, not values: 480 frames from 24000 to 48000 Hz give 960 + 1024 = 1984. A
  // flush has count 0, so each of its passes offers 1024.
  const std::size_t room = static_cast<std::size_t>(std::ceil(count * ratio)) + 1024;
  for (;;) {
    const std::size_t start = out.size();
    out.resize(start + room * channels_);
    std::size_t used = 0, made = 0;
    const soxr_error_t error =
        soxr_process(soxr_, frames, count, &used, out.data() + start, room, &made);
    out.resize(start + made * channels_);
    if (error) throw std::runtime_error(std::string("resampler: ") + error);
    if (frames) {
      frames += used * channels_;
      count -= used;
      // A completely filled room may mean soxr has more output ready, so the loop runs again even
      // with no input left.
      if (count == 0 && made < room) return;
    } else if (made == 0) {
      return;  // flushed
    }
  }
}

// Null frames tell soxr the input has ended; Process then loops until a pass yields nothing.
void Resampler::Finish(std::vector<float>& out) { Process(nullptr, 0, out); }

Audio Resample(const Audio& in, std::uint32_t rate, bool veryHigh) {
  Audio out;
  out.rate = rate;
  out.channels = in.channels;
  // Empty input returns here too, so it never throws for a rate pair the resampler refuses.
  if (rate == in.rate || in.samples.empty()) {
    out.samples = in.samples;
    return out;
  }
  Resampler resampler(in.rate, rate, in.channels, veryHigh);
  out.samples.reserve(static_cast<std::size_t>(
      std::ceil(static_cast<double>(in.frames()) * rate / in.rate + 1) * in.channels));
  resampler.Process(in.samples.data(), in.frames(), out.samples);
  resampler.Finish(out.samples);
  return out;
}

}  // namespace nuv::prep
