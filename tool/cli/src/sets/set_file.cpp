/*
 * Turns the reports of converted prompts into the JSON set document, and reads that document back.
 * On the way out, PromptRecord makes one record per prompt and SetDocument with SetText, or
 * RecordText with the other SetText, wraps the records into the file's text. On the way in,
 * ReadSetFile unpacks each record into a SetEntry, from which Reprepare makes the encoder's input
 * again. Writer and reader agree through key strings alone, so a key or its meaning has to change
 * on both sides together. Paths follow the same pairing: PathInSet makes them relative to the
 * set's folder and Resolved joins them to it again.
 */
#include "sets/set_file.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/json.h"
#include "common/text.h"
#include "conversion/wav_samples.h"
#include "nuv/prep/codec.h"
#include "nuv/prep/read.h"
#include "nuv/tool/file_access.h"
#include "prepare/prepare_file.h"

#ifndef NUVAUDIO_VERSION
// Used when the build defines no version. It ends up in the document's "tool" member, which
// ReadSetFile does not look at.
#define NUVAUDIO_VERSION "unknown"
#endif

namespace nuv::cli {
namespace fs = std::filesystem;

namespace {

// These names are stored in set files, so changing one makes older files unreadable to
// LevelKindOf. Any value without a case of its own is written as "none".
const char* LevelName(prep::LevelKind kind) {
  switch (kind) {
    case prep::LevelKind::kLoudness: return "loudness";
    case prep::LevelKind::kPeak: return "peak";
    case prep::LevelKind::kSpeech: return "speech";
    case prep::LevelKind::kNone: break;
  }
  return "none";
}

// Searches by LevelName, so the two directions cannot disagree. A new kind has to be added to this
// list as well, or its name is written but refused on reading.
std::optional<prep::LevelKind> LevelKindOf(const std::string& name) {
  for (const prep::LevelKind kind : {prep::LevelKind::kNone, prep::LevelKind::kLoudness,
                                     prep::LevelKind::kPeak, prep::LevelKind::kSpeech})
    if (name == LevelName(kind)) return kind;
  return std::nullopt;
}

// An empty value becomes null instead of a missing key, so the record keeps the same members for
// every prompt.
template <typename T>
Json Optional(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// An absent key and a null both read as empty. A value of the wrong type throws a Json exception,
// which OptionsFromJson turns into nullopt.
template <typename T>
std::optional<T> OptionalOf(const Json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) return std::nullopt;
  return it->get<T>();
}

// A level as measured; figures that do not exist (no loudness for a file
// too short to gate, the true peak of silence) are null.
Json LevelJson(const prep::Level& level) {
  return {{"loudnessLufs", level.hasLoudness ? Json(level.loudnessLufs) : Json(nullptr)},
          {"samplePeakDbfs", level.peakDbfs > -1e8 ? Json(level.peakDbfs) : Json(nullptr)},
          {"truePeakDbtp", level.truePeakDbtp > -1e8 ? Json(level.truePeakDbtp) : Json(nullptr)}};
}

}  // namespace

std::string PathInSet(const std::string& path, const std::string& setFolder) {
  std::error_code ec;
  const fs::path abs = fs::weakly_canonical(fs::absolute(tool::PathOf(path)), ec);
  const fs::path base = fs::weakly_canonical(fs::absolute(tool::PathOf(setFolder)), ec);
  const fs::path rel = abs.lexically_relative(base);
  // Empty when the two have no common root, as with different drives on Windows. The generic form
  // writes forward slashes on every platform.
  if (rel.empty()) return abs.generic_string();
  return rel.generic_string();
}

namespace {

// Relative paths count from the set's folder, not from the working directory: ../masters/x.wav in
// /a/set becomes /a/masters/x.wav. An empty path stays empty, so it is not mistaken for the folder
// itself.
std::string Resolved(const std::string& recorded, const std::string& folder) {
  if (recorded.empty() || tool::PathOf(recorded).is_absolute()) return recorded;
  return (tool::PathOf(folder) / tool::PathOf(recorded)).lexically_normal().string();
}

// The steps in their order, each with what it did.
Json StepsJson(const FileReport& r, const prep::Options& o) {
  // The caller must have checked that the report has steps, as PromptRecord does.
  const PrepSteps& s = *r.steps;
  Json steps = Json::array();
  steps.push_back({{"step", "read"},
                   {"format", r.inputFormat},
                   {"rate", r.inputRate},
                   {"channels", r.inputChannels},
                   {"frames", s.inputFrames}});
  // Recorded when the rate really changed, not when a rate was merely asked for: 44100 to 8000
  // adds the step, 8000 to 8000 does not. Channels are treated alike below.
  if (r.outputRate != r.inputRate)
    steps.push_back({{"step", "resample"},
                     {"from", r.inputRate},
                     {"to", r.outputRate},
                     {"quality", o.veryHighQuality ? "vhq" : "hq"}});
  if (r.outputChannels != r.inputChannels)
    steps.push_back({{"step", "channels"}, {"from", r.inputChannels}, {"to", r.outputChannels}});
  if (o.removeDc) steps.push_back({{"step", "remove-dc"}});
  if (o.band)
    steps.push_back({{"step", "band"}, {"lowHz", o.band->lowHz}, {"highHz", o.band->highHz}});
  // Present whenever trimming was asked for, even if it removed 0 frames at both ends.
  if (o.trimDbfs)
    steps.push_back({{"step", "trim"},
                     {"thresholdDbfs", *o.trimDbfs},
                     {"padMs", o.padMs},
                     {"leadingFrames", s.trimLeading},
                     {"trailingFrames", s.trimTrailing}});
  // An unset fade and a fade of 0 ms both leave the step out; a value above 0 also proves that the
  // optional holds one.
  if (o.fadeMs.value_or(0) > 0) steps.push_back({{"step", "fade"}, {"ms", *o.fadeMs}});
  if (o.level != prep::LevelKind::kNone)
    steps.push_back({{"step", "gain"},
                     {"level", LevelName(o.level)},
                     {"target", o.levelTarget},
                     {"overSet", o.levelOverSet},
                     {"requestedDb", JsonNumber(r.gainRequestedDb)},
                     {"appliedDb", JsonNumber(r.gainDb)}});
  if (o.limitDbtp)
    steps.push_back({{"step", "limit"},
                     {"ceilingDbtp", *o.limitDbtp},
                     {"maxReductionDb", s.limit.maxReductionDb},
                     {"framesReduced", s.limit.framesReduced}});
  steps.push_back({{"step", "quantize"},
                   {"bits", 16},
                   {"dithered", s.dithered},
                   {"clippedSamples", r.clippedSamples}});
  return steps;
}

}  // namespace

// The numbers are dumped with enough digits to read back as the same doubles, which Reprepare
// needs to arrive at the same samples.
Json OptionsJson(const prep::Options& o) {
  return {
      {"rate", Optional(o.rate)},
      {"channels", Optional(o.channels)},
      {"trimDbfs", Optional(o.trimDbfs)},
      {"padMs", o.padMs},
      {"level", LevelName(o.level)},
      {"levelTarget", o.levelTarget},
      {"levelOverSet", o.levelOverSet},
      {"veryHighQuality", o.veryHighQuality},
      {"removeDc", o.removeDc},
      {"band", o.band ? Json{{"lowHz", o.band->lowHz}, {"highHz", o.band->highHz}} : Json(nullptr)},
      {"fadeMs", Optional(o.fadeMs)},
      {"limitDbtp", Optional(o.limitDbtp)},
      {"mode", Optional(o.mode)},
      {"targetSnrDb", Optional(o.width.snrDb)},
      {"maxBytes", Optional(o.width.maxBytes)},
      {"decisionDelay", o.decisionDelay}};
}

// All or nothing: a missing required key, a wrong type or an unknown level name gives nullopt, and
// ReadSetFile then refuses the whole file. Members written through Optional may be absent; those
// read with at() may not.
std::optional<prep::Options> OptionsFromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  try {
    prep::Options o;
    o.rate = OptionalOf<std::uint32_t>(j, "rate");
    o.channels = OptionalOf<std::uint32_t>(j, "channels");
    o.trimDbfs = OptionalOf<double>(j, "trimDbfs");
    o.padMs = j.at("padMs").get<double>();
    const std::optional<prep::LevelKind> level = LevelKindOf(j.at("level").get<std::string>());
    if (!level) return std::nullopt;
    o.level = *level;
    o.levelTarget = j.at("levelTarget").get<double>();
    o.levelOverSet = j.at("levelOverSet").get<bool>();
    o.veryHighQuality = j.at("veryHighQuality").get<bool>();
    o.removeDc = j.at("removeDc").get<bool>();
    // A band that is present needs both edges; one without the other throws and fails the options.
    if (const auto band = j.find("band"); band != j.end() && !band->is_null())
      o.band = prep::Band{band->at("lowHz").get<double>(), band->at("highHz").get<double>()};
    o.fadeMs = OptionalOf<double>(j, "fadeMs");
    o.limitDbtp = OptionalOf<double>(j, "limitDbtp");
    o.mode = OptionalOf<int>(j, "mode");
    o.width.snrDb = OptionalOf<double>(j, "targetSnrDb");
    o.width.maxBytes = OptionalOf<std::uint64_t>(j, "maxBytes");
    // A set written before the tool had a delay was coded as the DLL codes.
    o.decisionDelay = j.value("decisionDelay", std::uint32_t{0});
    return o;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// Requires in.report. A failed prompt gets a record too, with whatever its report holds, so the
// set still lists it.
Json PromptRecord(const PromptRecordInput& in, const std::string& setFolder) {
  const FileReport& r = *in.report;
  Json j;
  j["name"] = in.name;
  // A prompt can convert well and still not be ok, because of its strict failures; it then has
  // "failures" but no "error".
  j["ok"] = r.ok && in.failures.empty();
  if (!r.ok) j["error"] = r.error;
  if (!in.failures.empty()) {
    Json failures = Json::array();
    for (const FileWarning& w : in.failures)
      failures.push_back({{"code", w.code}, {"text", w.text}});
    j["failures"] = failures;
  }
  // A non-empty key is what marks a built prompt here; without one, its text and placeholder flag
  // are not written.
  if (!in.key.empty()) {
    j["text"] = in.text;
    j["placeholder"] = in.placeholder;
    j["key"] = in.key;
  }
  j["master"] = {{"path", PathInSet(r.input, setFolder)}, {"sha256", in.masterSha256}};
  // Its size and time when hashed: a rebuild hashes again only a master
  // whose size or time changed since.
  if (const auto facts = tool::FactsOfPath(r.input)) {
    j["master"]["bytes"] = facts->size;
    j["master"]["mtimeNs"] = facts->modifiedNs;
  }
  j["prepared"] = r.prepared;
  // ReadSetFile insists on options, gainPlan and samplesSha256 when "prepared" is true, so a
  // prepared prompt must come with its options and its report with steps.
  if (r.prepared && in.options && r.steps) {
    const PrepSteps& s = *r.steps;
    j["options"] = OptionsJson(*in.options);
    j["gainPlan"] = {{"gainDb", Optional(s.plan.gainDb)}, {"ceilingDb", s.plan.ceilingDb}};
    j["steps"] = StepsJson(r, *in.options);
    j["samplesSha256"] = s.samplesSha256;
  }
  // Path, sha256, mode and frames are written even when null, because ReadSetFile looks them up
  // with at() and would refuse a record lacking the key.
  Json output = {{"path", r.output.empty() ? Json(nullptr) : Json(PathInSet(r.output, setFolder))},
                 {"sha256", r.steps ? Json(r.steps->outputSha256) : Json(nullptr)},
                 {"mode", Optional(r.codecMode)},
                 {"bitWidth", r.codecMode ? Json(nuv_mode_bits(*r.codecMode)) : Json(nullptr)},
                 {"sampleRate", r.outputRate},
                 {"channels", r.outputChannels},
                 {"frames", Optional(r.frames)},
                 {"bytes", r.outputBytes}};
  // The format and its options, so that the output can be made again as it was.
  const FormatSettings coding = in.coding ? *in.coding : FormatSettings{};
  output["format"] = FormatJson(coding.format ? *coding.format : ContainerFormat(), coding);
  if (const auto facts = r.output.empty() ? std::nullopt : tool::FactsOfPath(r.output))
    output["mtimeNs"] = facts->modifiedNs;
  j["output"] = output;
  if (r.steps) {
    const PrepSteps& s = *r.steps;
    Json levels = {{"before", LevelJson(s.before)}, {"after", LevelJson(s.after)}};
    // If either side has a speech level, both get the member, with null for the side that has
    // none.
    if (s.speechBefore || s.speechAfter) {
      levels["before"]["speechLevelDbov"] = Optional(s.speechBefore);
      levels["after"]["speechLevelDbov"] = Optional(s.speechAfter);
    }
    levels["decodedTruePeakDbtp"] = JsonNumber(s.decodedTruePeakDbtp);
    j["levels"] = levels;
  }
  j["snrDb"] = JsonNumber(r.snrDb);
  // An infinite SNR means no error at all between input and decoding. JSON has no infinity, so
  // this flag carries the fact.
  j["exact"] = r.snrDb && std::isinf(*r.snrDb) && *r.snrDb > 0;
  j["peakError"] = Optional(r.peakError);
  Json warnings = Json::array();
  for (const FileWarning& w : r.warnings) warnings.push_back({{"code", w.code}, {"text", w.text}});
  j["warnings"] = warnings;
  return j;
}

// Bytes that are not valid UTF-8, possible in file names, are replaced; by default the dump would
// throw on them.
std::string SetText(const Json& document) {
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
}

std::string RecordText(const Json& record) {
  // Indented as a member of the document's "prompts" array.
  std::string text = "    ";
  // The dump settings must match those of SetText, or the two ways of writing a set differ. Line
  // breaks inside strings are escaped by the dump, so each one met here belongs to the layout and
  // can take the extra indent.
  for (const char c : record.dump(2, ' ', false, Json::error_handler_t::replace)) {
    text += c;
    if (c == '\n') text += "    ";
  }
  return text;
}

// Searching from the end matters, as the command may itself contain "[]". Two records give "[",
// the first, a comma, the second and "]" on its own line; none gives "[]" again.
std::string SetText(const std::string& command, const std::vector<std::string>& records) {
  std::string text = SetText(SetDocument(command, {}));
  // The empty array closes the document: the records go in its place.
  const std::size_t at = text.rfind("[]");
  std::string list = "[";
  for (std::size_t i = 0; i < records.size(); ++i) list += (i ? ",\n" : "\n") + records[i];
  list += records.empty() ? "]" : "\n  ]";
  return text.replace(at, 2, list);
}

Json SetDocument(const std::string& command, std::vector<Json> prompts) {
  Json doc;
  doc["format"] = kSetFileFormat;
  doc["version"] = kSetFileVersion;
  doc["tool"] = std::string("nuvaudio ") + NUVAUDIO_VERSION;
  doc["command"] = command;
  // Must stay the last member: SetText finds the place for its records as the last "[]" in the
  // text.
  doc["prompts"] = prompts.empty() ? Json::array() : Json(std::move(prompts));
  return doc;
}

// A file is judged by its .json extension and a folder by the set file's name; the content is not
// read, so ReadSetFile can still refuse it. A path that does not exist gives false.
bool IsSetOperand(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(tool::PathOf(path), ec))
    return fs::is_regular_file(tool::PathOf(path) / kSetFileName, ec);
  return tool::PathOf(path).extension() == ".json" && fs::is_regular_file(tool::PathOf(path), ec);
}

// One bad record refuses the whole set, so callers never get a partial list.
std::optional<SetFile> ReadSetFile(const std::string& path, std::string& error) {
  std::error_code ec;
  SetFile set;
  set.path = fs::is_directory(tool::PathOf(path), ec) ? (tool::PathOf(path) / kSetFileName).string()
                                                      : path;
  set.folder = tool::PathOf(set.path).parent_path().string();
  // A bare file name has no parent path; "." makes its relative paths start at the working
  // directory.
  if (set.folder.empty()) set.folder = ".";
  std::ifstream file(tool::PathOf(set.path), std::ios::binary);
  if (!file) {
    error = "cannot open " + set.path;
    return std::nullopt;
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // With exceptions turned off, broken text gives a discarded value, which the next test catches.
  // That test checks for an object before value(), which throws on anything else.
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || doc.value("format", "") != kSetFileFormat) {
    error = set.path + " is no nuvaudio set file";
    return std::nullopt;
  }
  // The version must match exactly; a missing one counts as 0 and is refused.
  if (doc.value("version", 0) != kSetFileVersion) {
    error = set.path + Format(": set file version %d, this nuvaudio reads %d",
                              doc.value("version", 0), kSetFileVersion);
    return std::nullopt;
  }
  try {
    for (const Json& p : doc.at("prompts")) {
      SetEntry e;
      // Keeps the whole record, including members not unpacked below, such as the steps and
      // levels.
      e.record = p;
      e.name = p.at("name").get<std::string>();
      e.ok = p.value("ok", false);
      e.master = Resolved(p.at("master").at("path").get<std::string>(), set.folder);
      e.masterSha256 = p.at("master").value("sha256", "");
      const Json& out = p.at("output");
      if (!out.at("path").is_null())
        e.output = Resolved(out.at("path").get<std::string>(), set.folder);
      if (!out.at("sha256").is_null()) e.outputSha256 = out.at("sha256").get<std::string>();
      e.frames = out.at("frames").is_null() ? 0 : out.at("frames").get<std::uint64_t>();
      e.rate = out.value("sampleRate", 0u);
      e.channels = out.value("channels", 0u);
      // -1 stands for no recorded mode, since 0 could be taken for a mode.
      e.mode = out.at("mode").is_null() ? -1 : out.at("mode").get<int>();
      const std::optional<FormatSettings> format = FormatFromJson(out.value("format", Json()));
      // The text thrown here ends up in the parentheses of the error message below.
      if (!format) throw std::runtime_error("the output format of " + e.name);
      e.format = *format;
      e.text = p.value("text", "");
      e.key = p.value("key", "");
      e.placeholder = p.value("placeholder", false);
      for (const Json& f : p.value("failures", Json::array()))
        e.failures.push_back(f.value("text", ""));
      for (const Json& w : p.value("warnings", Json::array()))
        e.warnings.push_back(w.value("text", ""));
      e.prepared = p.value("prepared", false);
      if (e.prepared) {
        e.options = OptionsFromJson(p.at("options"));
        if (!e.options) throw std::runtime_error("options of " + e.name);
        const Json& plan = p.at("gainPlan");
        // A null gain leaves the plan's gain unset, as it was when written.
        if (!plan.at("gainDb").is_null()) e.plan.gainDb = plan.at("gainDb").get<double>();
        e.plan.ceilingDb = plan.at("ceilingDb").get<double>();
        e.samplesSha256 = p.at("samplesSha256").get<std::string>();
      }
      set.prompts.push_back(std::move(e));
    }
  } catch (const std::exception& ex) {
    error = set.path + ": a prompt's record is incomplete (" + ex.what() + ")";
    return std::nullopt;
  }
  return set;
}

// Returns the 16-bit samples the encoder was given, or nullopt with `error` set. A prompt that was
// not prepared is read straight from its master; a prepared one goes through Shape and Finish
// again.
std::optional<Reprepared> Reprepare(const SetEntry& entry, std::string& error) {
  Reprepared out;
  if (!entry.prepared) {
    // Encoded as it was: the master's own samples are the encoder's input.
    WavSampleReader reader;
    if (!reader.Open(entry.master, error)) return std::nullopt;
    std::vector<std::int16_t> block;
    // An empty block marks the end of the master, so the loop tests after reading.
    do {
      if (!reader.Read(1 << 16, block, error)) return std::nullopt;
      out.samples.insert(out.samples.end(), block.begin(), block.end());
    } while (!block.empty());
    out.rate = entry.rate;
    out.channels = entry.channels;
    // Samples are interleaved, so 16000 of them in 2 channels are 8000 frames to compare with the
    // record. A channel count of 0 skips the test and the division.
    if (out.channels && out.samples.size() / out.channels != entry.frames) {
      error = "the master " + entry.master + " has changed since the set was made";
      return std::nullopt;
    }
    return out;
  }
  // Options are present for every prepared entry ReadSetFile returns; an entry made elsewhere must
  // have them too.
  const prep::Options& options = *entry.options;
  prep::ReadResult read = prep::ReadShaped(entry.master, options);
  if (!read.ok()) {
    error = entry.master + ": " + prep::ReadStatusText(read.status);
    return std::nullopt;
  }
  prep::Shaped shaped = prep::Shape(read, options);
  // Frees the decoded master once it is shaped, so it is not held in memory during Finish.
  read.audio = {};
  const prep::Codec codec({}, options.decisionDelay);
  // The gain comes from the recorded plan and is not worked out again, so one prompt can be remade
  // without the others of its set.
  prep::Prepared prepared = prep::Finish(std::move(shaped), entry.plan, options, codec);
  // Catches both an edited master and processing that now gives other samples; in either case
  // measuring against them would be meaningless.
  if (SamplesSha256(prepared.samples) != entry.samplesSha256) {
    error = "the master " + entry.master + " no longer gives the prepared audio of the set";
    return std::nullopt;
  }
  out.samples = std::move(prepared.samples);
  out.rate = prepared.rate;
  out.channels = prepared.channels;
  return out;
}

}  // namespace nuv::cli
