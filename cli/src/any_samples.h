#pragma once
// The 16-bit samples of any file the tool reads, for comparison: a WAV file
// the converter accepts as the encoder widens it, a container decoded by our
// own decoder, and anything else libsndfile reads.

#include <string>

#include "wav_samples.h"

namespace nuv::cli {

// False with `error` set when the file is none of those. `params` tells the
// channels and rate; bitsPerSample is the source's width where it has one
// (16 for a decoded container).
bool ReadAnySamples(const std::string& path, WavSamples& out, std::string& error);

}  // namespace nuv::cli
