#pragma once
// The 16-bit samples of any file the tool reads, for comparison: a WAV file
// the converter accepts as the encoder widens it, a container decoded by our
// own decoder, and anything else as the prompts layer reads it (the
// preparation's reader, with what convert does to it without options).

#include <string>

#include "conversion/wav_samples.h"
#include "inspect/standard_format.h"

namespace nuv::cli {

// Opens `reader` on `path`: a WAV file the converter accepts is read as it
// is, a block at a time; a container or any other audio is decoded whole
// first. False with `error` set when the file is none of those, in the
// words every command uses. The reader's width is the source's where it
// has one (16 for a container).
// With `reading`, a file of a standard format (standard_format.h) is
// decoded by the library's decoder of it; `format` gets what the file was
// read as ("wav", "adp", "ima-wav", libsndfile's "FLAC PCM_16").
bool OpenAnySamples(const std::string& path, WavSampleReader& reader, std::string& error,
                    const ReadSettings* reading = nullptr, std::string* format = nullptr);

// Opens REFERENCE and OTHER of a comparison: --from names OTHER's format,
// and a raw OTHER has the reference's channels and rate unless --channels
// or --rate say otherwise. `*Format` get what each was read as.
bool OpenReference(const std::string& refPath, const std::string& otherPath,
                   const ReadSettings& reading, WavSampleReader& reference, WavSampleReader& other,
                   std::string& refFormat, std::string& otherFormat, std::string& error);

// Brings `other` to `reference`'s channel count and rate, with the
// preparation's own steps (averaged or copied channels, libsoxr), when they
// differ: read whole, then served from memory. A rate that is the
// reference's modulo 65536 (a container keeps 16 bits of it) is left. `done` says what was done
// ("48000 Hz resampled to 8000 Hz"), empty when nothing was. False with
// `error` set when a read fails.
bool MatchReference(const WavSampleReader& reference, WavSampleReader& other, std::string& done,
                    std::string& error);

}  // namespace nuv::cli
