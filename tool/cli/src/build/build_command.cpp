/*
 * Brings a folder of encoded prompts in line with a list, normally redoing only those whose inputs
 * or output changed. RunBuild reads the request and the list and refuses their faults before it
 * writes; worker threads then take the Items one by one. KeyOf hashes what a prompt is made from,
 * UpToDate compares that with the record in the earlier set file, and Make prepares, encodes and
 * publishes what differs. The records are joined into a new set file in the order of the list, and
 * the review page and the bank are made from that file.
 */
#include "build/build_command.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "common/clash.h"
#include "common/diagnostics.h"
#include "common/text.h"
#include "conversion/conversion.h"
#include "nuv/bank/bank.h"
#include "nuv/prep/read.h"
#include "nuv/set/list.h"
#include "nuv/set/sha256.h"
#include "nuv/set/tts.h"
#include "nuv/tool/file_access.h"
#include "nuv/tool/publish.h"
#include "prepare/options.h"
#include "prepare/prepare_file.h"
#include "prompts/bank_command.h"
#include "prompts/review_command.h"
#include "sets/set_file.h"

namespace nuv::cli {
namespace fs = std::filesystem;

namespace {

constexpr const char* kCommand = "build";
constexpr unsigned kMaxJobs = 1024;
constexpr const char* kPlaceholderFolder = "placeholders";
// How far a prompt's level may lie from its target before it is warned of.
constexpr double kDefaultToleranceLu = 0.5;

constexpr OptionDef kBuildOwnOptions[] = {
    {"output-dir", 'o', "DIR", "write the set into DIR (created when missing)"},
    {"review", 0, "FILE", "then write the set's review page to FILE"},
    {"bank", 0, "PATH", "then write the bank of the set's prompts to PATH.h and PATH.c or .bin"},
    {"bank-format", 0, "c|bin", "the bank's form: C arrays (default) or one binary file"},
    {"bank-name", 0, "ID", "the C name of the bank (default: PATH's base name)"},
    {"tts", 0, "COMMAND", "the TTS command template for prompts with no recording"},
    {"require-recordings", 0, nullptr, "a placeholder is warned of (with --strict: fails)"},
    {"min-snr", 0, "DB", "a round trip under DB is warned of (with --strict: fails)"},
    {"tolerance", 0, "LU", "how far a level may miss its target (default 0.5)"},
    {"mode", 'm', "N", "encode in codec mode N: 0 (default), 1-5 or 13"},
    {"bits", 'b', "N", "N-bit codes to encode with: 2, 4 (mode 0), 5, 6, 7, 8"},
    {"decision-delay", 0, "N",
     "values the encoder looks past a code before it commits it: 0-16384 (default 128)"},
    {"force", 'f', nullptr, "redo every prompt, up to date or not"},
    {"jobs", 'j', "N", "prompts at a time (default: the number of cores)"},
    {"quiet", 'q', nullptr, "only failures and warnings"},
    {"verbose", 'v', nullptr, "a line per prompt, up to date or redone"},
    {"help", 'h', nullptr, "show this help"},
};

std::vector<OptionDef> MakeBuildOptions() {
  // The last entry, --help, is held back here and appended after the shared options, so it closes
  // the help text. It must therefore stay last in kBuildOwnOptions.
  std::vector<OptionDef> all(std::begin(kBuildOwnOptions), std::end(kBuildOwnOptions) - 1);
  for (const OptionDef& o : PrepOptionDefs())
    if (std::string_view(o.longName) != "dll-compatible") all.push_back(o);
  all.insert(all.end(), FormatOptionDefs().begin(), FormatOptionDefs().end());
  all.push_back(kBuildOwnOptions[std::size(kBuildOwnOptions) - 1]);
  return all;
}

// What the command line asks of the build.
struct BuildRequest {
  std::string list;
  std::string dir;
  PrepSettings prep;
  std::optional<std::string> review;
  // Set only when --bank is given; --bank-format or --bank-name without it is refused.
  std::optional<BankTarget> bank;
  // When absent, the list's own command is used, and failing that the default one.
  std::optional<std::string> tts;
  bool requireRecordings = false;
  // When absent, no round trip is held to a floor.
  std::optional<double> minSnr;
  double toleranceLu = kDefaultToleranceLu;
  bool force = false;
  unsigned jobs = 1;
  Loudness loudness = Loudness::kNormal;
};

// Accepts text that is a number from its first character to its last: "0.5x" stops strtod before
// the end and is refused. strtod also reads "inf" and "nan", which isfinite turns away. value is
// overwritten even when the result is false.
bool ParseDb(const std::string& text, double min, double max, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value) &&
         value >= min && value <= max;
}

// Fills request from the command line. On false the usage error has been printed and status holds
// the exit status to return; on true status is untouched.
bool ReadRequest(const ParsedArgs& parsed, BuildRequest& request, int& status) {
  const auto usage = [&](const std::string& message) {
    status = UsageError(kCommand, message);
    return false;
  };
  if (parsed.operands.size() != 1) return usage("expected one LIST (a .csv or .json file)");
  request.list = parsed.operands[0];
  const auto dir = parsed.Value("output-dir");
  if (!dir || dir->empty()) return usage("no output folder given (-o DIR)");
  request.dir = *dir;
  std::string error;
  const auto mode = parsed.Value("mode"), bits = parsed.Value("bits");
  const int codecMode = ParseCodecMode(mode ? &*mode : nullptr, bits ? &*bits : nullptr, error);
  if (codecMode < 0) return usage(error);
  if (!ReadPrepSettings(parsed, request.prep, error) ||
      !TakeCodecMode(parsed, codecMode, request.prep, error))
    return usage(error);
  if (request.prep.options.levelOverSet)
    return usage(
        "build brings each prompt to its level; a set recorded together is converted with 'convert "
        "--set'");
  // The default is set first, so ParseCount only has to replace it when --jobs is given.
  request.jobs = std::max(1u, std::thread::hardware_concurrency());
  if (const auto value = parsed.Value("jobs");
      value && !ParseCount(*value, 1, kMaxJobs, request.jobs))
    return usage(
        Format("invalid number of jobs '%s' (expected 1 to %u)", value->c_str(), kMaxJobs));
  // What each prompt is written as: the container unless --to says otherwise.
  const OutputFormat& written = request.prep.toFormat ? *request.prep.toFormat : ContainerFormat();
  // KeyOf, Make, CheckList and SideFileClash all read the format through this pointer, so it is
  // set even when --to is absent.
  request.prep.coding.format = &written;
  if (IsCodedFormat(written)) request.prep.coded = &written;
  request.prep.wavOutput = written.format == NUV_FORMAT_PCM_WAV;
  if (!IsContainerFormat(written) && parsed.Has("bank"))
    return usage(std::string("--bank holds ADPCM containers; --to ") + written.name +
                 " writes none");
  // The container and PCM WAV pass this test; every other coded format is refused, since the page
  // could not play it.
  if (IsCodedFormat(written) && parsed.Has("review"))
    return usage(std::string("--review plays ADPCM containers and PCM WAV files; --to ") +
                 written.name + " writes neither");
  request.review = parsed.Value("review");
  const std::string format = parsed.Value("bank-format").value_or("c");
  if (format != "c" && format != "bin")
    return usage("--bank-format: '" + format + "' is neither c nor bin");
  if (const auto bank = parsed.Value("bank")) {
    fs::path base = tool::PathOf(*bank);
    const std::string ext = base.extension().string();
    // A base of out/voice.h, out/voice.c or out/voice.bin becomes out/voice, as the suffixes are
    // added again when the bank's files are named.
    if (ext == ".h" || ext == ".c" || ext == ".bin") base.replace_extension();
    BankTarget target{base.string(), format, bank::BankIdentifier(base.string())};
    if (const auto name = parsed.Value("bank-name")) {
      target.id = bank::IdentifierFor(*name + ".");
      // IdentifierFor must return the name unchanged; a name it would alter is refused instead of
      // being replaced.
      if (target.id != *name) return usage("--bank-name: '" + *name + "' is no C identifier");
    }
    request.bank = target;
  } else if (parsed.Has("bank-format") || parsed.Has("bank-name")) {
    return usage("--bank-format and --bank-name go with --bank PATH");
  }
  request.tts = parsed.Value("tts");
  request.requireRecordings = parsed.Has("require-recordings");
  if (const auto snr = parsed.Value("min-snr")) {
    double value = 0;
    if (!ParseDb(*snr, -20, 200, value))
      return usage("--min-snr: '" + *snr + "' is not a number from -20 to 200");
    request.minSnr = value;
  }
  if (const auto tolerance = parsed.Value("tolerance")) {
    if (!ParseDb(*tolerance, 0, 20, request.toleranceLu))
      return usage("--tolerance: '" + *tolerance + "' is not a number from 0 to 20");
  }
  request.force = parsed.Has("force");
  request.loudness = ReadLoudness(parsed);
  return true;
}

// The build's options under a prompt's own.
prep::Options PromptOptions(prep::Options options, const set::PromptOptions& own) {
  // A prompt's own mode goes before its bits when it has both. The parser wants text, so the
  // number is turned back into a string and passed in the matching argument.
  if (own.mode || own.bits) {
    std::string error;
    const std::string text = std::to_string(own.mode ? *own.mode : *own.bits);
    options.mode =
        own.mode ? ParseCodecMode(&text, nullptr, error) : ParseCodecMode(nullptr, &text, error);
    // A fixed mode clears the width settings taken from the command line, which would otherwise
    // still apply to this prompt.
    options.width = {};
  }
  // This comes after the mode on purpose: a prompt with both a mode and a target SNR ends up with
  // the target and no fixed mode.
  if (own.targetSnr) {
    options.width.snrDb = *own.targetSnr;
    options.mode.reset();
  }
  if (own.loudness) {
    // The kind is set along with the target, so a loudness in the list also overrides a build that
    // levels by speech or not at all.
    options.level = prep::LevelKind::kLoudness;
    options.levelTarget = *own.loudness;
  }
  // Check needs the SNR of the round trip to compare it with --min-snr.
  options.measureFidelity = true;
  return options;
}

// One prompt of the list, as the build sees it.
struct Item {
  // Points into the list held by RunBuild, which outlives the items.
  const set::Prompt* prompt = nullptr;
  std::string master;  // the recording, or where its placeholder is synthesised
  bool placeholder = false;
  prep::Options options;
  // Null for a prompt the earlier set file does not have, when there is no readable set file, and
  // with --force; UpToDate then answers false.
  const SetEntry* previous = nullptr;  // its record in the set file found in DIR
  // Filled by the work:
  std::string masterSha256;
  // The hash from KeyOf; it goes into the record and is what the next build compares with.
  std::string key;
  // Set as soon as Make starts, so a prompt that then fails still counts as redone.
  bool redone = false;
  bool failed = false;
  // Why the prompt could not be made. Warnings that --strict turns into failures go into failures
  // instead, and such a prompt has an output.
  std::string error;
  std::vector<std::string> failures;
  Json record;
  // Stays empty for a prompt that has no record, which is then left out of the new set file.
  std::string recordText;  // `record` once the prompt is done
};

struct Stat {
  std::uint64_t bytes = 0;
  std::int64_t mtimeNs = 0;
};
std::optional<Stat> StatOf(const std::string& path) {
  const auto facts = tool::FactsOfPath(path);
  if (!facts) return std::nullopt;
  return Stat{facts->size, facts->modifiedNs};
}

// A master's hash: the one its record keeps while its size and time say it
// is the file hashed then, its content's otherwise.
std::string MasterSha256(const Item& item) {
  const std::optional<Stat> now = StatOf(item.master);
  // A file whose facts cannot be had gives an empty hash, as does one that cannot be read below.
  if (!now) return {};
  if (item.previous && !item.previous->masterSha256.empty()) {
    const Json& m = item.previous->record.at("master");
    std::error_code ec;
    // The paths are compared too, so that a list pointing the prompt at another file of equal size
    // and time does not inherit the old hash. Canonical forms let two spellings of one path match.
    if (fs::weakly_canonical(tool::PathOf(item.previous->master), ec) ==
            fs::weakly_canonical(tool::PathOf(item.master), ec) &&
        m.value("bytes", std::uint64_t{0}) == now->bytes &&
        m.value("mtimeNs", std::int64_t{0}) == now->mtimeNs)
      return item.previous->masterSha256;
  }
  return set::FileSha256(item.master).value_or("");
}

// What a prompt is made from, as one hash: its recording's content (a
// placeholder's text and TTS command instead), its text, its options and
// the checks that may fail it.
std::string KeyOf(const Item& item, const BuildRequest& request, const std::string& tts) {
  // A recording has a null tts and a placeholder a null source, so a new TTS command redoes the
  // placeholders alone. The checks belong to the key because their outcome is kept in the record:
  // a changed --tolerance must judge each prompt anew.
  Json key = {{"source", item.placeholder ? Json(nullptr) : Json(item.masterSha256)},
              {"tts", item.placeholder ? Json(tts) : Json(nullptr)},
              {"text", item.prompt->text},
              {"options", OptionsJson(item.options)},
              {"format", FormatJson(*request.prep.coding.format, request.prep.coding)},
              {"strict", request.prep.strict},
              {"requireRecordings", request.requireRecordings},
              {"minSnr", request.minSnr ? Json(*request.minSnr) : Json(nullptr)},
              {"toleranceLu", request.toleranceLu}};
  return set::Sha256Hex(key.dump());
}

bool UpToDate(const Item& item) {
  const SetEntry* p = item.previous;
  // A record without an output or its hash has nothing to compare with, so the prompt is made
  // again.
  if (!p || p->key != item.key || p->output.empty() || p->outputSha256.empty()) return false;
  // A placeholder's WAV only has to exist; its text and command are already covered by the key.
  if (item.placeholder && !fs::exists(tool::PathOf(item.master))) return false;
  // An output of the size and time recorded is the one written then;
  // another is hashed.
  const std::optional<Stat> now = StatOf(p->output);
  if (!now) return false;
  const Json& out = p->record.at("output");
  if (out.value("bytes", std::uint64_t{0}) == now->bytes &&
      out.value("mtimeNs", std::int64_t{0}) == now->mtimeNs)
    return true;
  // An output that was merely touched has a new time but the same content, and still counts as up
  // to date; an edited one does not.
  return set::FileSha256(p->output).value_or("") == p->outputSha256;
}

// The checks of the build on top of the preparation's warnings.
void Check(const Item& item, const BuildRequest& request, FileReport& r) {
  // Adds to r.warnings and fails nothing itself. Make calls it before it copies the warnings into
  // the failures, so with --strict these count as well.
  const prep::Options& o = item.options;
  // The steps are there because Make sets recordSteps before shaping the input.
  const PrepSteps& s = *r.steps;
  // Stays empty when the prompt is not levelled or its loudness could not be measured, and then no
  // level is checked.
  std::optional<double> level;
  const char* unit = "LUFS";
  if (o.level == prep::LevelKind::kLoudness && s.after.hasLoudness) level = s.after.loudnessLufs;
  if (o.level == prep::LevelKind::kSpeech) {
    level = s.speechAfter;
    unit = "dBov";
  }
  // With a target of -16 and a tolerance of 0.5, a level of -16.62 is 0.62 away and is warned of;
  // one of exactly -16.5 is not.
  if (level && std::abs(*level - o.levelTarget) > request.toleranceLu)
    r.warnings.push_back(
        {"level-off-target", Format("level %.2f %s, %.2f LU from the target %g", *level, unit,
                                    *level - o.levelTarget, o.levelTarget)});
  if (request.minSnr && r.snrDb && *r.snrDb < *request.minSnr)
    r.warnings.push_back({"snr-under-floor", Format("round trip %.2f dB SNR, under --min-snr %g",
                                                    *r.snrDb, *request.minSnr)});
  if (item.placeholder && request.requireRecordings)
    r.warnings.push_back({"placeholder", "no recording yet: a synthesised placeholder"});
}

// Synthesises a placeholder into its place beside the set.
bool Synthesise(const Item& item, const set::TtsCommand& tts, std::string& error) {
  std::error_code ec;
  fs::create_directories(tool::PathOf(item.master).parent_path(), ec);
  // For the id hello this is .hello.tts.wav in the placeholders folder. The command writes there,
  // so an aborted run does not leave half a file under the name that UpToDate looks for.
  const std::string partial =
      (tool::PathOf(item.master).parent_path() / tool::PathOf("." + item.prompt->id + ".tts.wav"))
          .string();
  // Clears what an earlier run may have left, so that it cannot pass for the output of this one.
  fs::remove(tool::PathOf(partial), ec);
  const set::TtsRun run = set::Synthesise(tts, item.prompt->id, item.prompt->text, partial);
  if (!run.ok) {
    fs::remove(tool::PathOf(partial), ec);
    error = run.error;
    return false;
  }
  fs::rename(tool::PathOf(partial), tool::PathOf(item.master), ec);
  if (ec) error = "cannot put the placeholder in place: " + ec.message();
  return !ec;
}

// Prepares, encodes and publishes one prompt; its record in `item`.
void Make(Item& item, const BuildRequest& request, int dirFd, const set::TtsCommand* tts) {
  const std::string& id = item.prompt->id;
  item.redone = true;
  if (item.placeholder) {
    // Returning here, or after a failed synthesis, leaves the record null. The prompt then has no
    // entry in the set file, so the next build finds nothing earlier and tries again.
    if (!tts) {
      item.failed = true;
      item.error = "no recording and no TTS command";
      return;
    }
    if (!Synthesise(item, *tts, item.error)) {
      item.failed = true;
      return;
    }
  }
  // Hashed here because a placeholder has only now been synthesised; a recording's hash is taken
  // afresh from its content.
  item.masterSha256 = set::FileSha256(item.master).value_or("");
  PrepSettings settings = request.prep;
  settings.options = item.options;
  settings.strict = false;  // the build's own checks decide, after all of them
  // Check reads the levels measured along the way from these steps.
  settings.recordSteps = true;
  ShapedInput shaped = ShapeInput(item.master, settings);
  // A reference into shaped, so what FinishInput changes in the report is seen by the code below.
  FileReport& r = shaped.report;
  const std::string name = id + request.prep.coding.format->extension;
  r.output = (tool::PathOf(request.dir) / tool::PathOf(name)).string();
  tool::Temp temp;
  int error = 0;
  // The temporary is made in the output folder itself, through its descriptor, so that publishing
  // can put it in place under the final name.
  bool ok = r.ok && tool::CreateTemp(dirFd, temp, error);
  // Tells a temporary that could not be created from an input that failed: the latter already has
  // its own error in the report.
  if (r.ok && !ok) {
    r.ok = false;
    r.error = WithReason("cannot create a temporary in " + EscapeName(request.dir), error);
  }
  if (ok) ok = FinishInput(shaped, {}, settings, temp.fd.get(), {});
  if (ok) {
    // The final name appears only after encoding has succeeded; on a failure before this point the
    // temporary is discarded and an earlier output stays.
    const tool::Published published = tool::Publish(dirFd, temp, name, false, {}, error);
    if (published != tool::Published::kDone) {
      r.ok = false;
      r.error = WithReason("cannot write " + EscapeName(r.output), error);
    }
  } else {
    tool::DiscardTemp(dirFd, temp);
  }
  PromptRecordInput in;
  in.name = id;
  in.report = &r;
  in.options = &item.options;
  in.masterSha256 = item.masterSha256;
  in.text = item.prompt->text;
  in.placeholder = item.placeholder;
  in.key = item.key;
  in.coding = &request.prep.coding;
  if (r.ok) {
    Check(item, request, r);
    // With --strict all warnings become failures, those of the preparation as well as those of
    // Check. The output has been published by now, so a prompt that fails this way still has its
    // file.
    if (request.prep.strict) in.failures = r.warnings;
  }
  for (const FileWarning& f : in.failures) item.failures.push_back(f.text);
  item.failed = !r.ok || !in.failures.empty();
  if (!r.ok) item.error = r.error;
  // A record is made for a failed prompt too, so the set file can show what went wrong.
  item.record = PromptRecord(in, request.dir);
}

// The list's faults and its recordings that are not there, by file and
// line; false when there are any.
bool CheckList(const BuildRequest& request, const set::PromptList& list) {
  // Starts from the faults found while reading the list and adds those that need the options or
  // the disk, so one run shows them all.
  std::vector<set::ListError> errors = list.errors;
  const fs::path folder = tool::PathOf(request.list).parent_path();
  const OutputFormat& format = *request.prep.coding.format;
  for (const set::Prompt& p : list.prompts) {
    // A mode, bits or target SNR in the list would have no effect on a format without the
    // container's codec, so it is refused rather than ignored.
    if (!IsContainerFormat(format) && (p.options.mode || p.options.bits || p.options.targetSnr))
      errors.push_back({p.line, "prompt '" + p.id + "': mode, bits and target-snr set the " +
                                    "container's codec width; --to " + format.name + " has none"});
    // No source means a placeholder, which has no recording to look for.
    if (p.source.empty()) continue;
    const std::string path = (folder / tool::PathOf(p.source)).string();
    if (!fs::exists(tool::PathOf(path)))
      errors.push_back({p.line, "prompt '" + p.id + "': no recording " + EscapeName(p.source)});
    else if (!prep::ProbeAudioFile(path))
      errors.push_back({p.line, "prompt '" + p.id + "': " + EscapeName(p.source) +
                                    " is no audio file nuvaudio reads"});
  }
  std::sort(errors.begin(), errors.end(),
            [](const set::ListError& a, const set::ListError& b) { return a.line < b.line; });
  for (const set::ListError& e : errors)
    Say(kCommand,
        EscapeName(request.list) + (e.line ? ":" + std::to_string(e.line) : "") + ": " + e.message);
  return errors.empty();
}

std::string Names(const std::vector<const Item*>& items) {
  std::string out;
  for (const Item* item : items) out += (out.empty() ? "" : ", ") + item->prompt->id;
  return out;
}

}  // namespace

