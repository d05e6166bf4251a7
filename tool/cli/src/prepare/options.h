#pragma once
// The preparation options of the one-file form and convert: their table,
// the settings read from them, and the profiles they may stand for.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/args.h"
#include "nuv/prep/prepare.h"
#include "nuvaudio_api.h"
#include "prepare/formats.h"

namespace nuv::cli {

struct PrepSettings {
  prep::Options options;  // the profile's settings under those spelt out
  std::string profile;    // empty: none
  bool strict = false;
  bool dllCompatible = false;
  Direction to = Direction::kAny;
  const OutputFormat* toFormat = nullptr;  // --to's row, when given
  FormatSettings coding;                   // --to's and the coded forms' options
  // The one-file form's OUTPUT in a standard format coded from the prepared
  // samples instead of the container.
  const OutputFormat* coded = nullptr;
  // The one-file form's OUTPUT is a 16-bit PCM WAV file of the samples the
  // encoder gets (prepared ones write it instead of the container).
  bool wavOutput = false;
  std::optional<std::string> reportPath;
  // --loop-to-block: a block-coded WAV output's loop starts moved back to
  // block starts.
  bool loopToBlock = false;
  // Keep each prepared file's steps (FileReport::steps) for a set file.
  bool recordSteps = false;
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

}  // namespace nuv::cli
