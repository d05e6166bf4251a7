/*
 * Measures how far one recording's samples are from another's and prints the result as text or
 * JSON. RunCompare loads both files through ReadAnySamples, requires equal channel counts, and
 * passes them to CompareSamples, which gathers power sums, peak and RMS error in one pass over the
 * common length. SnrDb derives the ratio from those sums on request, and Dbfs and FormatDb turn
 * the figures into decibels for display. With `recursive` the whole task goes to RunCompareTree
 * instead.
 */
#include "compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "any_samples.h"
#include "args.h"
#include "compare_tree.h"
#include "help.h"
#include "json.h"
#include "text.h"

namespace nuv::cli {
namespace {

// Full scale of a 16-bit sample, the reference of dBFS figures.
constexpr double kFullScale = 32768.0;

// Uses the factor 20 because the input is an amplitude, not a power: 32768 gives 0 dB and 1 gives
// about -90.31 dB. Zero error gives minus infinity without taking the logarithm of 0.
double Dbfs(double value) {
  return value > 0 ? 20.0 * std::log10(value / kFullScale)
                   : -std::numeric_limits<double>::infinity();
}

// Spells infinities out instead of leaving them to printf. NaN is not handled here; RunCompare
// prints "n/a" before it would get this far.
std::string FormatDb(double db) {
  if (std::isinf(db)) return db > 0 ? "inf" : "-inf";
  return Format("%.2f", db);
}

// The figure shown as samples is per channel: one second of stereo at 8000 Hz reads "8000
// samples". The duration is left out when the rate is 0.
std::string Describe(const WavSamples& wav) {
  const AudioParams& p = wav.params;
  std::string text = Format("%d-bit, %d channel%s, %u Hz, %llu samples", p.bitsPerSample,
                            p.channels, p.channels == 1 ? "" : "s", p.sampleRate,
                            static_cast<unsigned long long>(wav.frames()));
  if (p.sampleRate > 0)
    text += Format(", %.3f s", static_cast<double>(wav.frames()) / p.sampleRate);
  return text;
}

// An ordered_json keeps keys in insertion order, so the order of these assignments is the order in
// the output.
nlohmann::ordered_json FileJson(const std::string& path, const WavSamples& wav) {
  nlohmann::ordered_json j;
  j["file"] = path;
  j["bitsPerSample"] = wav.params.bitsPerSample;
  j["channels"] = wav.params.channels;
  j["sampleRate"] = wav.params.sampleRate;
  j["samples"] = wav.frames();
  return j;
}

}  // namespace

// The order of the tests matters: with both powers zero, two silent files count as a perfect match
// (infinity), while errors against a silent reference give minus infinity. The powers are plain
// sums over the same samples, so the count cancels out: 10000 against 100 gives 20 dB.
double Comparison::SnrDb() const {
  if (comparedFrames == 0) return std::numeric_limits<double>::quiet_NaN();
  if (errorPower == 0) return std::numeric_limits<double>::infinity();
  if (signalPower == 0) return -std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(signalPower / errorPower);
}

// Both inputs must have the same channel count, since samples are paired by index and only the
// reference's count is used. Frames past the shorter file's end affect lengthDifference but not
// the error figures.
Comparison CompareSamples(const WavSamples& reference, const WavSamples& other) {
  Comparison result;
  result.comparedFrames = std::min(reference.frames(), other.frames());
  // Converted to signed before subtracting, so a shorter `other` gives a negative difference
  // rather than a wrapped one.
  result.lengthDifference =
      static_cast<std::int64_t>(other.frames()) - static_cast<std::int64_t>(reference.frames());
  const std::size_t count =
      static_cast<std::size_t>(result.comparedFrames) * static_cast<unsigned>(reference.params.channels);
  for (std::size_t i = 0; i < count; ++i) {
    // Widened to 32 bits because a difference of two 16-bit samples can reach 65535 in size, as
    // with -32768 against 32767.
    const std::int32_t ref = reference.samples[i];
    const std::int32_t diff = static_cast<std::int32_t>(other.samples[i]) - ref;
    result.signalPower += static_cast<double>(ref) * ref;
    result.errorPower += static_cast<double>(diff) * diff;
    result.peakError = std::max(result.peakError, static_cast<std::uint32_t>(std::abs(diff)));
  }
  // Differences of 3 and 4 give an error power of 25 over 2 samples, an RMS of about 3.54. With
  // nothing compared the division is skipped.
  if (count > 0) result.rmsError = std::sqrt(result.errorPower / static_cast<double>(count));
  return result;
}

// The status tells whether the comparison could be made, not whether the files match: differing
// samples, lengths or rates still return 0.
int RunCompare(const ParsedArgs& parsed) {
  std::string error;
  if (parsed.operands.size() != 2)
    return UsageError("compare", parsed.Has("recursive") ? "expected REFERENCE-FOLDER and OTHER-FOLDER"
                                                         : "expected REFERENCE.wav and OTHER.wav");
  if (parsed.Has("recursive"))
    return RunCompareTree(parsed.operands[0], parsed.operands[1], parsed.Has("json"));

  const std::string& refPath = parsed.operands[0];
  const std::string& otherPath = parsed.operands[1];
  WavSamples reference, other;
  // The second file is not read if the first fails, so `error` describes the first failure.
  if (!ReadAnySamples(refPath, reference, error) || !ReadAnySamples(otherPath, other, error)) {
    std::fprintf(stderr, "nuvaudio compare: %s\n", error.c_str());
    return 1;
  }
  if (reference.params.channels != other.params.channels) {
    std::fprintf(stderr, "nuvaudio compare: channel counts differ (%d in %s, %d in %s)\n",
                 reference.params.channels, EscapeName(refPath).c_str(), other.params.channels,
                 EscapeName(otherPath).c_str());
    return 1;
  }

  const Comparison c = CompareSamples(reference, other);
  const std::uint32_t rate = reference.params.sampleRate;
  const bool ratesDiffer = rate != other.params.sampleRate;

  if (parsed.Has("json")) {
    nlohmann::ordered_json j;
    j["reference"] = FileJson(refPath, reference);
    j["other"] = FileJson(otherPath, other);
    j["comparedSamples"] = c.comparedFrames;
    j["identical"] = c.identical();
    // SnrDb can return infinity or NaN, and JSON has no number for either, so decibel figures go
    // through JsonNumber.
    j["snrDb"] = JsonNumber(c.SnrDb());
    j["peakError"] = c.peakError;
    j["peakErrorDbfs"] = JsonNumber(Dbfs(c.peakError));
    j["rmsError"] = c.rmsError;
    j["rmsErrorDbfs"] = JsonNumber(Dbfs(c.rmsError));
    j["lengthDifferenceSamples"] = c.lengthDifference;
    j["lengthDifferenceSeconds"] =
        rate > 0 ? JsonNumber(static_cast<double>(c.lengthDifference) / rate) : JsonNumber({});
    j["sampleRatesDiffer"] = ratesDiffer;
    PrintJson(j);
    return 0;
  }

  std::printf("reference:   %s (%s)\n", EscapeName(refPath).c_str(), Describe(reference).c_str());
  std::printf("other:       %s (%s)\n", EscapeName(otherPath).c_str(), Describe(other).c_str());
  if (ratesDiffer)
    std::printf("warning:     sample rates differ (%u Hz and %u Hz); samples compared one to one\n",
                rate, other.params.sampleRate);
  if (c.comparedFrames == 0) {
    std::printf("SNR:         n/a (no samples in common)\n");
  } else {
    // The second note covers files that agree on every compared sample but are not identical as a
    // whole, such as one that continues after the other ends.
    const char* note = c.identical()        ? " (identical)"
                       : c.errorPower == 0 ? " (identical over the common length)"
                                           : "";
    std::printf("SNR:         %s dB%s\n", FormatDb(c.SnrDb()).c_str(), note);
    std::printf("peak error:  %u (%s dBFS)\n", c.peakError, FormatDb(Dbfs(c.peakError)).c_str());
    std::printf("RMS error:   %.2f (%s dBFS)\n", c.rmsError, FormatDb(Dbfs(c.rmsError)).c_str());
  }
  std::string length = Format("%+lld samples", static_cast<long long>(c.lengthDifference));
  // The sign is always shown, and a plus means `other` is longer: 160 extra frames at 8000 Hz read
  // "+160 samples (+0.020 s)".
  if (rate > 0) length += Format(" (%+.3f s)", static_cast<double>(c.lengthDifference) / rate);
  std::printf("length diff: %s\n", length.c_str());
  return 0;
}

}  // namespace nuv::cli
