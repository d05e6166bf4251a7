#pragma once
// The preparation options of the one-file form and convert: their table,
// the settings read from them, and the profiles they may stand for.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/args.h"
#include "nuv/prep/prepare.h"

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

}  // namespace nuv::cli
