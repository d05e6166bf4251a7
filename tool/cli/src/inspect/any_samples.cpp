#include "inspect/any_samples.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "common/files.h"
#include "common/text.h"
#include "nuv/prep/codec.h"
#include "nuv/prep/read.h"
#include "nuv/prep/steps.h"
#include "nuvaudio_api.h"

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
  nuv_result probe;
  nuv_result_init(&probe);
  nuv_probe_file(path.c_str(), &probe);
  if (probe.status == NUV_ERROR_OPEN_INPUT) return reader.Open(path, error);
  const bool accepted = probe.status == NUV_OK;
  if (accepted && probe.kind != NUV_KIND_CONTAINER) return reader.Open(path, error);
  if (accepted) {
    std::ifstream input(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(input)),
                                          std::istreambuf_iterator<char>());
    const prep::Codec codec;
    std::optional<std::vector<std::int16_t>> samples = codec.Decode(bytes);
    if (!samples) {
      error = "cannot decode " + EscapeName(path) +
              (codec.loaded() ? "" : std::string(": ") + nuv_strerror(NUV_ERROR_LOAD_LIBRARIES));
      return false;
    }
    reader.Hold(std::move(*samples), probe.channels, probe.sample_rate, 16);
    return true;
  }
  prep::ReadResult read = prep::ReadAudioFile(path);
  if (!read.ok()) return reader.Open(path, error);  // the converter's own reason
  reader.Hold(prep::QuantizeTo16(read.audio), read.audio.channels, read.audio.rate,
              SourceBits(read.source));
  return true;
}

}  // namespace nuv::cli
