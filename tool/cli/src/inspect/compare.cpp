/*
 * Measures how far one audio file's samples are from a reference's and reports it as text or JSON.
 * RunCompare checks the command line, hands a folder comparison to RunCompareTree, and otherwise
 * takes two readers through OpenReference, MatchReference and CompareFiles, in that order. The
 * resulting Comparison feeds both reports, with the small helpers turning its figures into dBFS,
 * text or JSON fields. A difference between the files is a result and not a failure, so the exit
 * status is 0 once the comparison has run and 1 when a file cannot be read.
 */
#include "inspect/compare.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "common/diagnostics.h"
#include "common/files.h"
#include "common/json.h"
#include "common/text.h"
#include "inspect/any_samples.h"
#include "inspect/compare_tree.h"
#include "inspect/comparison.h"

namespace nuv::cli {
namespace {

// Full scale of a 16-bit sample, the reference of dBFS figures.
constexpr double kFullScale = 32768.0;

// Amplitude to decibels relative to full scale: an error of 1 gives 20 * log10(1 / 32768), about
// -90.31. Zero has no logarithm and maps to minus infinity, so callers must be ready for an
// infinite result.
double Dbfs(double value) {
  return value > 0 ? 20.0 * std::log10(value / kFullScale)
                   : -std::numeric_limits<double>::infinity();
}

// Infinities are spelled out here because a zero error arrives from Dbfs as minus infinity; finite
// values get two decimals.
std::string FormatDb(double db) {
  if (std::isinf(db)) return db > 0 ? "inf" : "-inf";
  return Format("%.2f", db);
}

// The frame count comes from the caller, which has it from the Comparison; the reader supplies
// only the format.
std::string Describe(const WavSampleReader& wav, std::uint64_t frames) {
  std::string text = Format("%u-bit, %s, %u Hz, %s", wav.bitsPerSample(),
                            tool::Count(wav.channels(), "channel").c_str(), wav.sampleRate(),
                            tool::Count(frames, "sample").c_str());
  // A rate of 0 would divide by zero, so the duration is then left out. 12000 frames at 8000 Hz
  // add ", 1.500 s".
  if (wav.sampleRate() > 0)
    text += Format(", %.3f s", static_cast<double>(frames) / wav.sampleRate());
  return text;
}

nlohmann::ordered_json FileJson(const std::string& path, const WavSampleReader& wav,
                                std::uint64_t frames) {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the keys
  // in the output.
  nlohmann::ordered_json j;
  j["file"] = InputName(path);
  j["bitsPerSample"] = wav.bitsPerSample();
  j["channels"] = wav.channels();
  j["sampleRate"] = wav.sampleRate();
  j["samples"] = frames;
  return j;
}

}  // namespace

int RunCompare(const ParsedArgs& parsed) {
  std::string error;
  if (parsed.operands.size() != 2)
    return UsageError("compare", parsed.Has("recursive")
                                     ? "expected REFERENCE-FOLDER and OTHER-FOLDER"
                                     : "expected REFERENCE.wav and OTHER.wav");
  // Read ahead of the folder branch, so that a single comparison and a folder comparison work from
  // the same settings.
  ReadSettings reading;
  if (!ReadReadSettings(parsed, reading, error)) return UsageError("compare", error);
  if (parsed.Has("recursive"))
    return RunCompareTree(parsed.operands[0], parsed.operands[1], parsed.Has("json"), reading);

  const std::string& refPath = parsed.operands[0];
  const std::string& otherPath = parsed.operands[1];
  WavSampleReader reference, other;
  if (refPath == "-" && otherPath == "-")
    return UsageError("compare", "standard input ('-') can be given only once");
  std::string refFormat, otherFormat;
  if (!OpenReference(refPath, otherPath, reading, reference, other, refFormat, otherFormat,
                     error)) {
    Say("compare", error);
    return 1;
  }
  std::string matched;
  // Must come before CompareFiles. Where channels or rate differ, this reads the other file to its
  // end and refills its reader with converted samples, so the report describes the converted form
  // and only `matched` tells what was changed.
  if (!MatchReference(reference, other, matched, error)) {
    Say("compare", "cannot read: " + error);
    return 1;
  }

  Comparison c;
  if (!CompareFiles(reference, other, c, error)) {
    Say("compare", "cannot read: " + error);
    return 1;
  }
  const std::uint32_t rate = reference.sampleRate();
  // Still true after matching in one case: a reference rate above 65535 whose low 16 bits are the
  // other's rate. For 96000 Hz that is 96000 - 65536 = 30464 Hz, which MatchReference leaves
  // alone.
  const bool ratesDiffer = rate != other.sampleRate();

  if (parsed.Has("json")) {
    nlohmann::ordered_json j;
    j["reference"] = FileJson(refPath, reference, c.referenceFrames);
    j["reference"]["format"] = refFormat;
    j["other"] = FileJson(otherPath, other, c.otherFrames);
    j["other"]["format"] = otherFormat;
    j["comparedSamples"] = c.comparedFrames;
    j["identical"] = c.identical();
    // JSON has no literal for infinity, and the decibel figures can be infinite, so they go
    // through JsonNumber while the plain errors are stored directly.
    j["snrDb"] = JsonNumber(c.SnrDb());
    j["peakError"] = c.peakError;
    j["peakErrorDbfs"] = JsonNumber(Dbfs(c.peakError));
    j["rmsError"] = c.rmsError;
    j["rmsErrorDbfs"] = JsonNumber(Dbfs(c.rmsError));
    j["lengthDifferenceSamples"] = c.lengthDifference;
    // Without a rate the difference has no length in seconds; an empty value takes the place of a
    // division by zero.
    j["lengthDifferenceSeconds"] =
        rate > 0 ? JsonNumber(static_cast<double>(c.lengthDifference) / rate) : JsonNumber({});
    j["sampleRatesDiffer"] = ratesDiffer;
    // Written as null when nothing was converted, so the key is present either way.
    j["matched"] =
        matched.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(matched);
    PrintJson(j);
    return 0;
  }

  // A PCM WAV file is the usual case: only the others are named.
  const auto described = [](const std::string& format, const WavSampleReader& wav,
                            std::uint64_t frames) {
    return (format == "wav" ? "" : EscapeName(format) + ", ") + Describe(wav, frames);
  };
  std::printf("reference:   %s (%s)\n", EscapeName(InputName(refPath)).c_str(),
              described(refFormat, reference, c.referenceFrames).c_str());
  std::printf("other:       %s (%s)\n", EscapeName(InputName(otherPath)).c_str(),
              described(otherFormat, other, c.otherFrames).c_str());
  if (!matched.empty())
    std::printf("matched:     %s: %s to the reference's\n",
                EscapeName(InputName(otherPath)).c_str(), matched.c_str());
  if (ratesDiffer)
    std::printf("warning:     sample rates differ (%u Hz and %u Hz); samples compared one to one\n",
                rate, other.sampleRate());
  // With no overlap there is no error to measure, so the three figures give way to one line. The
  // length difference still means something and is printed in both cases.
  if (c.comparedFrames == 0) {
    std::printf("SNR:         n/a (no samples in common)\n");
  } else {
    // The order of the tests matters: a zero error power that is not identical() leaves files that
    // agree over their common length but differ in length.
    const char* note = c.identical()       ? " (identical)"
                       : c.errorPower == 0 ? " (identical over the common length)"
                                           : "";
    std::printf("SNR:         %s dB%s\n", FormatDb(c.SnrDb()).c_str(), note);
    std::printf("peak error:  %u (%s dBFS)\n", c.peakError, FormatDb(Dbfs(c.peakError)).c_str());
    std::printf("RMS error:   %.2f (%s dBFS)\n", c.rmsError, FormatDb(Dbfs(c.rmsError)).c_str());
  }
  // The plus flag prints a sign for positive differences too, and the cast makes the argument
  // match %lld.
  std::string length = Format("%+lld samples", static_cast<long long>(c.lengthDifference));
  if (rate > 0) length += Format(" (%+.3f s)", static_cast<double>(c.lengthDifference) / rate);
  std::printf("length diff: %s\n", length.c_str());
  return 0;
}

}  // namespace nuv::cli
