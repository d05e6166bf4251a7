/*
 * Turns facts about a file into FileWarning values. CoreWarnings joins the rate and cut-payload
 * warnings from the library's probe and the file itself, while marker faults and moved loops are
 * worded from what the prep library reports. Building a warning prints nothing: a caller collects
 * the list, hands it to StrictFailure to learn whether --strict fails the file, and shows it with
 * PrintWarnings.
 */
#include "prepare/warnings.h"

#include "common/diagnostics.h"
#include "common/text.h"
#include "conversion/conversion.h"
#include "nuv/prep/prepare.h"
#include "nuv/prompts/header_facts.h"

namespace nuv::cli {

FileWarning RateModuloWarning(std::uint32_t rate) {
  return {std::string(prep::WarningCode(prep::Warning::kRateModulo)), RateWarningText(rate)};
}

std::optional<FileWarning> CutPayloadWarning(const std::string& path) {
  // An extent that cannot be read gives no warning. With 4000 bytes declared, 3900 held gives one,
  // and 4000 or more held gives none.
  const std::optional<prompts::PayloadExtent> extent = prompts::ReadPayloadExtent(path);
  if (!extent || extent->held >= extent->declared) return std::nullopt;
  return FileWarning{"cut-payload", "payload cut short: the header states " +
                                        tool::Count(extent->declared, "byte") +
                                        ", the file holds " + std::to_string(extent->held)};
}

FileWarning StreamNotPreparedWarning() {
  return {"stream-not-prepared",
          "the preparation options do not apply to standard input, a pipe or a device: "
          "converted as it comes"};
}

std::vector<FileWarning> CoreWarnings(const std::string& path, const nuv_result& probe) {
  std::vector<FileWarning> warnings;
  // 65535 is the largest rate that 16 bits hold: 96000 would be kept as 96000 - 65536 = 30464. A
  // container is passed over, since it is decoded and no new rate field is written for it.
  if (probe.status == NUV_OK && probe.kind != NUV_KIND_CONTAINER && probe.sample_rate > 0xFFFFu)
    warnings.push_back(RateModuloWarning(probe.sample_rate));
  // Runs whatever the probe's status or kind, since the check reads the file itself.
  if (std::optional<FileWarning> cut = CutPayloadWarning(path)) warnings.push_back(*cut);
  return warnings;
}

std::vector<FileWarning> MarkerFaultWarnings(const prep::MarkerRead& read) {
  using Kind = prep::MarkerFault::Kind;
  std::vector<FileWarning> warnings;
  // What `stated` means changes with the kind: a size, a count, or the number of one loop or
  // marker. A new kind must be worded by what its reader puts there.
  for (const prep::MarkerFault& f : read.faults) {
    // Widened so that both match %llu in the format strings, whatever the width of the fields.
    const unsigned long long stated = f.stated, bytes = f.bytes;
    const char* chunk = f.chunk.c_str();
    // A WAV file's three chunks are named together, as they always were.
    const bool wav = f.chunk == "smpl" || f.chunk == "cue" || f.chunk == "LIST";
    // Used for the two whole-chunk size faults below; a regn chunk, for example, becomes "the regn
    // chunk".
    const std::string which = wav ? "a smpl, cue or LIST chunk" : "the " + f.chunk + " chunk";
    std::string text;
    switch (f.kind) {
      case Kind::kSmplShort:
        text = Format("the %s chunk holds %llu bytes, fewer than its %llu fixed ones: ignored",
                      chunk, bytes, stated);
        break;
      case Kind::kSmplCount:
        text = Format("the %s chunk states %llu %s, more than its %llu bytes hold: ignored", chunk,
                      stated, f.chunk == "regn" ? "regions" : "loops", bytes);
        break;
      case Kind::kCueShort:
        text =
            Format("the %s chunk holds %llu bytes, too few for its count: ignored", chunk, bytes);
        break;
      case Kind::kCueCount:
        text = Format("the %s chunk states %llu %s, more than its %llu bytes hold: ignored", chunk,
                      stated, f.chunk == "cue" ? "cue points" : "markers", bytes);
        break;
      // Here `stated` is a loop's number, printed as it comes, unlike LoopMovedWarning, which adds
      // 1 to an index.
      case Kind::kLoopOrder:
        text = Format("loop %llu of the %s chunk ends before it starts: dropped", stated, chunk);
        break;
      case Kind::kLoopMarker:
        text = Format("loop %llu of the %s chunk names a marker the file does not hold: dropped",
                      stated, chunk);
        break;
      case Kind::kPosition:
        text = Format("marker %llu of the %s chunk has no frame position: dropped", stated, chunk);
        break;
      case Kind::kChunkLarge:
        text = Format("%s of %llu bytes is past the %llu taken: ignored", which.c_str(), bytes,
                      static_cast<unsigned long long>(prep::kMaxMarkerChunkBytes));
        break;
      case Kind::kChunkCut:
        text = Format("%s states %llu bytes, the file holds %llu of them: ignored", which.c_str(),
                      stated, bytes);
        break;
    }
    // Each kind gets the same code, so only the text tells one fault from another.
    warnings.push_back({"marker-chunk-ignored", std::move(text)});
  }
  return warnings;
}

FileWarning LoopMovedWarning(const prep::LoopAlignment& moved, const prep::Markers& markers,
                             std::uint32_t rate) {
  // Unsigned, so `to` must not lie past `from`. A move from 1000 to 896 is 104 frames, 13.0 ms at
  // 8000 Hz; a rate of 0 prints 0.0 instead of dividing by it.
  const std::uint64_t by = moved.from - moved.to;
  return {
      "loop-moved",
      Format("loop %zu start moved back %s (%.1f ms) from %llu to the block start at %llu; "
             "its end with it, to %llu",
             moved.loop + 1, tool::Count(by, "frame").c_str(),
             rate ? 1000.0 * static_cast<double>(by) / rate : 0.0,
             static_cast<unsigned long long>(moved.from), static_cast<unsigned long long>(moved.to),
             static_cast<unsigned long long>(markers.loops[moved.loop].end))};
}

std::string StrictFailure(const std::vector<FileWarning>& warnings, const PrepSettings& settings) {
  // An empty string means no failure. With several warnings, the first one alone is quoted.
  if (!settings.strict || warnings.empty()) return {};
  return "a warning fails the file under --strict: " + warnings.front().text;
}

void PrintWarnings(const std::string& input, const std::vector<FileWarning>& warnings) {
  for (const FileWarning& w : warnings) Warn("", input, w.text);
}

}  // namespace nuv::cli
