#pragma once
// What info tells beyond the converter's own header reader: whether
// NuvAudio.dll itself would take the file (hosts call the DLL), how the
// tool reads one the DLL refuses, folder walks and the totals of a walk.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "inspect/file_info.h"
#include "inspect/standard_format.h"
#include "nuv/prep/audio.h"
#include "prepare/warnings.h"

namespace nuv::cli {

struct InfoExtra {
  bool dllAccepts = false;
  std::optional<prep::SourceInfo> decoded;  // libsndfile's view of a file the DLL refuses
  std::optional<double> seconds;            // playing time, either way
  std::uint64_t fileBytes = 0;
  std::optional<FileWarning> cut;  // a payload shorter than its header
  // A standard format, decoded by the library's decoder of it (the samples
  // are not kept); `standardError` when it does not decode.
  std::optional<StandardAudio> standard;
  std::string standardError;
  prep::MarkerRead markers;  // a WAV file's loops and cues
};

InfoExtra InspectExtra(const FileInfo& info, const ReadSettings& reading);

// The files `operands` name: with `recursive`, a folder stands for every
// file below it that convert would take; false with `error` when a walk
// fails.
bool ExpandInfoOperands(const std::vector<std::string>& operands, bool recursive,
                        std::vector<std::string>& files, std::string& error);

// Whether the tool reads the file: the DLL takes it, or libsndfile reads it.
inline bool Readable(const FileInfo& info, const InfoExtra& extra) {
  return info.accepted() || extra.decoded.has_value() || extra.standard.has_value();
}

// The text form of a file: the converter's own rows (file_info.h) and
// these after them; for a file the DLL refuses and the tool reads, what it
// holds as the tool reads it, then what NuvAudio.dll says of it.
std::string InfoText(const FileInfo& info, const InfoExtra& extra);
// Keys for the JSON form: "dllAccepts"; for a file the DLL refuses,
// "convertible" and, when the tool reads it, "decodedFormat", channels,
// sample rate and duration; for a WAV file with a sampler chunk or cues,
// "unityNote", "loops" and "cues", and "markerWarnings" for chunks ignored.
void AddInfoExtraJson(nlohmann::ordered_json& j, const InfoExtra& extra);

struct InfoTotals {
  std::size_t files = 0;
  double seconds = 0;
  std::uint64_t bytes = 0;
  void Add(const InfoExtra& extra);
  std::string Text() const;
  nlohmann::ordered_json Json() const;
};

}  // namespace nuv::cli