// Made on first use: the command table, in another file, takes it while
// statics are being initialised.
std::span<const OptionDef> BuildOptions() {
  // The span points into this vector, which lives until the program ends and is not changed once
  // built.
  static const std::vector<OptionDef> options = MakeBuildOptions();
  return options;
}

const char* const kBuildDescription =
    "Builds a prompt set from LIST, a CSV file with a header row or a JSON file\n"
    "(columns or keys: id, text, source, mode, bits, target-snr, loudness; the\n"
    "manual has the format). Each prompt's recording (source, relative\n"
    "to LIST's folder, any format convert reads) is prepared as the options say\n"
    "and encoded as DIR/ID.adp (DIR/ID.EXT in --to's format). A prompt with\n"
    "text and no recording is synthesised by the TTS command (--tts, the list's\n"
    "own, or 'espeak-ng -w {output}') into DIR/placeholders/ID.wav and marked\n"
    "as a placeholder.\n"
    "\n"
    "DIR/nuvaudio-set.json records how each prompt was made and a hash of what\n"
    "it is made from (the recording's content, its text, its options): a\n"
    "rebuild redoes only the prompts whose hash changed, and says which.\n"
    "--review and --bank then write the set's review page and its bank.\n"
    "\n"
    "Every fault of LIST is said with its line before anything is written. A\n"
    "prompt that fails does not stop the others. Warned of: clipping and the\n"
    "preparation's other warnings, a level more than --tolerance from its\n"
    "target, a round trip under --min-snr, a placeholder with\n"
    "--require-recordings; with --strict each of them fails its prompt, which\n"
    "is still written and shown on the review page but left out of the bank.\n";

