/*
 * Measures a finished core conversion by going back to its files, and renders a list of such
 * records as JSON or as text. ReportCoreConversion fills one record from the library's results,
 * then from the input's samples set against the decoded output, so the output must be completely
 * written before the call. ReportJson and ReportText only read the records and keep their own
 * running totals. An optional field left unset means the figure was not obtained, which both
 * renderers keep apart from zero.
 */
#include "prepare/file_report.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "common/json.h"
#include "common/text.h"
#include "conversion/wav_samples.h"
#include "nuv/prep/codec.h"
#include "nuv/tool/file_access.h"

namespace nuv::cli {

// The plus flag puts a sign on gains and on zero as well: 0 gives "+0.00 dB", -3 gives "-3.00 dB".
std::string Db(double value) { return Format("%+.2f dB", value); }

// Fills the record in stages and returns early with what it has when a later stage does not apply
// or cannot read the input. The output name, ok and prepared keep their defaults here.
FileReport ReportCoreConversion(const std::string& input, const std::string& outputPath,
                                const nuv_result& probe, const nuv_result& converted,
                                std::uint32_t decisionDelay, const std::string& codecDirectory) {
  FileReport r;
  r.input = input;
  const bool container = probe.kind == NUV_KIND_CONTAINER;
  r.inputFormat = container ? "ADPCM container" : Format("WAV PCM_%u", probe.bits_per_sample);
  r.inputRate = probe.sample_rate;
  r.inputChannels = probe.channels;
  // An encoding keeps only the low 16 bits of the rate: 44100 stays as it is, while 96000 becomes
  // 96000 - 65536 = 30464. The warning for rates above 0xFFFF further down tests the same limit.
  r.outputRate = container ? probe.sample_rate : probe.sample_rate & 0xFFFFu;
  r.outputChannels = r.inputChannels;
  if (const auto facts = tool::FactsOfPath(outputPath)) r.outputBytes = facts->size;
  if (std::optional<FileWarning> cut = CutPayloadWarning(input)) r.warnings.push_back(*cut);
  r.codecMode = converted.codec_mode;
  // A decoded container has no original samples to compare with, so its delay, durations and
  // round-trip figures stay unset.
  if (container) return r;
  r.decisionDelay = decisionDelay;
  if (probe.sample_rate > 0xFFFFu) r.warnings.push_back(RateModuloWarning(probe.sample_rate));
  // The round trip: the input's samples as the encoder saw them, and the
  // output decoded by our own decoder.
  WavSampleReader reader;
  std::string error;
  // Failing to reopen or read the input costs only the figures below; the formats, sizes and
  // warnings gathered so far are still returned.
  if (!reader.Open(input, error)) return r;
  std::vector<std::int16_t> original, block;
  // An empty block marks the end of the samples, and appending it changes nothing, so the test can
  // sit at the bottom.
  do {
    if (!reader.Read(1 << 16, block, error)) return r;
    original.insert(original.end(), block.begin(), block.end());
  } while (!block.empty());
  // Samples of the channels are interleaved: 32000 samples in 2 channels are 16000 frames, which
  // at 8000 Hz last 2 s. The duration uses the input's full rate, not the 16-bit one, and is the
  // same before and after because this route trims nothing.
  if (probe.channels > 0) r.frames = original.size() / probe.channels;
  if (probe.sample_rate > 0 && probe.channels > 0)
    r.secondsBefore = r.secondsAfter =
        static_cast<double>(original.size() / probe.channels) / probe.sample_rate;
  std::ifstream file(tool::PathOf(outputPath), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A file that did
  // not open yields an empty vector.
  const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
  const prep::Codec codec(codecDirectory);
  // When nothing can be decoded, both fidelity figures stay unset.
  if (const auto decoded = codec.Decode(written)) {
    const prep::Fidelity f = prep::Compare(original, *decoded);
    r.snrDb = f.snrDb;
    r.peakError = f.peakError;
  }
  return r;
}

nlohmann::ordered_json ReportJson(std::span<const FileReport> files) {
  // Made an array explicitly so that an empty list is written as [] and not as null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  std::uint64_t bytes = 0, clipped = 0, warned = 0, failed = 0;
  double before = 0, after = 0;
  for (const FileReport& r : files) {
    nlohmann::ordered_json j;
    j["input"] = r.input;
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
    // The tests here ask whether a value is present, not whether it is nonzero: mode 0 is written
    // as 0, and an unset mode as null with its key kept.
    j["codecMode"] = r.codecMode ? nlohmann::ordered_json(*r.codecMode) : nullptr;
    j["bitWidth"] = r.codecMode ? nlohmann::ordered_json(nuv_mode_bits(*r.codecMode)) : nullptr;
    j["decisionDelay"] = r.decisionDelay ? nlohmann::ordered_json(*r.decisionDelay) : nullptr;
    if (!r.outputFormat.empty()) j["outputFormat"] = r.outputFormat;
    j["outputBytes"] = r.outputBytes;
    j["snrDb"] = JsonNumber(r.snrDb);
    j["peakError"] = r.peakError ? nlohmann::ordered_json(*r.peakError) : nullptr;
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    for (const FileWarning& w : r.warnings)
      warnings.push_back({{"code", w.code}, {"text", w.text}});
    j["warnings"] = warnings;
    list.push_back(j);
    // Failed files add to these sums too, whereas ReportText leaves them out of its own.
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

std::string ReportText(std::span<const FileReport> files) {
  std::string out;
  std::uint64_t bytes = 0, clipped = 0;
  std::size_t warned = 0, failed = 0;
  double before = 0, after = 0;
  for (const FileReport& r : files) {
    out += EscapeName(r.input) + "\n";
    if (!r.ok) {
      out += "  failed: " + OneLine(r.error) + "\n";
      ++failed;
      // Skips the format lines, the warnings and the sums; a failed file still counts in the total
      // number of files.
      continue;
    }
    std::string line =
        Format("  %s, %u Hz, %u ch", r.inputFormat.c_str(), r.inputRate, r.inputChannels);
    if (r.secondsBefore) line += Format(", %.3f s", *r.secondsBefore);
    line += " -> ";
    line += Format("%u Hz, %u ch", r.outputRate, r.outputChannels);
    if (r.secondsAfter) line += Format(", %.3f s", *r.secondsAfter);
    out += line + "\n";
    // Each optional piece ends in a comma, and the byte count, which is printed for each converted
    // file, closes the list.
    std::string codec = "  ";
    if (r.gainDb) codec += "gain " + Db(*r.gainDb) + ", ";
    if (r.clippedSamples)
      codec += Format("%llu clipped, ", static_cast<unsigned long long>(r.clippedSamples));
    if (r.codecMode)
      codec += Format("mode %d (%d bits), ", *r.codecMode, nuv_mode_bits(*r.codecMode));
    if (!r.outputFormat.empty()) codec += r.outputFormat + ", ";
    codec += tool::Count(r.outputBytes, "byte");
    if (r.snrDb) {
      // A ratio that is not finite, as when there is no error to divide by, is put in words
      // instead of printed as "inf".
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
      "total: %s, %zu failed, %zu with warnings, %.3f s (%.3f s after trimming), "
      "%llu clipped %s, %s\n",
      tool::Count(files.size(), "file").c_str(), failed, warned, before, after,
      static_cast<unsigned long long>(clipped), clipped == 1 ? "sample" : "samples",
      tool::Count(bytes, "byte").c_str());
  return out;
}

}  // namespace nuv::cli
