#pragma once
// What a file holds, read from its header alone through the library's
// probe, as info shows it.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "nuvaudio_api.h"

namespace nuv::cli {

struct FileInfo {
  std::string path;
  bool opened = false;
  std::string openError;  // why the file could not be opened
  nuv_result probe{};
  std::uint64_t payloadInFile = 0;  // payload bytes actually present
  bool accepted() const { return opened && probe.status == NUV_OK; }
  bool isContainer() const { return probe.kind == NUV_KIND_CONTAINER; }
};

FileInfo InspectFile(const std::string& path);

// Playing time of the payload present (at most what the header declares);
// empty when the sample rate is 0. For a container it is an estimate from
// the code width, as the payload carries no sample count.
std::optional<double> DurationSeconds(const FileInfo& info);

std::string FormatInfoText(const FileInfo& info);
nlohmann::ordered_json InfoJson(const FileInfo& info);

}  // namespace nuv::cli
