#pragma once
// The formats the tool writes and reads, in one table: the name --to,
// --from and the set file give each, the extension its outputs get, and
// the library's coder behind it; with the options that tune the coded
// forms (block size, the decoder arithmetic the codes are chosen for, the
// encoder) read and checked in one place for every command.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/args.h"
#include "nuvaudio_api.h"

namespace nuv::cli {

enum class Direction : std::uint8_t { kAny, kToContainer, kToWav };

// Which of the format options a row takes.
enum FormatTakes : std::uint8_t {
  kTakesNothing = 0,
  kTakesBlocks = 1,     // --block-size, --samples-per-block
  kTakesImaTarget = 2,  // --arithmetic product|shift-add|either
  kTakesMsTarget = 4,   // --arithmetic floor|truncate|either
  kTakesEncoder = 8,    // --encoder search|greedy
};

// One row per kind: what an output of it is named (`extension`, lower
// case, with its dot), whether that extension alone names it (.wav alone
// names PCM WAV; the coded WAV forms need --to; `otherExtension` is read
// as it too), and the library's format the samples are coded in (0: the
// ADPCM container).
struct OutputFormat {
  const char* name;
  const char* extension;
  const char* otherExtension;  // null: none
  bool byExtension;
  Direction kind;
  int format;  // nuv_format
  std::uint8_t takes;
  const char* summary;
};
inline constexpr OutputFormat kOutputFormats[] = {
    {"adp", ".adp", nullptr, true, Direction::kToContainer, 0, kTakesNothing,
     "the ADPCM container (codec mode --mode)"},
    {"wav", ".wav", nullptr, true, Direction::kToWav, NUV_FORMAT_PCM_WAV, kTakesNothing,
     "16-bit PCM WAV"},
    {"ima-wav", ".wav", nullptr, false, Direction::kToContainer, NUV_FORMAT_IMA_WAV,
     kTakesBlocks | kTakesImaTarget | kTakesEncoder, "IMA ADPCM WAV (tag 0x0011), 4-bit blocks"},
    {"ms-wav", ".wav", nullptr, false, Direction::kToContainer, NUV_FORMAT_MS_WAV,
     kTakesBlocks | kTakesMsTarget | kTakesEncoder, "Microsoft ADPCM WAV (tag 2), 4-bit blocks"},
    {"ulaw-wav", ".wav", nullptr, false, Direction::kToContainer, NUV_FORMAT_ULAW_WAV,
     kTakesNothing, "G.711 u-law WAV (tag 7)"},
    {"alaw-wav", ".wav", nullptr, false, Direction::kToContainer, NUV_FORMAT_ALAW_WAV,
     kTakesNothing, "G.711 A-law WAV (tag 6)"},
    {"ima", ".ima", nullptr, true, Direction::kToContainer, NUV_FORMAT_IMA_RAW,
     kTakesImaTarget | kTakesEncoder, "raw IMA ADPCM, high nibble first (sox -t ima)"},
    {"ima-le", ".ima", nullptr, false, Direction::kToContainer, NUV_FORMAT_IMA_RAW_LE,
     kTakesImaTarget | kTakesEncoder, "raw IMA ADPCM, low nibble first (DVI/Intel)"},
    {"ulaw", ".ul", ".ulaw", true, Direction::kToContainer, NUV_FORMAT_ULAW, kTakesNothing,
     "raw G.711 u-law (sox -t ul, ffmpeg -f mulaw)"},
    {"alaw", ".al", ".alaw", true, Direction::kToContainer, NUV_FORMAT_ALAW, kTakesNothing,
     "raw G.711 A-law (sox -t al, ffmpeg -f alaw)"},
};

// Other spellings of the names above, as sox, ffmpeg and the ITU write them.
struct FormatAlias {
  const char* alias;
  const char* name;
};
inline constexpr FormatAlias kFormatAliases[] = {
    {"container", "adp"},       {"pcm-wav", "wav"},        {"ima-adpcm-wav", "ima-wav"},
    {"ms-adpcm-wav", "ms-wav"}, {"ms-adpcm", "ms-wav"},    {"mulaw-wav", "ulaw-wav"},
    {"g711u-wav", "ulaw-wav"},  {"g711a-wav", "alaw-wav"}, {"ima-adpcm", "ima"},
    {"ima-be", "ima"},          {"dvi", "ima-le"},         {"mulaw", "ulaw"},
    {"u-law", "ulaw"},          {"g711u", "ulaw"},         {"ul", "ulaw"},
    {"a-law", "alaw"},          {"g711a", "alaw"},         {"al", "alaw"},
};

// A standard format coded from the samples (not the container, not PCM WAV).
inline bool IsCodedFormat(const OutputFormat& format) {
  return format.format != 0 && format.format != NUV_FORMAT_PCM_WAV;
}
// A WAV form coded from the samples: IMA ADPCM, MS ADPCM or G.711 WAV.
inline bool IsCodedWav(const OutputFormat& format) {
  return format.format == NUV_FORMAT_IMA_WAV || format.format == NUV_FORMAT_ULAW_WAV ||
         format.format == NUV_FORMAT_ALAW_WAV || format.format == NUV_FORMAT_MS_WAV;
}
inline bool IsContainerFormat(const OutputFormat& format) { return format.format == 0; }
// A headerless stream: its rate and channels are the reader's to say.
bool IsRawFormat(const OutputFormat& format);
// By name or alias.
const OutputFormat* FindOutputFormatByName(std::string_view name);
// By extension (any letter case): only the rows whose extension names them.
const OutputFormat* FindOutputFormatByExtension(std::string_view extension);
// The row of a library format.
const OutputFormat* FindOutputFormatByCode(int format);
const OutputFormat& ContainerFormat();
// "adp|wav|ima-wav|...", for messages.
std::string OutputFormatNames();

// --to's row and its options, as every command reads them.
struct FormatSettings {
  const OutputFormat* format = nullptr;  // --to's row, when given
  std::int32_t arithmetic = NUV_IMA_DEFAULT;
  std::int32_t encoder = NUV_ENCODER_SEARCH;
  std::uint32_t blockAlign = 0;
  std::uint32_t samplesPerBlock = 0;
  // The library's options for coding or decoding `format`.
  nuv_format_options LibraryOptions(const OutputFormat& format) const;
};

// --to FORMAT and the options of the coded forms.
std::span<const OptionDef> FormatOptionDefs();
// --from FORMAT and the options a reader of the coded forms takes.
std::span<const OptionDef> ReadFormatOptionDefs();

// Reads the value of `option` ("to" or "from") and the options beside it;
// false with `error` for an unknown format or an option the format does
// not take.
bool ReadFormatSettings(const ParsedArgs& args, const char* option, FormatSettings& settings,
                        std::string& error);

// `nuvaudio help formats`: every row, its names and what it takes.
std::string FormatsHelp();

// The format and its options as a set file keeps them ({"name": "adp"}
// for the container), and back; nullopt for a record this tool cannot
// code. A record without one is the container.
nlohmann::ordered_json FormatJson(const OutputFormat& format, const FormatSettings& settings);
std::optional<FormatSettings> FormatFromJson(const nlohmann::ordered_json& json);

// The library's refusal of a block size, said as what fits.
std::string BlockSizeAdvice(const OutputFormat& format, std::uint32_t channels);

}  // namespace nuv::cli
