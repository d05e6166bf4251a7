#include "any_samples.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "files.h"
#include "nuv/formats/detect.h"
#include "nuv/prep/codec.h"
#include "nuv/prep/read.h"
#include "nuv/prep/steps.h"
#include "text.h"

namespace nuv::cli {
namespace {

// The width the source's encoding names ("PCM_24", "FLOAT"), or 16.
std::uint32_t SourceBits(const prep::SourceInfo& source) {
  if (source.encoding == "FLOAT") return 32;
  if (source.encoding == "DOUBLE") return 64;
  if (source.encoding == "PCM_24") return 24;
  if (source.encoding == "PCM_32") return 32;
  return 16;
}

}  // namespace

bool OpenAnySamples(const std::string& path, WavSampleReader& reader, std::string& error) {
  // Anything but a regular file goes to the WAV reader, which opens pipes
  // without waiting for a writer and says why it cannot open the rest.
  struct stat st {};
  if (IsStdio(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return reader.Open(path, error);
  Detection detection;
  {
    std::ifstream input(path, std::ios::binary);
    if (!input) return reader.Open(path, error);
    detection = DetectInputFormat(input);
  }
  if (detection.accepted() && !detection.isContainer()) return reader.Open(path, error);
  if (detection.accepted()) {
    std::ifstream input(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(input)),
                                          std::istreambuf_iterator<char>());
    const prep::Codec codec;
    std::optional<std::vector<std::int16_t>> samples = codec.Decode(bytes);
    if (!samples) {
      error = "cannot decode " + EscapeName(path) +
              (codec.loaded() ? "" : ": Failed to load conversion libraries.");
      return false;
    }
    reader.Hold(std::move(*samples), static_cast<std::uint32_t>(detection.params.channels),
                detection.params.sampleRate, 16);
    return true;
  }
  prep::ReadResult read = prep::ReadAudioFile(path);
  if (!read.ok()) return reader.Open(path, error);  // the converter's own reason
  reader.Hold(prep::QuantizeTo16(read.audio), read.audio.channels, read.audio.rate,
              SourceBits(read.source));
  return true;
}

}  // namespace nuv::cli
