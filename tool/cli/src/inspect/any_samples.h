#pragma once
// The 16-bit samples of any file the tool reads, for comparison: a WAV file
// the converter accepts as the encoder widens it, a container decoded by our
// own decoder, and anything else libsndfile reads.

#include <string>

#include "conversion/wav_samples.h"

namespace nuv::cli {

// Opens `reader` on `path`: a WAV file the converter accepts is read as it
// is, a block at a time; a container or a file libsndfile reads is decoded
// whole first. False with `error` set when the file is none of those. The
// reader's width is the source's where it has one (16 for a container).
bool OpenAnySamples(const std::string& path, WavSampleReader& reader, std::string& error);

}  // namespace nuv::cli
