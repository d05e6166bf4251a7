#pragma once
// nuvaudio info: what a file holds, read from its header alone through the
// library's own header readers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nuv/formats/audio_params.h"
#include "nuv/formats/format_error.h"

namespace nuv::cli {

enum class FileKind { kUnknown, kWav, kContainer };

struct FileInfo {
  std::string path;
  bool opened = false;
  std::string openError;  // why the file could not be opened
  bool accepted = false;  // the library would convert it
  FileKind kind = FileKind::kUnknown;
  FormatError reason = FormatError::kNone;
  AudioParams params{};
  std::uint16_t formatCode = 0;  // container only
  std::uint64_t payloadInFile = 0;  // payload bytes actually present
};

FileInfo InspectFile(const std::string& path);

// Playing time of the payload present (at most what the header declares);
// empty when the sample rate is 0. For a container it is an estimate from
// the code width, as the payload carries no sample count.
std::optional<double> DurationSeconds(const FileInfo& info);

std::string FormatInfoText(const FileInfo& info);
void WriteInfoJson(class JsonWriter& json, const FileInfo& info);

int RunInfo(const std::vector<std::string>& args);

}  // namespace nuv::cli
