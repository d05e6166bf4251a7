#pragma once
// The tool's preparation options and what it does with them: which inputs
// go through the conversion core as they are and which are decoded,
// prepared and encoded (prep/), the per-file report of either, and the
// checks --strict turns into failures.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "args.h"
#include "nuv/formats/detect.h"
#include "nuv/prep/prepare.h"
#include "nuv/prep/read.h"

namespace nuv::cli {

enum class Direction : std::uint8_t { kAny, kToContainer, kToWav };

struct PrepSettings {
  prep::Options options;  // the profile's settings under those spelt out
  std::string profile;    // empty: none
  bool strict = false;
  bool dllCompatible = false;
  Direction to = Direction::kAny;
  std::optional<std::string> reportPath;
};

// The preparation options, for the one-file form and convert alike.
std::span<const OptionDef> PrepOptionDefs();

// `nuvaudio help profiles`: each profile and the options it stands for.
std::string ProfilesHelp();

// Reads them from `args`; false with `error` naming the option at fault.
bool ReadPrepSettings(const ParsedArgs& args, PrepSettings& settings, std::string& error);

// Takes --mode/--bits (already read into `mode`) into the settings: the
// mode of prepared files too. False with `error` when it contradicts a
// width target or --dll-compatible.
bool TakeCodecMode(const ParsedArgs& args, int mode, PrepSettings& settings, std::string& error);

// What happens to one input.
enum class Route : std::uint8_t {
  kCore,     // the conversion core, exactly as the DLL converts
  kPrepare,  // decoded by libsndfile, prepared and encoded here
};

struct RouteChoice {
  Route route = Route::kCore;
  Detection detection;  // the converter's own reading of the header
  bool known = false;   // false for a stream, whose header is not read ahead
  bool container = false;
};

// The core takes what the DLL accepts when nothing asks for preparation,
// every container, and (with --dll-compatible, or what libsndfile cannot
// read either) every input, so that its refusal is the DLL's own.
RouteChoice ChooseRoute(const std::string& path, const PrepSettings& settings);

// Whether --to takes `path`: a regular file whose first bytes say it is a
// container is decoded, any other encoded; a stream is taken either way.
bool TakenBy(Direction to, const std::string& path);

// Whether a folder walk takes a file of this name: .wav and .adp, and every
// extension libsndfile reads.
bool IsConvertibleName(const std::string& name);

struct FileWarning {
  std::string code;  // stable: "clipping", "cut-payload", ...
  std::string text;  // for a person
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
  std::uint64_t outputBytes = 0;
  std::optional<double> snrDb;  // round trip, decoded with our decoder
  std::optional<std::int32_t> peakError;
  std::vector<FileWarning> warnings;
};

// A file between the measuring pass and the encoding pass of a set.
struct ShapedInput {
  FileReport report;
  std::optional<prep::Shaped> shaped;  // empty when it could not be read
  std::vector<prep::Warning> warnings;
};

// Reads and shapes one input (rate, channels, trim) and measures its level.
ShapedInput ShapeInput(const std::string& input, const PrepSettings& settings);

// One gain for every shaped input, when the level is one over the set.
prep::GainPlan PlanGain(std::span<const ShapedInput* const> inputs, const PrepSettings& settings);

// Applies the gain and encodes; unless a warning fails it under --strict,
// writes the container to `outputFd`. False with the report's error set on
// failure.
bool FinishInput(ShapedInput& input, const prep::GainPlan& plan, const PrepSettings& settings,
                 int outputFd, const std::string& codecDirectory);

// The --strict failure of a file whose report carries warnings, or empty.
std::string StrictFailure(const std::vector<FileWarning>& warnings, const PrepSettings& settings);

// The report of a core conversion from `input` to the finished
// `outputPath`: its formats and, for an encoding, the round trip decoded
// with our own decoder.
FileReport ReportCoreConversion(const std::string& input, const std::string& outputPath,
                                const Detection& detection, const std::string& codecDirectory);

// A payload shorter than its header states, as a warning; empty otherwise.
std::optional<FileWarning> CutPayloadWarning(const std::string& path);

// What a core conversion of `path` will warn of, known before it runs: a
// rate the container keeps modulo 65536, a payload cut short.
std::vector<FileWarning> CoreWarnings(const std::string& path, const Detection& detection);

// Prints each warning as the one-file form does.
void PrintWarnings(const std::string& input, const std::vector<FileWarning>& warnings);

nlohmann::ordered_json ReportJson(std::span<const FileReport> files);
// The text summary: a line per file, its warnings below it, and totals.
std::string ReportText(std::span<const FileReport> files);

}  // namespace nuv::cli
