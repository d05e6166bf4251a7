/*
 * Picks a reader for a file from its kind and contents, and leaves 16-bit samples with their
 * parameters in the caller's WavSamples. Header detection decides the branch: an accepted WAV goes
 * to ReadWavSamples, an accepted container is loaded whole and decoded, and a rejected file goes
 * through ReadAudioFile and QuantizeTo16. ReadWavSamples is also the fallback when the path cannot
 * be examined or opened, so the error text then comes from there.
 */
#include "any_samples.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "nuv/formats/detect.h"
#include "nuv/prep/codec.h"
#include "nuv/prep/read.h"
#include "nuv/prep/steps.h"
#include "text.h"

namespace nuv::cli {
namespace {

// The width the source's encoding names ("PCM_24", "FLOAT"), or 16.
std::int32_t SourceBits(const prep::SourceInfo& source) {
  if (source.encoding == "FLOAT") return 32;
  if (source.encoding == "DOUBLE") return 64;
  // rfind from position 0 is a prefix test. Only "24" and "32" reach stoi, so it cannot throw;
  // "PCM_16" or "PCM_U8" falls through to 16.
  if (source.encoding.rfind("PCM_", 0) == 0) {
    const std::string digits = source.encoding.substr(4);
    if (digits == "24" || digits == "32") return std::stoi(digits);
  }
  return 16;
}

}  // namespace

bool ReadAnySamples(const std::string& path, WavSamples& out, std::string& error) {
  // Anything but a regular file goes to the WAV reader, which opens pipes
  // without waiting for a writer and says why it cannot open the rest.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return ReadWavSamples(path, out, error);
  Detection detection;
  {
    std::ifstream input(path, std::ios::binary);
    if (!input) return ReadWavSamples(path, out, error);
    detection = DetectInputFormat(input);
  }
  if (detection.accepted() && !detection.isContainer()) return ReadWavSamples(path, out, error);
  if (detection.accepted()) {
    std::ifstream input(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(input)),
                                          std::istreambuf_iterator<char>());
    const prep::Codec codec;
    if (!codec.loaded()) {
      error = "Failed to load conversion libraries. (needed to decode " + EscapeName(path) + ")";
      return false;
    }
    std::optional<std::vector<std::int16_t>> samples = codec.Decode(bytes);
    if (!samples) {
      error = "cannot decode " + EscapeName(path);
      return false;
    }
    out.params = detection.params;
    out.params.bitsPerSample = 16;
    out.samples = std::move(*samples);
    // Makes the sample count a whole multiple of the channel count, which code that indexes by
    // frames times channels relies on.
    out.samples.resize(out.frames() * static_cast<unsigned>(out.params.channels));
    return true;
  }
  prep::ReadResult read = prep::ReadAudioFile(path);
  if (!read.ok()) return ReadWavSamples(path, out, error);  // the converter's own reason
  // Clears whatever the caller's object held before the three known fields are set.
  out.params = {};
  out.params.channels = static_cast<std::int32_t>(read.audio.channels);
  out.params.sampleRate = read.audio.rate;
  out.params.bitsPerSample = SourceBits(read.source);
  out.samples = prep::QuantizeTo16(read.audio);
  return true;
}

}  // namespace nuv::cli
