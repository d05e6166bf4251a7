#pragma once
// Reads a WAV file's samples for comparison, through the library's own
// header reader; 4- and 8-bit samples are widened as the encoder widens them.

#include <cstdint>
#include <string>
#include <vector>

#include "nuv/formats/audio_params.h"

namespace nuv::cli {

struct WavSamples {
  AudioParams params{};
  std::vector<std::int16_t> samples;  // interleaved, 16-bit
  std::uint64_t frames() const {
    return params.channels > 0 ? samples.size() / static_cast<unsigned>(params.channels) : 0;
  }
};

// False with `error` set when the file cannot be opened or is not a WAV file
// the converter accepts. Reads the payload present, at most what the header
// declares; a trailing partial frame is dropped.
bool ReadWavSamples(const std::string& path, WavSamples& out, std::string& error);

}  // namespace nuv::cli
