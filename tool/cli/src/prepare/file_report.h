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

#include "nuv/prep/prepare.h"
#include "nuvaudio_api.h"
#include "prepare/warnings.h"

namespace nuv::cli {

// What the preparation of one file did, step by step, as a set file keeps
// it: enough to see how the prompt was made, and with the options and the
// gain plan, to make it again bit for bit.
struct PrepSteps {
  std::uint64_t inputFrames = 0;                    // at the input's rate
  std::uint64_t trimLeading = 0, trimTrailing = 0;  // at the output rate
  prep::GainPlan plan;                              // the gain it was given
  prep::Level before, after;                        // shaped, and as quantised
  std::optional<double> speechBefore, speechAfter;  // dBov
  prep::LimitResult limit;
  std::optional<double> decodedTruePeakDbtp;
  bool dithered = false;
  std::uint64_t frames = 0;   // encoded, exactly: the container may hold a padding value more
  std::string samplesSha256;  // of the encoded 16-bit samples, little-endian
  std::string outputSha256;   // of the container
  std::string masterSha256;   // of the master's bytes as it was read; empty: not all seen
};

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
  std::optional<std::uint32_t> decisionDelay;  // an encoding's
  std::string outputFormat;  // a standard format's --to name; empty: the container
  std::uint64_t outputBytes = 0;
  std::optional<double> snrDb;  // round trip, decoded with our decoder
  std::optional<std::int32_t> peakError;
  std::vector<FileWarning> warnings;
  std::optional<std::uint64_t> frames;  // encoded, exactly (a core encoding's input frames)
  std::optional<PrepSteps> steps;       // a prepared file's, when a set file is written
};

// The report of a core conversion from `input` to the finished
// `outputPath`, from the library's probe of the input (its formats), the
// conversion's result (the mode it wrote: a WAV input's header has none)
// and, for an encoding (at `decisionDelay`), the round trip decoded with
// our own decoder.
FileReport ReportCoreConversion(const std::string& input, const std::string& outputPath,
                                const nuv_result& probe, const nuv_result& converted,
                                std::uint32_t decisionDelay, const std::string& codecDirectory);

nlohmann::ordered_json ReportJson(std::span<const FileReport> files);
// The text summary: a line per file, its warnings below it, and totals.
std::string ReportText(std::span<const FileReport> files);

// "+1.50 dB".
std::string Db(double value);

}  // namespace nuv::cli
