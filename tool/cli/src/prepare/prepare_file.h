#pragma once
// One input on the preparation route: read and shaped (rate, channels,
// trim) and measured, then levelled and encoded, with its report.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nuv/prep/prepare.h"
#include "prepare/file_report.h"
#include "prepare/options.h"

namespace nuv::cli {

// A file between the measuring pass and the encoding pass of a set.
struct ShapedInput {
  FileReport report;
  std::optional<prep::Shaped> shaped;  // empty when it could not be read
  std::vector<prep::Warning> warnings;
};

// The SHA-256 of 16-bit samples as little-endian bytes, the form a set
// file names the prepared audio by.
std::string SamplesSha256(std::span<const std::int16_t> samples);

// `samples` coded in `format` into `bytes`, its own round trip's figures
// and the format's name in the report. False with the report's error set.
bool CodeInFormat(const OutputFormat& format, const FormatSettings& coding,
                  std::span<const std::int16_t> samples, std::uint32_t channels, std::uint32_t rate,
                  std::vector<std::uint8_t>& bytes, FileReport& r);

// A WAV file the library accepts, on the core route, written as the
// encoder gets its samples: a 16-bit PCM WAV file (settings.wavOutput) or
// coded in settings.coded. False with the report's error set.
bool WriteAsEncoderGets(const std::string& input, const PrepSettings& settings, int outputFd,
                        FileReport& r);

// Reads and shapes one input (rate, channels, trim) and measures its level.
// With `hashMaster` and steps recorded, the steps get the SHA-256 of the
// input's bytes, taken on the same read.
ShapedInput ShapeInput(const std::string& input, const PrepSettings& settings,
                       bool hashMaster = false);

// One gain for every shaped input, when the level is one over the set.
prep::GainPlan PlanGain(std::span<const ShapedInput* const> inputs, const PrepSettings& settings);

// Applies the gain and encodes; unless a warning fails it under --strict,
// writes the container to `outputFd`. False with the report's error set on
// failure. `samples`, when given, gets the encoded 16-bit samples.
bool FinishInput(ShapedInput& input, const prep::GainPlan& plan, const PrepSettings& settings,
                 int outputFd, const std::string& codecDirectory,
                 std::vector<std::int16_t>* samples = nullptr);

}  // namespace nuv::cli
