/*
 * Turns the parsed command line into PrepSettings. ReadPrepSettings drives it: the shape, level
 * and width readers store what was spelt out, ApplyProfile then merges a named profile beneath,
 * and the checks on compatibility, output format and codec width run on the merged result. The
 * steps share one error string, where a non-empty text means a fault, so it must be empty when the
 * reading starts. TakeCodecMode comes afterwards, since it tests --mode and --bits against the
 * settings already read.
 */
#include "prepare/options.h"

#include <charconv>
#include <cmath>

#include "common/text.h"
#include "conversion/conversion.h"

namespace nuv::cli {
namespace {

// The readers below look options up by these exact names, so a renamed row needs the same change
// at its args.Value or args.Has call. A null third field marks a flag without a value.
constexpr OptionDef kPrepOptions[] = {
    {"profile", 0, "NAME", "a usual set of these ones ('nuvaudio help profiles')"},
    {"rate", 0, "HZ", "resample to HZ (libsoxr, high quality)"},
    {"channels", 0, "N", "1: average the channels to mono; 2: stereo (mono copied)"},
    {"trim-silence", 0, "[=DBFS]", "cut the silence at each end, below DBFS (default -50)"},
    {"pad", 0, "MS", "keep MS of that silence at each end (default 0)"},
    {"loudness", 0, "LUFS", "EBU R128 loudness to reach, per file (or --set)"},
    {"peak", 0, "DBFS", "sample peak to reach, per file (or --set)"},
    {"speech-level", 0, "DBOV", "ITU-T P.56 active speech level to reach, per file (or --set)"},
    {"set", 0, nullptr, "one gain over all the files: relative levels stay"},
    {"limit", 0, "DBTP", "true-peak limiter: no file's true peak passes DBTP"},
    {"band", 0, "LOW-HIGH", "keep LOW to HIGH Hz (4th-order Butterworth each side)"},
    {"remove-dc", 0, nullptr, "take each channel's mean out"},
    {"fade", 0, "MS", "raised-cosine fades of MS at both ends, after trimming"},
    {"target-snr", 0, "DB", "the narrowest codec width whose round trip reaches DB"},
    {"max-bytes", 0, "N", "the widest codec width whose output fits N bytes"},
    {"loop-to-block", 0, nullptr,
     "IMA/MS ADPCM WAV: move each loop start back to a block start, its end with it"},
    {"strict", 0, nullptr, "every warning fails its file (exit status 1)"},
    {"dll-compatible", 0, nullptr,
     "NuvAudio.dll's bytes: refuse what it refuses; no preparation; delay 0"},
};

// Accepts the text only when the whole of it is one finite number: "48k" stops at the k and fails,
// and so do the "inf" and "nan" that from_chars would take.
bool ParseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  // from_chars takes no leading plus sign, so "+3" is read from the 3 on.
  if (*begin == '+') ++begin;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// The numeric options, read one at a time; the first fault is kept.
struct NumberReader {
  // Both references must outlive the reader. The methods are const and still write through
  // `error`.
  const ParsedArgs& args;
  std::string& error;

