/*
 * Turns the preparation options into settings, picks a route for each input, runs the prepared
 * conversions and builds the reports. ReadPrepSettings comes first, and TakeCodecMode then checks
 * the codec mode against what it stored. ChooseRoute sends an input to the conversion core or to
 * preparation. A prepared input goes through ShapeInput, which reads and shapes it, and
 * FinishInput, which plans or takes a gain, encodes and writes; with one gain over a set, PlanGain
 * runs between the two, once every input is shaped. An input converted by the core gets its report
 * afterwards from ReportCoreConversion. Either way a FileReport gathers the results, and
 * ReportJson and ReportText print it.
 */
#include "prepare.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "files.h"
#include "json.h"
#include "nuv/formats/byte_order.h"
#include "nuv/prep/codec.h"
#include "nuv/prep/payload.h"
#include "nuv/prep/width.h"
#include "text.h"
#include "wav_samples.h"

namespace nuv::cli {
namespace {

// The names are the keys ReadPrepSettings looks up, so a renamed option must change there too. The
// default and the limits are not taken from this table: the -50 in the help text has to be kept in
// step with prep::kDefaultTrimDbfs by hand.
constexpr OptionDef kPrepOptions[] = {
    {"profile", 0, "NAME", "a usual set of these ones ('nuvaudio help profiles')"},
    {"rate", 0, "HZ", "resample to HZ (libsoxr, high quality)"},
    {"channels", 0, "N", "1: average the channels to mono; 2: stereo (mono copied)"},
    {"trim-silence", 0, "[=DBFS]", "cut the silence at each end, below DBFS (default -50)"},
    {"pad", 0, "MS", "keep MS of that silence at each end (default 0)"},
    {"loudness", 0, "LUFS", "EBU R128 loudness to reach, per file (or --set)"},
    {"peak", 0, "DBFS", "sample peak to reach, per file (or --set)"},
    {"set", 0, nullptr, "one gain over all the files: relative levels stay"},
    {"target-snr", 0, "DB", "the narrowest codec width whose round trip reaches DB"},
    {"max-bytes", 0, "N", "the widest codec width whose output fits N bytes"},
    {"strict", 0, nullptr, "every warning fails its file (exit status 1)"},
    {"dll-compatible", 0, nullptr, "refuse what NuvAudio.dll refuses; no preparation"},
};

// Takes the whole text or nothing: "12x" fails because parsing stops before the end. `value` is
// meaningful only when the result is true.
bool ParseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  // std::from_chars takes a minus sign but not a plus, so the plus is stepped over here and "+3"
  // reads as 3.
  if (*begin == '+') ++begin;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // std::from_chars also reads "inf" and "nan" without an error. They are refused here because the
  // range checks in ReadPrepSettings compare with < and >, which a NaN would pass.
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// The sign is printed for gains as well as cuts: 3 gives "+3.00 dB" and -1.5 gives "-1.50 dB".
std::string Db(double value) { return Format("%+.2f dB", value); }

// Changes ASCII letters only, whatever the locale: 'A' is 65 and becomes 97, 'a'. The bytes of a
// UTF-8 name outside ASCII stay as they are.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return text;
}

// Every extension libsndfile names for a format it reads, and the ones it
// reads without naming them.
bool IsSndfileExtension(const std::string& ext) {
  // Built on the first call and kept for the rest of the run, so libsndfile is asked once and not
  // for every name in a folder. `ext` must already be in lower case and without its dot, since the
  // list is stored that way.
  static const std::vector<std::string> extensions = [] {
    std::vector<std::string> list = {"aif", "mp3", "opus", "oga", "wave"};
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    // libsndfile takes the index of the wanted entry in `format` and overwrites the structure with
    // that entry, so it is set afresh on each turn.
    for (int i = 0; i < count; ++i) {
      SF_FORMAT_INFO info{};
      info.format = i;
      sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
      if (info.extension) list.push_back(Lower(info.extension));
    }
    return list;
  }();
  return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

// Builds the text from values already in `report`, so the caller must fill in rates, gains, mode
// and sizes before calling. `prepared` may be null for a core conversion; the counts taken from it
// then read as 0. A warning without a case here would keep its code and have an empty text.
FileWarning Describe(prep::Warning warning, const FileReport& report,
                     const prep::Prepared* prepared, const PrepSettings& settings) {
  FileWarning w{std::string(prep::WarningCode(warning)), {}};
  switch (warning) {
    // Needs the full rate in outputRate, not the stored one, as the masking is done here: 96000 Hz
    // is reported as stored as 96000 - 65536 = 30464 Hz.
    case prep::Warning::kRateModulo:
      w.text = Format("%u Hz will be stored as %u Hz (the container keeps 16 bits of the rate)",
                      report.outputRate, report.outputRate & 0xFFFFu);
      break;
    case prep::Warning::kClipping:
      w.text = Format("%llu samples would clip at %s: gain reduced to %s",
                      static_cast<unsigned long long>(prepared ? prepared->gain.wouldClip : 0),
                      Db(report.gainRequestedDb.value_or(0)).c_str(),
                      Db(report.gainDb.value_or(0)).c_str());
      break;
    case prep::Warning::kInputClipped:
      w.text = "samples past full scale in the input were clamped";
      break;
    case prep::Warning::kLoudnessUnmeasured:
      w.text = "too short or too quiet to measure its level: no gain applied";
      break;
    case prep::Warning::kAllSilent:
      w.text =
          Format("nothing above %.1f dBFS: not trimmed", settings.options.trimDbfs.value_or(0));
      break;
    case prep::Warning::kSnrTargetMissed:
      w.text = Format("no codec width reaches %.2f dB SNR%s; mode %d gives %.2f dB",
                      settings.options.width.snrDb.value_or(0),
                      settings.options.width.maxBytes ? " within --max-bytes" : "",
                      report.codecMode.value_or(0), report.snrDb.value_or(0));
      break;
    case prep::Warning::kSizeTargetMissed:
      w.text = Format("no codec width fits %llu bytes; the narrowest gives %llu",
                      static_cast<unsigned long long>(settings.options.width.maxBytes.value_or(0)),
                      static_cast<unsigned long long>(report.outputBytes));
      break;
    case prep::Warning::kChannelsReduced:
      w.text = Format("%u channels averaged to %u", report.inputChannels, report.outputChannels);
      break;
    case prep::Warning::kInvalidSamples:
      w.text = Format(
          "%llu samples were NaN, infinite or past 2^32: NaN taken as silence, the others "
          "as full scale",
          static_cast<unsigned long long>(prepared ? prepared->invalidSamples : 0));
      break;
    // Three levels of gain can differ: the one the target needs (gainWantedDb), the one it was
    // held at (gainRequestedDb) and, after any cut for clipping, the one applied (gainDb). This
    // text compares the first two, the clipping text the last two.
    case prep::Warning::kGainLimited:
      w.text = Format("the level asked for needs %s of gain: held at %s",
                      Db(prepared ? prepared->gainWantedDb.value_or(0) : 0).c_str(),
                      Db(report.gainRequestedDb.value_or(0)).c_str());
      break;
    case prep::Warning::kSetOverFullScale:
      w.text = Format(
          "the set's gain was measured over an input past full scale (peak %+.1f "
          "dBFS), which sets it for every file",
          prepared ? prepared->setOverPeakDbfs.value_or(0) : 0);
      break;
    case prep::Warning::kResamplingClipped:
      w.text = Format(
          "%llu samples past full scale after resampling were clamped (the input "
          "is within full scale; --peak -1 leaves room)",
          static_cast<unsigned long long>(prepared ? prepared->resamplingClipped : 0));
      break;
  }
  return w;
}

// Names the format from the converter's own detection, for core conversions. Prepared inputs take
// their name from libsndfile's description in ShapeInput instead.
std::string InputFormatOf(const Detection& detection) {
  if (detection.isContainer()) return "ADPCM container";
  return Format("WAV PCM_%d", detection.params.bitsPerSample);
}

// A write may take only part of the data, so the loop goes on from `done` until all of it is out.
// On failure the bytes already written stay in the file, and the caller has to discard it.
bool WriteWhole(int fd, const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal that arrives before anything was written is no failure; the same write is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno and would loop for ever, so it is reported as an I/O error.
    if (n <= 0) {
      error = std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// The span points at a constant array that lives as long as the program, so callers may keep it.
std::span<const OptionDef> PrepOptionDefs() { return kPrepOptions; }

std::string ProfilesHelp() {
  std::string out =
      "Profiles: --profile NAME stands for the options below; an option given beside\n"
      "it replaces the profile's.\n\n";
  // Each profile takes two lines, its name with the summary and then its options. The options are
  // put together from the profile's fields, so the help follows a changed profile without an edit
  // here.
  for (const prep::Profile& p : prep::kProfiles) {
    out += Format("  %-12s %s\n", std::string(p.name).c_str(), std::string(p.summary).c_str());
    std::string options = Format("--rate %u --channels %u", p.rate, p.channels);
    options += Format(" --trim-silence=%g --pad %g", p.trimDbfs, p.padMs);
    if (p.level == prep::LevelKind::kLoudness) options += Format(" --loudness %g", p.levelTarget);
    if (p.level == prep::LevelKind::kPeak) options += Format(" --peak %g", p.levelTarget);
    if (p.levelOverSet) options += " --set";
    options += Format(" --mode %d", p.mode);
    // The empty first column is padded to the same 12 places as the name, which lines the options
    // up under the summary.
    out += Format("  %-12s %s\n", "", options.c_str());
  }
  return out;
}

// Reads the options spelt out first, then lays the profile under them, then checks the
// combinations, so that the checks see the final settings. On false `settings` may be partly
// filled and should not be used. `error` must be empty on entry, since text in it counts as a
// failure.
bool ReadPrepSettings(const ParsedArgs& args, PrepSettings& settings, std::string& error) {
  prep::Options& o = settings.options;
  // Gives nothing both for an absent option and for a bad value; only `error` tells them apart.
  // That lets the calls below run one after another with a single check at the end. The limits
  // themselves are allowed.
  const auto number = [&](const char* name, double min, double max) -> std::optional<double> {
    const std::optional<std::string> text = args.Value(name);
    if (!text) return std::nullopt;
    double value = 0;
    if (!ParseNumber(*text, value) || value < min || value > max) {
      error = Format("--%s: '%s' is not a number from %g to %g", name, text->c_str(), min, max);
      return std::nullopt;
    }
    return value;
  };
  // Adds to `number` the demand for a whole value: 44100 and 44100.0 pass, 44100.5 does not. When
  // `number` has already failed, its message stands.
  const auto whole = [&](const char* name, double min, double max) -> std::optional<double> {
    const std::optional<double> value = number(name, min, max);
    if (value && *value != std::floor(*value)) {
      error = Format("--%s: '%s' is not a whole number", name, args.Value(name)->c_str());
      return std::nullopt;
    }
    return value;
  };
  if (const auto rate = whole("rate", 1000, 768000)) o.rate = static_cast<std::uint32_t>(*rate);
  if (const auto channels = whole("channels", 1, 2))
    o.channels = static_cast<std::uint32_t>(*channels);
  // Given without a value the option has empty text and the default threshold holds. A bad
  // threshold leaves trimDbfs unset, but `error` then stops the function before the settings are
  // used.
  if (const std::optional<std::string> trim = args.Value("trim-silence")) {
    o.trimDbfs = prep::kDefaultTrimDbfs;
    if (!trim->empty()) o.trimDbfs = number("trim-silence", -140, 0);
  }
  if (const auto pad = number("pad", 0, 60000)) o.padMs = *pad;
  // A profile brings a trim of its own, so --pad is allowed beside one. The test for an empty
  // `error` keeps an earlier message from being replaced by this one.
  if (args.Has("pad") && !args.Has("trim-silence") && !args.Has("profile") && error.empty())
    error = "--pad needs --trim-silence";
  if (args.Has("loudness") && args.Has("peak") && error.empty())
    error = "--loudness and --peak both set the level; give one";
  if (const auto lufs = number("loudness", -70, 0)) {
    o.level = prep::LevelKind::kLoudness;
    o.levelTarget = *lufs;
  }
  if (const auto peak = number("peak", -70, 0)) {
    o.level = prep::LevelKind::kPeak;
    o.levelTarget = *peak;
  }
  if (args.Has("set")) {
    o.levelOverSet = true;
    if (!args.Has("loudness") && !args.Has("peak") && !args.Has("profile") && error.empty())
      error = "--set needs --loudness or --peak";
  }
  if (const auto snr = number("target-snr", -20, 200)) o.width.snrDb = *snr;
  // The least value, 17, is one byte more than the container's 16 header bytes. The greatest,
  // 1e15, is below 2^53, so each whole number in the range is held exactly by a double before the
  // cast.
  if (const auto bytes = whole("max-bytes", 17, 1e15))
    o.width.maxBytes = static_cast<std::uint64_t>(*bytes);
  // The one stop for all the values read above. The profile code below relies on it, as it reads
  // the --pad value again without testing it.
  if (!error.empty()) return false;

  if (const std::optional<std::string> name = args.Value("profile")) {
    const prep::Profile* profile = prep::FindProfile(*name);
    if (!profile) {
      error = "--profile: no profile '" + *name + "' ('nuvaudio help profiles' lists them)";
      return false;
    }
    settings.profile = *name;
    // A level or trim spelt out beside the profile replaces the profile's.
    o = prep::ApplyProfile(*profile, o);
    // `o` has just been replaced by the merged options, so --set is put back in case the profile
    // does not measure over the set.
    if (args.Has("set")) o.levelOverSet = true;
    // A threshold given beside the profile keeps the profile's pads.
    o.padMs = args.Has("pad") ? *number("pad", 0, 60000) : profile->padMs;
  }
  settings.strict = args.Has("strict");
  settings.dllCompatible = args.Has("dll-compatible");
  // Checked after the profile is applied, so that a profile asking for changes is refused here as
  // well as options spelt out.
  if (settings.dllCompatible && o.changesAudio()) {
    error = "--dll-compatible converts as NuvAudio.dll does: no preparation options with it";
    return false;
  }
  if (settings.dllCompatible && (o.width.snrDb || o.width.maxBytes)) {
    error = "--dll-compatible writes codec mode 0: no --target-snr or --max-bytes with it";
    return false;
  }
  if (const std::optional<std::string> to = args.Value("to")) {
    if (*to == "adp")
      settings.to = Direction::kToContainer;
    else if (*to == "wav")
      settings.to = Direction::kToWav;
    else {
      error = "--to: '" + *to + "' is neither adp nor wav";
      return false;
    }
  }
  settings.reportPath = args.Value("report");
  // The round trip is decoded again only for the report that shows it.
  o.measureFidelity = settings.reportPath.has_value();
  return true;
}

// Call it after ReadPrepSettings, since it tests the width targets and the DLL flag stored there.
// Without --mode or --bits it ignores `mode` and leaves the mode already in the settings, so a
// caller's default does not replace it.
bool TakeCodecMode(const ParsedArgs& args, int mode, PrepSettings& settings, std::string& error) {
  if (!args.Has("mode") && !args.Has("bits")) return true;
  if (settings.options.width.snrDb || settings.options.width.maxBytes) {
    error = "--mode and --bits fix the codec width; --target-snr and --max-bytes choose it";
    return false;
  }
  if (settings.dllCompatible && mode != 0) {
    error = "--dll-compatible writes codec mode 0 only";
    return false;
  }
  settings.options.mode = mode;
  return true;
}

// Starts from the core route and leaves it only when preparation is both called for and possible.
// `known` tells the caller whether `detection` holds a real reading: for a stream, or a path that
// cannot be examined, it stays false and the rest keeps its defaults.
RouteChoice ChooseRoute(const std::string& path, const PrepSettings& settings) {
  RouteChoice choice;
  // Only a regular file is looked at here: a pipe's bytes are the
  // conversion's to read, and a FIFO would wait for its writer.
  struct stat st {};
  if (IsStdio(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return choice;
  {
    // The inner block closes the file before libsndfile opens the same path below.
    std::ifstream input(path, std::ios::binary);
    choice.detection = DetectInputFormat(input);
  }
  choice.known = true;
  choice.container = choice.detection.isContainer();
  // A container is to be decoded, so preparation options do not change its route.
  if (choice.container || settings.dllCompatible) return choice;
  const bool wanted = settings.options.changesAudio() || settings.options.width.snrDb ||
                      settings.options.width.maxBytes;
  // With no options, a PCM WAV the converter accepts stays with the core, while a FLAC file, which
  // it does not accept, goes on to the probe and is prepared if libsndfile finds audio in it.
  if (choice.detection.accepted() && !wanted) return choice;
  // An input with no audio in it is the core's to refuse, with its reason.
  const std::optional<prep::SourceInfo> source = prep::ProbeAudioFile(path);
  if (source && source->frames > 0) choice.route = Route::kPrepare;
  return choice;
}

// Looks only at the first four bytes and not at the whole header. A file with fewer, or one that
// cannot be opened, counts as no container and is taken for encoding, so that its error comes up
// in the conversion.
bool TakenBy(Direction to, const std::string& path) {
  if (to == Direction::kAny) return true;
  struct stat st {};
  if (IsStdio(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  std::ifstream input(path, std::ios::binary);
  char tag[4] = {};
  input.read(tag, 4);
  const bool container = input.gcount() == 4 && std::memcmp(tag, "Audi", 4) == 0;
  // True in two cases: a container when decoding to WAV, and anything else when encoding to a
  // container.
  return container == (to == Direction::kToWav);
}

bool IsConvertibleName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // A dot in first place marks a hidden file and not an extension, so ".wav" is left out while
  // "a.b.WAV" is taken as "wav".
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = Lower(name.substr(dot + 1));
  return ext == "wav" || ext == "adp" || IsSndfileExtension(ext);
}

// Tries libsndfile's kinds of header first and the container second; a file that is neither gives
// no warning. It opens `path` again by name, so it suits files and not streams.
std::optional<FileWarning> CutPayloadWarning(const std::string& path) {
  // WAV, RF64, AIFF, W64, AU: the payload their header states.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> extent;
  if (const std::optional<prep::PayloadExtent> payload = prep::DeclaredPayload(path))
    extent = std::make_pair(payload->declared, payload->held);
  if (!extent) {
    // A container: 16 header bytes, then the payload its header states.
    std::ifstream input(path, std::ios::binary);
    const Detection detection = DetectInputFormat(input);
    if (!detection.accepted() || !detection.isContainer()) return std::nullopt;
    input.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(input.tellg());
    const std::uint64_t declared = detection.params.dataLength;
    // Subtracting only above 16 keeps the unsigned size from wrapping round for a file shorter
    // than its header. The minimum leaves out bytes after the payload. With 1000 bytes declared, a
    // file of 816 holds 800 and is warned about; one of 1100 counts as 1000 and is not.
    extent = std::make_pair(declared, std::min(declared, size > 16 ? size - 16 : 0));
  }
  if (extent->second >= extent->first) return std::nullopt;
  return FileWarning{"cut-payload",
                     Format("payload cut short: the header states %llu bytes, the file holds %llu",
                            static_cast<unsigned long long>(extent->first),
                            static_cast<unsigned long long>(extent->second))};
}

// Needs only the detection and the input, so a caller can test --strict with StrictFailure before
// any output is made.
std::vector<FileWarning> CoreWarnings(const std::string& path, const Detection& detection) {
  std::vector<FileWarning> warnings;
  if (detection.accepted() && !detection.isContainer() && detection.params.sampleRate > 0xFFFFu) {
    // Describe takes the rate from a report, so a throwaway one carries the full rate; the rate
    // text uses neither a prepared result nor the settings.
    FileReport stored;
    stored.outputRate = detection.params.sampleRate;
    warnings.push_back(Describe(prep::Warning::kRateModulo, stored, nullptr, {}));
  }
  if (std::optional<FileWarning> cut = CutPayloadWarning(path)) warnings.push_back(*cut);
  return warnings;
}

// Never throws for a file prep::Shape rejects with a std::exception: the failure goes into the
// report and `shaped` stays empty, which PlanGain and FinishInput both test. One bad file
// therefore does not stop a set.
ShapedInput ShapeInput(const std::string& input, const PrepSettings& settings) {
  ShapedInput result;
  FileReport& r = result.report;
  r.input = input;
  r.prepared = true;
  prep::ReadResult read = prep::ReadShaped(input, settings.options);
  // Filled in before the status is looked at, so that the report of a failed read still carries
  // what was learnt of the source.
  r.inputFormat = read.source.container + " " + read.source.encoding;
  r.inputRate = read.source.rate;
  r.inputChannels = read.source.channels;
  if (!read.ok()) {
    r.ok = false;
    switch (read.status) {
      case prep::ReadStatus::kEmpty: r.error = "no audio in the file"; break;
      case prep::ReadStatus::kTooLarge: r.error = "too long to hold in memory"; break;
      case prep::ReadStatus::kCannotResample: r.error = read.detail; break;
      default: r.error = "cannot read: " + read.detail; break;
    }
    return result;
  }
  if (std::optional<FileWarning> cut = CutPayloadWarning(input)) r.warnings.push_back(*cut);
  // A source without a rate gets 0 seconds, which avoids dividing by zero.
  r.secondsBefore =
      read.source.rate ? static_cast<double>(read.source.frames) / read.source.rate : 0.0;
  try {
    result.shaped = prep::Shape(read, settings.options);
  } catch (const std::exception& e) {
    r.ok = false;
    r.error = e.what();
    return result;
  }
  r.secondsAfter = result.shaped->secondsAfter;
  return result;
}

// Must run before FinishInput on any of the inputs, because that takes the shaped audio away.
// Inputs that could not be read are passed over and do not affect the gain. The pointers gathered
// here refer into the inputs, which must stay in place during the call.
prep::GainPlan PlanGain(std::span<const ShapedInput* const> inputs, const PrepSettings& settings) {
  std::vector<const prep::Shaped*> shaped;
  for (const ShapedInput* input : inputs)
    if (input->shaped) shaped.push_back(&*input->shaped);
  return prep::PlanSetGain(shaped, settings.options);
}

// Works once for each input, as it uses up the shaped audio. `outputFd` stays the caller's to
// close, and after false the caller should discard what it holds.
bool FinishInput(ShapedInput& input, const prep::GainPlan& setPlan, const PrepSettings& settings,
                 int outputFd, const std::string& codecDirectory) {
  FileReport& r = input.report;
  // ShapeInput has already put the reason into the report.
  if (!input.shaped) return false;
  const prep::Codec codec(codecDirectory);
  // `setPlan` counts only when the level is one over the set; otherwise each file gets a plan from
  // its own measurements.
  const prep::GainPlan plan =
      settings.options.levelOverSet ? setPlan : prep::PlanFileGain(*input.shaped, settings.options);
  const prep::Prepared prepared =
      prep::Finish(std::move(*input.shaped), plan, settings.options, codec);
  // A moved-from optional still holds a value. Resetting it marks the input as finished and lets
  // go of what is left of it before the next file of a set.
  input.shaped.reset();
  r.outputRate = prepared.rate;
  r.outputChannels = prepared.channels;
  if (prepared.gainApplied) {
    r.gainDb = prepared.gain.appliedDb;
    r.gainRequestedDb = prepared.gain.requestedDb;
  }
  r.clippedSamples = prepared.clipped;
  // No trial means nothing was encoded. Whether the codec library loaded at all decides which of
  // the two messages is given.
  if (!prepared.width.trial) {
    r.ok = false;
    r.error = codec.loaded() ? "Failed to read/write data, file access error. (the codec could "
                               "not encode it)"
                             : "Failed to load conversion libraries.";
    return false;
  }
  const prep::Trial& trial = *prepared.width.trial;
  r.codecMode = trial.mode;
  r.outputBytes = trial.container.size();
  if (trial.measured) {
    r.snrDb = trial.fidelity.snrDb;
    r.peakError = trial.fidelity.peakError;
  }
  // Comes after the rates, gains, mode, size and SNR are set, because Describe reads them from
  // `r`; earlier, the texts would show zeros.
  for (const prep::Warning w : prepared.warnings)
    r.warnings.push_back(Describe(w, r, &prepared, settings));
  // Tested before the write, so a file that fails under --strict puts no bytes into the output.
  if (std::string strict = StrictFailure(r.warnings, settings); !strict.empty()) {
    r.ok = false;
    r.error = std::move(strict);
    return false;
  }
  std::string error;
  if (!WriteWhole(outputFd, trial.container, error)) {
    r.ok = false;
    r.error = "Cannot create output file (" + error + ")";
    return false;
  }
  return true;
}

// Quotes the first warning only; the others remain in the report's list. An empty result means the
// file may go on.
std::string StrictFailure(const std::vector<FileWarning>& warnings, const PrepSettings& settings) {
  if (!settings.strict || warnings.empty()) return {};
  return "a warning fails the file under --strict: " + warnings.front().text;
}

// Run it once the output is complete, as the size and the round trip are read from `outputPath`.
// It reports no failure of its own: if a file cannot be read again, the figures that depend on it
// stay empty and `ok` stays true.
FileReport ReportCoreConversion(const std::string& input, const std::string& outputPath,
                                const Detection& detection, const std::string& codecDirectory) {
  FileReport r;
  r.input = input;
  r.inputFormat = InputFormatOf(detection);
  const AudioParams& p = detection.params;
  r.inputRate = p.sampleRate;
  r.inputChannels = static_cast<std::uint32_t>(p.channels);
  // An encoding stores the low 16 bits of the rate, so 192000 Hz is shown as 60928 Hz, which is
  // what a later decoding will find. A container's rate is already the stored one.
  r.outputRate = detection.isContainer() ? p.sampleRate : p.sampleRate & 0xFFFFu;
  r.outputChannels = r.inputChannels;
  struct stat st {};
  if (::stat(outputPath.c_str(), &st) == 0) r.outputBytes = static_cast<std::uint64_t>(st.st_size);
  if (std::optional<FileWarning> cut = CutPayloadWarning(input)) r.warnings.push_back(*cut);
  // A decoding has no original to compare with, so durations and SNR stay empty.
  if (detection.isContainer()) {
    r.codecMode = p.codecMode;
    return r;
  }
  r.codecMode = p.codecMode;
  if (p.sampleRate > 0xFFFFu) {
    // `r.outputRate` is already cut to 16 bits, and Describe would then show the same number
    // twice. The separate report gives it the full rate.
    FileReport stored;
    stored.outputRate = p.sampleRate;
    r.warnings.push_back(Describe(prep::Warning::kRateModulo, stored, nullptr, {}));
  }
  // The round trip: the input's samples as the encoder saw them, and the
  // output decoded by our own decoder.
  WavSampleReader reader;
  std::string error;
  if (!reader.Open(input, error)) return r;
  std::vector<std::int16_t> original, block;
  // An empty block marks the end, so the first read must come before the test. All samples are
  // kept in memory, since the comparison needs the whole input.
  do {
    if (!reader.Read(1 << 16, block, error)) return r;
    original.insert(original.end(), block.begin(), block.end());
  } while (!block.empty());
  // `original` counts the samples of all channels, so it is divided by the channels before the
  // rate: 88200 samples in stereo at 44100 Hz are 44100 frames, 1 second. The core trims nothing,
  // so both durations are the same.
  if (p.sampleRate > 0 && p.channels > 0)
    r.secondsBefore = r.secondsAfter =
        static_cast<double>(original.size() / static_cast<unsigned>(p.channels)) / p.sampleRate;
  std::ifstream file(outputPath, std::ios::binary);
  const std::vector<std::uint8_t> container((std::istreambuf_iterator<char>(file)),
                                            std::istreambuf_iterator<char>());
  const prep::Codec codec(codecDirectory);
  // When the codec gives no decoded samples, SNR and peak error stay empty and the rest of the
  // report still stands.
  if (const auto decoded = codec.Decode(container)) {
    const prep::Fidelity f = prep::Compare(original, *decoded);
    r.snrDb = f.snrDb;
    r.peakError = f.peakError;
  }
  return r;
}

// Writes to standard error, so the warnings do not mix with a report on standard output.
void PrintWarnings(const std::string& input, const std::vector<FileWarning>& warnings) {
  for (const FileWarning& w : warnings)
    std::fprintf(stderr, "nuvaudio: %s: warning: %s\n", EscapeName(input).c_str(),
                 EscapeName(w.text).c_str());
}

// The ordered type keeps the keys in the order they are set here. Figures that were not measured
// stay in place as null, so that apart from `error`, which only failed files have, each file has
// the same keys.
nlohmann::ordered_json ReportJson(std::span<const FileReport> files) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  std::uint64_t bytes = 0, clipped = 0, warned = 0, failed = 0;
  double before = 0, after = 0;
  for (const FileReport& r : files) {
    nlohmann::ordered_json j;
    j["input"] = r.input;
    // Neither ShapeInput nor ReportCoreConversion sets the output name; the caller has to fill it
    // in before the report is built.
    j["output"] = r.output;
    j["ok"] = r.ok;
    if (!r.ok) j["error"] = r.error;
    j["prepared"] = r.prepared;
    j["inputFormat"] = r.inputFormat;
    j["inputSampleRate"] = r.inputRate;
    j["inputChannels"] = r.inputChannels;
    j["sampleRate"] = r.outputRate;
    j["channels"] = r.outputChannels;
    j["durationSeconds"] = JsonNumber(r.secondsBefore);
    j["trimmedDurationSeconds"] = JsonNumber(r.secondsAfter);
    j["gainDb"] = JsonNumber(r.gainDb);
    j["requestedGainDb"] = JsonNumber(r.gainRequestedDb);
    j["clippedSamples"] = r.clippedSamples;
    j["codecMode"] = r.codecMode ? nlohmann::ordered_json(*r.codecMode) : nullptr;
    j["bitWidth"] = r.codecMode ? nlohmann::ordered_json(prep::BitsOfMode(*r.codecMode)) : nullptr;
    j["outputBytes"] = r.outputBytes;
    j["snrDb"] = JsonNumber(r.snrDb);
    j["peakError"] = r.peakError ? nlohmann::ordered_json(*r.peakError) : nullptr;
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    for (const FileWarning& w : r.warnings)
      warnings.push_back({{"code", w.code}, {"text", w.text}});
    j["warnings"] = warnings;
    list.push_back(j);
    // Failed files are added in too, with whatever figures they had reached. `warned` counts files
    // with warnings, not the warnings themselves.
    bytes += r.outputBytes;
    clipped += r.clippedSamples;
    warned += r.warnings.empty() ? 0 : 1;
    failed += r.ok ? 0 : 1;
    before += r.secondsBefore.value_or(0);
    after += r.secondsAfter.value_or(0);
  }
  nlohmann::ordered_json doc;
  doc["files"] = list;
  doc["totals"] = {{"files", files.size()},
                   {"failed", failed},
                   {"withWarnings", warned},
                   {"durationSeconds", before},
                   {"trimmedDurationSeconds", after},
                   {"clippedSamples", clipped},
                   {"outputBytes", bytes}};
  return doc;
}

// Gives a file that worked two lines below its name, one for the formats and durations and one for
// the encoding, and leaves out the parts that have no value.
std::string ReportText(std::span<const FileReport> files) {
  std::string out;
  std::uint64_t bytes = 0, clipped = 0;
  std::size_t warned = 0, failed = 0;
  double before = 0, after = 0;
  for (const FileReport& r : files) {
    out += EscapeName(r.input) + "\n";
    // A failed file adds only to the failed count: its warnings are not printed, and its bytes and
    // durations stay out of these totals.
    if (!r.ok) {
      out += "  failed: " + OneLine(r.error) + "\n";
      ++failed;
      continue;
    }
    std::string line =
        Format("  %s, %u Hz, %u ch", r.inputFormat.c_str(), r.inputRate, r.inputChannels);
    if (r.secondsBefore) line += Format(", %.3f s", *r.secondsBefore);
    line += " -> ";
    line += Format("%u Hz, %u ch", r.outputRate, r.outputChannels);
    if (r.secondsAfter) line += Format(", %.3f s", *r.secondsAfter);
    out += line + "\n";
    std::string codec = "  ";
    if (r.gainDb) codec += "gain " + Db(*r.gainDb) + ", ";
    if (r.clippedSamples)
      codec += Format("%llu clipped, ", static_cast<unsigned long long>(r.clippedSamples));
    if (r.codecMode)
      codec += Format("mode %d (%d bits), ", *r.codecMode, prep::BitsOfMode(*r.codecMode));
    codec += Format("%llu bytes", static_cast<unsigned long long>(r.outputBytes));
    if (r.snrDb) {
      // A round trip without any error has an infinite SNR, which is shown as "exact" instead of a
      // number.
      codec += std::isfinite(*r.snrDb) ? Format(", SNR %.2f dB", *r.snrDb) : ", SNR exact";
      codec += Format(", peak error %d", r.peakError.value_or(0));
    }
    out += codec + "\n";
    for (const FileWarning& w : r.warnings) out += "  warning: " + OneLine(w.text) + "\n";
    bytes += r.outputBytes;
    clipped += r.clippedSamples;
    warned += r.warnings.empty() ? 0 : 1;
    before += r.secondsBefore.value_or(0);
    after += r.secondsAfter.value_or(0);
  }
  out += Format(
      "total: %zu file%s, %zu failed, %zu with warnings, %.3f s (%.3f s after trimming), "
      "%llu clipped samples, %llu bytes\n",
      files.size(), files.size() == 1 ? "" : "s", failed, warned, before, after,
      static_cast<unsigned long long>(clipped), static_cast<unsigned long long>(bytes));
  return out;
}

}  // namespace nuv::cli