const char* const kBuildNotes =
    "Exit status: 0 when every prompt was built; 1 when LIST has faults (nothing\n"
    "is written then), a prompt failed, or the set file, the page or the bank\n"
    "cannot be written; 2 on a usage error.\n";

// The review page and the bank against the list, the recordings and what
// the build writes, before anything is written: a clash is a usage error.
std::optional<std::string> SideFileClash(const BuildRequest& request, const set::PromptList& list) {
  // Holds only what was asked for, labelled with the option to name in the message; with neither
  // option there is nothing to compare.
  std::vector<SideFile> sides;
  if (request.review) sides.push_back({"--review", *request.review});
  if (request.bank) {
    sides.push_back({"--bank", request.bank->base + ".h"});
    sides.push_back({"--bank", request.bank->base + (request.bank->format == "c" ? ".c" : ".bin")});
  }
  if (sides.empty()) return std::nullopt;
  const fs::path listFolder = tool::PathOf(request.list).parent_path();
  // The list itself counts as an input, so a side file cannot be written over it.
  std::vector<std::string> inputs{request.list};
  std::vector<std::string> outputs{(tool::PathOf(request.dir) / kSetFileName).string()};
  for (const set::Prompt& p : list.prompts) {
    // A placeholder's WAV is something the build writes, while a recording is something it reads;
    // each goes on the matching list.
    if (p.source.empty())
      outputs.push_back(
          (tool::PathOf(request.dir) / kPlaceholderFolder / tool::PathOf(p.id + ".wav")).string());
    else
      inputs.push_back((listFolder / tool::PathOf(p.source)).lexically_normal().string());
    outputs.push_back(
        (tool::PathOf(request.dir) / tool::PathOf(p.id + request.prep.coding.format->extension))
            .string());
  }
  return FindClash(sides, outputs, inputs);
}

