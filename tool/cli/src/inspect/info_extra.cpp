/*
 * Finds out what readers other than the header probe make of a file, turns folders into file
 * lists, and renders the findings after the basic rows or keys. InspectExtra asks libsndfile about
 * a refused file, then tries the library's own decoder if a standard format is recognised; when
 * that succeeds its duration replaces libsndfile's. The renderers choose their layout by which of
 * these succeeded. InfoTotals sums durations and sizes over the files of a run.
 */
#include "inspect/info_extra.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/files.h"
#include "common/json.h"
#include "common/text.h"
#include "conversion/conversion.h"
#include "nuv/prep/read.h"
#include "nuv/tool/file_access.h"
#include "prepare/route.h"

namespace nuv::cli {
namespace fs = std::filesystem;

InfoExtra InspectExtra(const FileInfo& info, const ReadSettings& reading) {
  InfoExtra extra;
  const auto facts = IsStdio(info.path) ? std::nullopt : tool::FactsOfPath(info.path);
  // Stays 0 for standard input and for anything but a regular file. The tests on fileBytes below
  // therefore also keep the readers that reopen the path away from streams and empty files.
  if (facts && facts->kind == tool::FileKind::kRegular) extra.fileBytes = facts->size;
  extra.dllAccepts = info.accepted();
  if (extra.dllAccepts) {
    extra.seconds = DurationSeconds(info);
  } else if (info.opened && extra.fileBytes > 0) {
    extra.decoded = prep::ProbeAudioFile(info.path);
    // A rate of 0 would make the division meaningless, so the duration is then left unset.
    if (extra.decoded && extra.decoded->rate > 0)
      extra.seconds = static_cast<double>(extra.decoded->frames) / extra.decoded->rate;
  }
  if (extra.fileBytes > 0) {
    extra.cut = CutPayloadWarning(info.path);
    extra.markers = prep::ReadMarkers(info.path);
  }
  // An accepted file is never decoded here; its header has already told enough.
  if (const OutputFormat* format =
          info.accepted() ? nullptr : StandardFormatOf(info.path, reading)) {
    StandardAudio audio;
    if (DecodeStandard(info.path, *format, reading, audio, extra.standardError)) {
      // Only the figures are shown, and the frame count is held apart from the samples, so nothing
      // printed is lost by emptying them.
      audio.samples = {};
      extra.standard = std::move(audio);
      // Read through the optional, as `audio` has just been moved from.
      const StandardAudio& a = *extra.standard;
      // Ours stops where the file's "fact" says; libsndfile plays the padding.
      extra.seconds =
          a.rate ? std::optional<double>(static_cast<double>(a.frames) / a.rate) : std::nullopt;
    }
  }
  return extra;
}

namespace {

// Null for an unknown type lets the callers show its number instead: "type 7" in text, a bare 7 in
// JSON.
const char* LoopTypeName(std::uint32_t type) {
  switch (type) {
    case 0: return "forward";
    case 1: return "alternating";
    case 2: return "backward";
    default: return nullptr;
  }
}

std::string LoopText(std::size_t number, const prep::Loop& loop) {
  const char* name = LoopTypeName(loop.type);
  // The temporary strings behind c_str() live until the whole call ends, so the pointers stay
  // valid while it formats.
  return Format(
      "%zu: frames %llu-%llu, %s, %s", number, static_cast<unsigned long long>(loop.start),
      static_cast<unsigned long long>(loop.end), name ? name : Format("type %u", loop.type).c_str(),
      loop.playCount ? Format("played %u times", loop.playCount).c_str() : "endless");
}

}  // namespace

// Keeps the order of the operands and sorts only within each folder. A file named twice is listed
// twice, and on failure `files` still holds what earlier operands added.
bool ExpandInfoOperands(const std::vector<std::string>& operands, bool recursive,
                        std::vector<std::string>& files, std::string& error) {
  for (const std::string& operand : operands) {
    std::error_code ec;
    // Without -r a folder is shown as the file it is not.
    if (!recursive || IsStdio(operand) || !fs::is_directory(tool::PathOf(operand), ec)) {
      files.push_back(operand);
      continue;
    }
    std::vector<std::string> found;
    // The error code forms of the constructor and the step do not throw; a failure of either ends
    // the loop and is reported after it.
    for (fs::recursive_directory_iterator it(tool::PathOf(operand), ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->is_regular_file(ec) && IsConvertibleName(it->path().filename().string()))
        found.push_back(it->path().string());
    }
    if (ec) {
      error = EscapeName(operand) + ": " + ec.message();
      return false;
    }
    // Directory iteration has no specified order; sorting makes the output repeatable.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return true;
}

std::string InfoText(const FileInfo& info, const InfoExtra& extra) {
  // True when the probe refused the file but another reader took it. Only the name is then printed
  // here, as the rows of FormatInfoText would present the file as rejected.
  const bool ours = !info.accepted() && (extra.decoded || extra.standard);
  std::string out = ours ? EscapeName(InputName(info.path)) + "\n" : FormatInfoText(info);
  const auto row = [&](const char* name, const std::string& value) {
    out += Format("  %-13s %s\n", name, value.c_str());
  };
  if (!info.opened) return out;
  // Comes before libsndfile's view, so when both readers took the file the standard format's
  // figures are shown.
  if (ours && extra.standard) {
    const StandardAudio& a = *extra.standard;
    row("format:", Format("%s (%s)", a.format->name, a.format->summary));
    // A raw stream has no header: this number comes from the settings or their default, not from
    // the file.
    row("channels:", std::to_string(a.channels) + (IsRawFormat(*a.format) ? " (as told)" : ""));
    row("sample rate:",
        std::to_string(a.rate) + " Hz" + (IsRawFormat(*a.format) ? " (as told)" : ""));
    row("samples:", std::to_string(a.frames));
    if (extra.seconds) row("duration:", Format("%.3f s", *extra.seconds));
    const std::string arithmetic = DecoderArithmetic(*a.format, a.arithmetic);
    if (!arithmetic.empty()) row("decoded as:", arithmetic + " (--arithmetic)");
    std::string fix;
    row("NuvAudio.dll:", "refuses it: " + EscapeName(FailureReason(info.probe, info.path, &fix)));
    // Conversion depends on libsndfile alone, so a file that only the library's decoder reads is
    // shown but not called convertible.
    row("convertible:", extra.decoded ? "by nuvaudio, which decodes and prepares it"
                                      : "no: convert reads no raw stream (decode it with sox)");
  } else if (ours) {
    const prep::SourceInfo& d = *extra.decoded;
    row("format:", d.container);
    row("sample type:", d.encoding);
    row("channels:", std::to_string(d.channels));
    row("sample rate:", std::to_string(d.rate) + " Hz");
    if (extra.seconds) row("duration:", Format("%.3f s", *extra.seconds));
    // Hosts call the DLL: what it would say of the file, and the command
    // that makes a copy it takes.
    std::string fix;
    row("NuvAudio.dll:", "refuses it: " + EscapeName(FailureReason(info.probe, info.path, &fix)));
    if (!fix.empty()) row("to convert:", EscapeName(fix));
    row("convertible:", "by nuvaudio, which decodes and prepares it");
  }
  // Markers are shown for accepted and refused files alike.
  const prep::Markers& m = extra.markers.markers;
  if (m.sampler) row("unity note:", std::to_string(m.unityNote));
  for (std::size_t i = 0; i < m.loops.size(); ++i)
    row(i == 0 ? "loops:" : "", LoopText(i + 1, m.loops[i]));
  for (std::size_t i = 0; i < m.cues.size(); ++i) {
    const prep::Cue& cue = m.cues[i];
    std::string text =
        Format("%u at frame %llu", cue.id, static_cast<unsigned long long>(cue.position));
    if (!cue.label.empty()) text += " \"" + EscapeName(cue.label) + "\"";
    row(i == 0 ? "cues:" : "", text);
  }
  if (!extra.standardError.empty()) row("warning:", EscapeName(extra.standardError));
  if (extra.cut) row("warning:", extra.cut->text);
  for (const FileWarning& w : MarkerFaultWarnings(extra.markers)) row("warning:", w.text);
  return out;
}

// Works on the object InfoJson has filled. For a refused file "channels" and "sampleRate" may
// already be there from the probe, and the assignments below replace them.
void AddInfoExtraJson(nlohmann::ordered_json& j, const InfoExtra& extra) {
  j["dllAccepts"] = extra.dllAccepts;
  if (extra.cut) j["cutPayload"] = true;
  const prep::Markers& m = extra.markers.markers;
  if (m.sampler) j["unityNote"] = m.unityNote;
  // A sampler chunk without loops gives an empty array; with neither, the key is left out.
  if (m.sampler || !m.loops.empty()) {
    nlohmann::ordered_json loops = nlohmann::ordered_json::array();
    for (const prep::Loop& loop : m.loops) {
      const char* name = LoopTypeName(loop.type);
      loops.push_back(
          {{"start", loop.start},
           {"end", loop.end},
           {"type", name ? nlohmann::ordered_json(name) : nlohmann::ordered_json(loop.type)},
           {"playCount", loop.playCount},
           {"cueId", loop.cueId}});
    }
    j["loops"] = std::move(loops);
  }
  if (!m.cues.empty()) {
    nlohmann::ordered_json cues = nlohmann::ordered_json::array();
    for (const prep::Cue& cue : m.cues)
      cues.push_back({{"id", cue.id}, {"position", cue.position}, {"label", cue.label}});
    j["cues"] = std::move(cues);
  }
  if (!extra.markers.faults.empty()) {
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    for (const FileWarning& w : MarkerFaultWarnings(extra.markers)) warnings.push_back(w.text);
    j["markerWarnings"] = std::move(warnings);
  }
  // InfoJson has already written the format, rate and duration of an accepted file.
  if (extra.dllAccepts) return;
  j["convertible"] = extra.decoded.has_value();
  if (extra.standard) {
    const StandardAudio& a = *extra.standard;
    j["standardFormat"] = a.format->name;
    j["channels"] = a.channels;
    j["sampleRate"] = a.rate;
    j["samples"] = a.frames;
    j["durationSeconds"] = JsonNumber(extra.seconds);
    const std::string arithmetic = DecoderArithmetic(*a.format, a.arithmetic);
    if (!arithmetic.empty()) j["decoderArithmetic"] = arithmetic;
    if (extra.decoded)
      j["decodedFormat"] = extra.decoded->container + " " + extra.decoded->encoding;
    // Returns here so that libsndfile's figures do not overwrite those of the standard decoder.
    return;
  }
  if (!extra.standardError.empty()) j["standardError"] = extra.standardError;
  if (extra.decoded) {
    const prep::SourceInfo& d = *extra.decoded;
    j["decodedFormat"] = d.container + " " + d.encoding;
    j["channels"] = d.channels;
    j["sampleRate"] = d.rate;
    j["durationSeconds"] = JsonNumber(extra.seconds);
  }
}

void InfoTotals::Add(const InfoExtra& extra) {
  ++files;
  // A file of unknown duration adds 0 seconds but still counts as a file.
  seconds += extra.seconds.value_or(0);
  bytes += extra.fileBytes;
}

std::string InfoTotals::Text() const {
  return Format("total: %s, %.3f s, %s\n", tool::Count(files, "file").c_str(), seconds,
                tool::Count(bytes, "byte").c_str());
}

nlohmann::ordered_json InfoTotals::Json() const {
  // The JSON library turns a list of pairs that each start with a string into an object, not an
  // array.
  return {{"files", files}, {"durationSeconds", seconds}, {"bytes", bytes}};
}

}  // namespace nuv::cli
