#pragma once
// Audio as the preparation steps pass it on: interleaved 32-bit float
// frames at full scale 1.0, with the rate and channel count beside them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nuv::prep {

struct Audio {
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::vector<float> samples;  // frames() * channels values, interleaved

  std::size_t frames() const { return channels ? samples.size() / channels : 0; }
  double seconds() const { return rate ? static_cast<double>(frames()) / rate : 0.0; }
};

// What an input was before it was read into floats.
struct SourceInfo {
  std::string container;  // "WAV", "FLAC", "OGG", "MPEG", ... (libsndfile's major format)
  std::string encoding;   // "PCM_16", "PCM_24", "FLOAT", "VORBIS", ... (its subtype)
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::uint64_t frames = 0;
  // Integer PCM of at most 16 bits: every value is an exact 16-bit step.
  bool exact16 = false;
  // Values that were no samples (NaN, infinite, past kMaxSampleMagnitude),
  // as read; they are replaced before any step sees them (ReplaceInvalid).
  std::uint64_t invalidSamples = 0;
  // The largest magnitude read, after that replacement: past 1.0 only in a
  // float input past full scale.
  float peak = 0;
};

}  // namespace nuv::prep
