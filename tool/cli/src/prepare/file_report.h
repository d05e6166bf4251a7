#pragma once
// The per-file report of a conversion on either route (--report): the
// model, its JSON and text forms, and the figures of a core conversion
// taken from its files.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nuvaudio_api.h"
#include "prepare/warnings.h"

namespace nuv::cli {

// One file's line of the report.
struct FileReport {
  std::string input;
  std::string output;
  bool prepared = false;  // through prep/ rather than the core alone
  bool ok = true;
  std::string error;
  std::string inputFormat;  // "WAV PCM_16", "FLAC PCM_24", "ADPCM container"
  std::uint32_t inputRate = 0;
  std::uint32_t inputChannels = 0;
  std::uint32_t outputRate = 0;
  std::uint32_t outputChannels = 0;
  std::optional<double> secondsBefore;
  std::optional<double> secondsAfter;  // after trimming
  std::optional<double> gainDb;        // applied
  std::optional<double> gainRequestedDb;
  std::uint64_t clippedSamples = 0;
  std::optional<int> codecMode;
  std::uint64_t outputBytes = 0;
  std::optional<double> snrDb;  // round trip, decoded with our decoder
  std::optional<std::int32_t> peakError;
  std::vector<FileWarning> warnings;
};

// The report of a core conversion from `input` to the finished
// `outputPath`, from the library's probe of the input: its formats and,
// for an encoding, the round trip decoded with our own decoder.
FileReport ReportCoreConversion(const std::string& input, const std::string& outputPath,
                                const nuv_result& probe, const std::string& codecDirectory);

nlohmann::ordered_json ReportJson(std::span<const FileReport> files);
// The text summary: a line per file, its warnings below it, and totals.
std::string ReportText(std::span<const FileReport> files);

// "+1.50 dB".
std::string Db(double value);

}  // namespace nuv::cli