// Returns a usage status for bad options or clashing side files, 1 when the list, the folder, a
// prompt or a written file fails, and 0 otherwise. A failed prompt does not stop the set file, the
// page or the bank from being written.
int RunBuild(const ParsedArgs& parsed) {
  BuildRequest request;
  int status = 0;
  if (!ReadRequest(parsed, request, status)) return status;
  const set::PromptList list = set::ReadPromptList(request.list);
  if (!CheckList(request, list)) return 1;

  // The command line goes before the list, and the list before the default. KeyOf takes this text
  // as it stands, so changing any of the three in effect redoes the placeholders.
  const std::string ttsText =
      request.tts.value_or(list.tts.value_or(std::string(set::kDefaultTts)));
  std::optional<set::TtsCommand> tts;
  const bool anyPlaceholder = std::any_of(list.prompts.begin(), list.prompts.end(),
                                          [](const set::Prompt& p) { return p.source.empty(); });
  // The command is parsed only when some prompt needs it, so a bad template does not stop a build
  // made wholly of recordings.
  if (anyPlaceholder) {
    std::string error;
    tts = set::ParseTts(ttsText, error);
    if (!tts) {
      Say(kCommand,
          (request.tts ? std::string("--tts: ") : EscapeName(request.list) + ": ") + error);
      // A bad --tts is a usage error; a bad command in the list is a fault of the list and gives
      // 1.
      return request.tts ? kExitUsage : 1;
    }
  }

  if (const std::optional<std::string> clash = SideFileClash(request, list))
    return UsageError(kCommand, *clash);

  std::error_code ec;
  fs::create_directories(tool::PathOf(request.dir), ec);
  int dirError = 0;
  // The folder stays open for the whole build; the workers create and publish their files through
  // this descriptor.
  const UniqueFd dirFd = tool::OpenFolder(request.dir, dirError);
  if (!dirFd.valid()) {
    Say(kCommand, WithReason("cannot use output directory " + EscapeName(request.dir), dirError));
    return 1;
  }
  const std::string setPath = (tool::PathOf(request.dir) / kSetFileName).string();
  std::optional<SetFile> previous;
  if (fs::exists(tool::PathOf(setPath))) {
    std::string error;
    previous = ReadSetFile(setPath, error);
    // An unreadable set file is no failure: previous stays empty, so no prompt is found up to
    // date.
    if (!previous) Say(kCommand, error + "; every prompt is made again");
  }
  // The entries point into previous, which must therefore stay alive and unchanged until the
  // workers are done.
  std::map<std::string, const SetEntry*> before;
  if (previous && !request.force)
    for (const SetEntry& e : previous->prompts) before[e.name] = &e;

  const fs::path listFolder = tool::PathOf(request.list).parent_path();
  // Sized once and not resized, so each worker can write to its own item and the threads and
  // result lists can hold pointers to them.
  std::vector<Item> items(list.prompts.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    const set::Prompt& p = list.prompts[i];
    item.prompt = &p;
    item.placeholder = p.source.empty();
    item.master =
        item.placeholder
            ? (tool::PathOf(request.dir) / kPlaceholderFolder / tool::PathOf(p.id + ".wav"))
                  .string()
            : (listFolder / tool::PathOf(p.source)).lexically_normal().string();
    item.options = PromptOptions(request.prep.options, p.options);
    if (const auto it = before.find(p.id); it != before.end()) item.previous = it->second;
  }

  std::atomic<std::size_t> next{0};
  std::mutex printing;
  const bool verbose = request.loudness == Loudness::kVerbose;
  auto work = [&] {
    // Each index goes to one worker, so an item needs no lock; only printing is shared.
    for (std::size_t i; (i = next++) < items.size();) {
      Item& item = items[i];
      // The hash has to come before KeyOf, which reads it. A placeholder has none at this point
      // and is keyed by its text and command.
      if (!item.placeholder) item.masterSha256 = MasterSha256(item);
      item.key = KeyOf(item, request, ttsText);
      if (UpToDate(item)) {
        item.record = item.previous->record;
        if (!item.placeholder) {
          // The hash of an unchanged file is kept, under its new time.
          if (const std::optional<Stat> st = StatOf(item.master)) {
            item.record["master"]["bytes"] = st->bytes;
            item.record["master"]["mtimeNs"] = st->mtimeNs;
          }
        }
        item.failures = item.previous->failures;
        // A verdict is carried over with its record: a prompt that failed under --strict and has
        // not changed fails again, without being encoded again, and the exit status stays 1.
        item.failed = !item.previous->ok;
        if (verbose) {
          std::lock_guard lock(printing);
          Say(kCommand, item.prompt->id + ": up to date");
        }
        // The record is kept as text and the parsed tree is freed, so a long list does not hold
        // every tree at once.
        item.recordText = RecordText(item.record);
        item.record = Json();
        continue;
      }
      Make(item, request, dirFd.get(), tts ? &*tts : nullptr);
      // Held to the end of this pass, so the lines about one prompt stay together.
      std::lock_guard lock(printing);
      if (!item.error.empty()) Say(kCommand, item.prompt->id + ": " + item.error);
      for (const std::string& f : item.failures) Say(kCommand, item.prompt->id + ": fails: " + f);
      // Plain warnings are shown only for a prompt that succeeded; under --strict the same texts
      // were already printed as failures.
      if (item.error.empty() && item.failures.empty() && request.loudness != Loudness::kQuiet) {
        for (const Json& w : item.record.value("warnings", Json::array()))
          Warn(kCommand, item.prompt->id, w.value("text", ""));
      }
      if (verbose) Say(kCommand, item.prompt->id + ": made");
      if (!item.record.is_null()) item.recordText = RecordText(item.record);
      item.record = Json();
    }
  };
  std::vector<std::thread> threads;
  // The calling thread works as well, so one thread fewer is started: 8 jobs and 3 prompts give
  // two. An empty list starts none, and work returns at once.
  for (unsigned t = 1; t < std::min<std::size_t>(request.jobs, items.size()); ++t)
    threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();

  std::vector<std::string> records;
  std::vector<const Item*> redone, failed;
  std::size_t placeholders = 0;
  for (Item& item : items) {
    // Walking the items in order keeps the records in the order of the list, whichever worker
    // finished first.
    if (!item.recordText.empty()) records.push_back(std::move(item.recordText));
    if (item.redone) redone.push_back(&item);
    if (item.failed) failed.push_back(&item);
    placeholders += item.placeholder;
  }
  int error = 0;
  // Written even when prompts failed, so that the next build need not redo those that succeeded.
  // Without it the build stops here, since the page and the bank are made from this file.
  if (!tool::PublishFile(setPath, SetText("build", records), error)) {
    Say(kCommand, WithReason("cannot write the set file " + EscapeName(setPath), error));
    return 1;
  }
  if (request.loudness != Loudness::kQuiet) {
    std::string line =
        Format("%zu prompt%s in %s: %zu redone", items.size(), items.size() == 1 ? "" : "s",
               EscapeName(request.dir).c_str(), redone.size());
    // The redone prompts are named only when they are a part of the set; naming all of them would
    // say nothing more.
    if (!redone.empty() && redone.size() < items.size()) line += " (" + Names(redone) + ")";
    line += Format(", %zu up to date, %zu placeholder%s", items.size() - redone.size(),
                   placeholders, placeholders == 1 ? "" : "s");
    Say(kCommand, line);
  }
  if (!failed.empty()) Say(kCommand, Format("%zu failed: ", failed.size()) + Names(failed));
  status = failed.empty() ? 0 : 1;

  if (request.review || request.bank) {
    std::string readError;
    // The set just written is read back, so the page and the bank show what the file records,
    // including prompts that were up to date.
    const std::optional<SetFile> set = ReadSetFile(setPath, readError);
    if (!set) {
      Say(kCommand, readError);
      return 1;
    }
    if (request.review)
      status = std::max(status, WriteSetReview(*request.review, *set, request.jobs, kCommand));
    if (request.bank) status = std::max(status, WriteSetBank(*set, *request.bank, kCommand));
  }
  return status;
}

}  // namespace nuv::cli
