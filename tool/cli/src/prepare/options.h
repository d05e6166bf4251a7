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

namespace nuv::cli {

enum class Direction : std::uint8_t { kAny, kToContainer, kToWav };

// What the tool writes, one row per kind: the name --to gives it, the
// extension an output's name has, whether that extension alone names it
// (.wav alone names PCM WAV; the coded WAV forms need --to), and the
// library's format the samples are coded in (0: the ADPCM container).
struct OutputFormat {
  const char* name;
  const char* extension;  // lower case, with its dot
  bool byExtension;
  Direction kind;
  int format;  // nuv_format
};
inline constexpr OutputFormat kOutputFormats[] = {
    {"adp", ".adp", true, Direction::kToContainer, 0},             // an ADPCM container
    {"wav", ".wav", true, Direction::kToWav, NUV_FORMAT_PCM_WAV},  // a 16-bit PCM WAV file
    {"ima-wav", ".wav", false, Direction::kToContainer, NUV_FORMAT_IMA_WAV},
    {"ulaw-wav", ".wav", false, Direction::kToContainer, NUV_FORMAT_ULAW_WAV},
    {"alaw-wav", ".wav", false, Direction::kToContainer, NUV_FORMAT_ALAW_WAV},
    {"ima", ".ima", true, Direction::kToContainer, NUV_FORMAT_IMA_RAW},
    {"ima-le", ".ima", false, Direction::kToContainer, NUV_FORMAT_IMA_RAW_LE},
    {"ulaw", ".ulaw", true, Direction::kToContainer, NUV_FORMAT_ULAW},
    {"alaw", ".alaw", true, Direction::kToContainer, NUV_FORMAT_ALAW},
};
// A WAV form coded from the samples: IMA ADPCM, MS ADPCM or G.711 WAV.
inline bool IsCodedWav(const OutputFormat& format) {
  return format.format == NUV_FORMAT_IMA_WAV || format.format == NUV_FORMAT_ULAW_WAV ||
         format.format == NUV_FORMAT_ALAW_WAV || format.format == NUV_FORMAT_MS_WAV;
}
// A standard format coded from the samples (not the container, not PCM WAV).
inline bool IsCodedFormat(const OutputFormat& format) {
  return format.format != 0 && format.format != NUV_FORMAT_PCM_WAV;
}
const OutputFormat* FindOutputFormatByName(std::string_view name);
const OutputFormat* FindOutputFormatByExtension(std::string_view extension);
// "adp|wav", for messages.
std::string OutputFormatNames();

struct PrepSettings {
  prep::Options options;  // the profile's settings under those spelt out
  std::string profile;    // empty: none
  bool strict = false;
  bool dllCompatible = false;
  Direction to = Direction::kAny;
  const OutputFormat* toFormat = nullptr;  // --to's row, when given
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
