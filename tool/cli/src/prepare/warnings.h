#pragma once
// What a file's conversion warns of, on either route, and the checks
// --strict turns into failures.

#include <optional>
#include <string>
#include <vector>

#include "nuv/prep/markers.h"
#include "nuvaudio_api.h"
#include "prepare/options.h"

namespace nuv::cli {

struct FileWarning {
  std::string code;  // stable: "clipping", "cut-payload", ...
  std::string text;  // for a person
};

// A rate the container keeps modulo 65536.
FileWarning RateModuloWarning(std::uint32_t rate);

// A payload shorter than its header states, as a warning; empty otherwise.
std::optional<FileWarning> CutPayloadWarning(const std::string& path);

// Preparation options given for an input the library converts as it comes
// (standard input, a pipe, a device), which preparation does not read.
FileWarning StreamNotPreparedWarning();

// What a core conversion of `path` will warn of, known before it runs from
// the library's probe of it: a rate the container keeps modulo 65536, a
// payload cut short.
std::vector<FileWarning> CoreWarnings(const std::string& path, const nuv_result& probe);

// A WAV master's marker chunks that were ignored (malformed), one warning
// each ("marker-chunk-ignored").
std::vector<FileWarning> MarkerFaultWarnings(const prep::MarkerRead& read);

// A loop start that --loop-to-block moved to a block start ("loop-moved").
FileWarning LoopMovedWarning(const prep::LoopAlignment& moved, const prep::Markers& markers,
                             std::uint32_t rate);

// The --strict failure of a file whose report carries warnings, or empty.
std::string StrictFailure(const std::vector<FileWarning>& warnings, const PrepSettings& settings);

// Prints each warning as the one-file form does.
void PrintWarnings(const std::string& input, const std::vector<FileWarning>& warnings);

}  // namespace nuv::cli