  // An absent option and a faulty one both come back as nullopt; only `error` tells them apart.
  // Callers store a value if there is one and leave the fault to ReadPrepSettings. Both bounds are
  // themselves allowed.
  std::optional<double> Number(const char* name, double min, double max) const {
    const std::optional<std::string> text = args.Value(name);
    if (!text) return std::nullopt;
    double value = 0;
    if (!ParseNumber(*text, value) || value < min || value > max) {
      error = Format("--%s: '%s' is not a number from %g to %g", name, text->c_str(), min, max);
      return std::nullopt;
    }
    return value;
  }
  std::optional<double> Whole(const char* name, double min, double max) const {
    const std::optional<double> value = Number(name, min, max);
    // The value is tested and not its spelling, so "44100.0" and "4.41e4" pass as 44100 while
    // "44100.5" fails.
    if (value && *value != std::floor(*value)) {
      error = Format("--%s: '%s' is not a whole number", name, args.Value(name)->c_str());
      return std::nullopt;
    }
    return value;
  }
  // Keeps a message that is already there, so a complaint about a combination does not hide a bad
  // value found before it.
  void Need(bool fault, const char* message) const {
    if (fault && error.empty()) error = message;
  }
};

void ReadShape(const NumberReader& read, prep::Options& o) {
  const ParsedArgs& args = read.args;
  if (const auto rate = read.Whole("rate", 1000, 768000))
    o.rate = static_cast<std::uint32_t>(*rate);
  if (const auto channels = read.Whole("channels", 1, 2))
    o.channels = static_cast<std::uint32_t>(*channels);
  if (const std::optional<std::string> trim = args.Value("trim-silence")) {
    // The default serves when no threshold text follows the option. A text is read as a number and
    // replaces it; a bad one leaves trimDbfs empty with the error set.
    o.trimDbfs = prep::kDefaultTrimDbfs;
    if (!trim->empty()) o.trimDbfs = read.Number("trim-silence", -140, 0);
  }
  if (const auto pad = read.Number("pad", 0, 60000)) o.padMs = *pad;
  // A profile is accepted in place of --trim-silence, because ApplyProfile settles the pad again
  // once the profile's settings are in.
  read.Need(args.Has("pad") && !args.Has("trim-silence") && !args.Has("profile"),
            "--pad needs --trim-silence");
  if (const auto fade = read.Number("fade", 0, 10000)) o.fadeMs = *fade;
  if (args.Has("remove-dc")) o.removeDc = true;
  if (const std::optional<std::string> band = args.Value("band")) {
    // The search starts at the second character so that a leading minus stays with LOW: "300-3400"
    // splits at index 3 into 300 and 3400, while "-5-300" gives a LOW of -5 and fails low >= 0.
    const std::size_t dash = band->find('-', 1);
    double low = 0, high = 0;
    const bool parsed = dash != std::string::npos && ParseNumber(band->substr(0, dash), low) &&
                        ParseNumber(band->substr(dash + 1), high) && low >= 0 && high > low;
    if (parsed) o.band = prep::Band{low, high};
    read.Need(!parsed, "--band: not LOW-HIGH in Hz with 0 <= LOW < HIGH");
  }
}

void ReadLevel(const NumberReader& read, prep::Options& o) {
  const ParsedArgs& args = read.args;
  // Each option given adds 1, so the sum passes 1 as soon as two are there. Without this check the
  // last of the three blocks below would win.
  read.Need(args.Has("loudness") + args.Has("peak") + args.Has("speech-level") > 1,
            "--loudness, --peak and --speech-level each set the level; give one");
  if (const auto lufs = read.Number("loudness", -70, 0)) {
    o.level = prep::LevelKind::kLoudness;
    o.levelTarget = *lufs;
  }
  if (const auto peak = read.Number("peak", -70, 0)) {
    o.level = prep::LevelKind::kPeak;
    o.levelTarget = *peak;
  }
  if (const auto dbov = read.Number("speech-level", -70, 0)) {
    o.level = prep::LevelKind::kSpeech;
    o.levelTarget = *dbov;
  }
  if (args.Has("set")) {
    o.levelOverSet = true;
    // With a profile the level may come from there, so --set is accepted beside one.
    read.Need(!args.Has("loudness") && !args.Has("peak") && !args.Has("speech-level") &&
                  !args.Has("profile"),
              "--set needs --loudness, --peak or --speech-level");
  }
  if (const auto ceiling = read.Number("limit", -30, 0)) o.limitDbtp = *ceiling;
}

void ReadWidth(const NumberReader& read, prep::Options& o) {
  if (const auto snr = read.Number("target-snr", -20, 200)) o.width.snrDb = *snr;
  // The upper bound lies below 2^53, so a double holds each whole number in the range exactly and
  // the cast loses nothing.
  if (const auto bytes = read.Whole("max-bytes", 17, 1e15))
    o.width.maxBytes = static_cast<std::uint64_t>(*bytes);
}

// The profile under what was spelt out beside it.
bool ApplyProfile(const NumberReader& read, PrepSettings& settings) {
  const ParsedArgs& args = read.args;
  const std::optional<std::string> name = args.Value("profile");
  if (!name) return true;
  const prep::Profile* profile = prep::FindProfile(*name);
  if (!profile) {
    read.error = "--profile: no profile '" + *name + "' ('nuvaudio help profiles' lists them)";
    return false;
  }
  // `o` refers into settings, so the merge replaces the whole option set. It must hold the
  // spelt-out values by then, which is why the readers run first.
  prep::Options& o = settings.options;
  settings.profile = *name;
  // A level or trim spelt out beside the profile replaces the profile's.
  o = prep::ApplyProfile(*profile, o);
  // Set again after the merge, so that --set holds whatever the profile says.
  if (args.Has("set")) o.levelOverSet = true;
  // A threshold given beside the profile keeps the profile's pads.
  o.padMs = args.Has("pad") ? *read.Number("pad", 0, 60000) : profile->padMs;
  return true;
}

// Runs after ApplyProfile, so --dll-compatible is checked against what a profile brought as well
// as what was spelt out. A negative delay stands for a fault.
bool ReadCompatibility(const ParsedArgs& args, PrepSettings& settings, std::string& error) {
  const prep::Options& o = settings.options;
  settings.strict = args.Has("strict");
  settings.dllCompatible = args.Has("dll-compatible");
  const auto delayText = args.Value("decision-delay");
  const long delay =
      ParseDecisionDelay(delayText ? &*delayText : nullptr, settings.dllCompatible, error);
  if (delay < 0) return false;
  settings.options.decisionDelay = static_cast<std::uint32_t>(delay);
  if (settings.dllCompatible && o.changesAudio()) {
    error = "--dll-compatible converts as NuvAudio.dll does: no preparation options with it";
    return false;
  }
  // Both targets are optionals and their presence is what counts, so --target-snr 0 is refused
  // too.
  if (settings.dllCompatible && (o.width.snrDb || o.width.maxBytes)) {
    error = "--dll-compatible writes codec mode 0: no --target-snr or --max-bytes with it";
    return false;
  }
  return true;
}

// A standard format has no codec width and is not what NuvAudio.dll writes.
bool CodingFits(const PrepSettings& settings, std::string& error) {
  // The result is read off `error` at the end, which needs it empty on entry; ReadPrepSettings has
  // by then turned back on a message from the readers.
  const OutputFormat* format = settings.toFormat;
  if (!format || !IsCodedFormat(*format)) return true;
  if (settings.dllCompatible)
    error =
        std::string("--dll-compatible writes what NuvAudio.dll writes: no --to ") + format->name;
  else if (settings.options.width.snrDb || settings.options.width.maxBytes)
    error = std::string("--target-snr and --max-bytes choose the container's codec width; ") +
            format->name + " has none";
  return error.empty();
}

// Fills settings.toFormat, which CodingFits and TakeCodecMode read, so it has to come before them.
bool ReadDirection(const ParsedArgs& args, PrepSettings& settings, std::string& error) {
  if (!ReadFormatSettings(args, "to", settings.coding, error)) return false;
  if (const OutputFormat* format = settings.coding.format) {
    settings.to = format->kind;
    settings.toFormat = format;
  }
  return true;
}

}  // namespace

std::span<const OptionDef> PrepOptionDefs() { return kPrepOptions; }

std::string ProfilesHelp() {
  std::string out =
      "Profiles: --profile NAME stands for the options below; an option given beside\n"
      "it replaces the profile's.\n\n";
  for (const prep::Profile& p : prep::kProfiles) {
    // The std::string copies give %s terminated text and live until Format has returned.
    out += Format("  %-12s %s\n", std::string(p.name).c_str(), std::string(p.summary).c_str());
    std::string options = Format("--rate %u --channels %u", p.rate, p.channels);
    options += Format(" --trim-silence=%g --pad %g", p.trimDbfs, p.padMs);
    if (p.level == prep::LevelKind::kLoudness) options += Format(" --loudness %g", p.levelTarget);
    if (p.level == prep::LevelKind::kPeak) options += Format(" --peak %g", p.levelTarget);
    if (p.level == prep::LevelKind::kSpeech) options += Format(" --speech-level %g", p.levelTarget);
    if (p.levelOverSet) options += " --set";
    // A high edge of 0 stands for no band.
    if (p.band.highHz > 0) options += Format(" --band %g-%g", p.band.lowHz, p.band.highHz);
    if (p.removeDc) options += " --remove-dc";
    if (p.fadeMs > 0) options += Format(" --fade %g", p.fadeMs);
    options += Format(" --limit %g", p.limitDbtp);
    options += Format(" --mode %d", p.mode);
    // The empty name is still padded to 12 columns, which sets the options under the summary.
    out += Format("  %-12s %s\n", "", options.c_str());
  }
  return out;
}

// On false `settings` may be partly filled and should not be used.
bool ReadPrepSettings(const ParsedArgs& args, PrepSettings& settings, std::string& error) {
  const NumberReader read{args, error};
  ReadShape(read, settings.options);
  ReadLevel(read, settings.options);
  ReadWidth(read, settings.options);
  if (!error.empty() || !ApplyProfile(read, settings)) return false;
  if (!ReadCompatibility(args, settings, error) || !ReadDirection(args, settings, error) ||
      !CodingFits(settings, error))
    return false;
  settings.reportPath = args.Value("report");
  settings.loopToBlock = args.Has("loop-to-block");
  // The round trip is decoded again only for the report that shows it.
  settings.options.measureFidelity = settings.reportPath.has_value();
  return true;
}

// Call it after ReadPrepSettings, whose results it checks against. Without --mode or --bits it
// leaves the mode in the settings alone; with either, `mode` replaces it.
bool TakeCodecMode(const ParsedArgs& args, int mode, PrepSettings& settings, std::string& error) {
  if (!args.Has("mode") && !args.Has("bits")) return true;
  if (settings.options.width.snrDb || settings.options.width.maxBytes) {
    error = "--mode and --bits fix the codec width; --target-snr and --max-bytes choose it";
    return false;
  }
  if (settings.toFormat && IsCodedFormat(*settings.toFormat)) {
    error = std::string("--mode and --bits set the container's codec mode; --to ") +
            settings.toFormat->name + " has none";
    return false;
  }
  if (settings.dllCompatible && mode != 0) {
    error = "--dll-compatible writes codec mode 0 only";
    return false;
  }
  settings.options.mode = mode;
  return true;
}

}  // namespace nuv::cli
