/*
 * Compares the audio files below a reference folder with their counterparts below another and
 * prints one result per reference file, the worst first. RunCompareTree lists both folders, lets
 * ComparePairs find and measure the counterparts, sorts the pairs and passes them to the JSON or
 * the text printer. The reference list drives the work, so a file that exists only below the other
 * folder gets no entry. A pair that fails is kept with its error while the rest go on, and any
 * failure makes the exit status 1.
 */
#include "inspect/compare_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "common/diagnostics.h"
#include "common/json.h"
#include "common/text.h"
#include "inspect/any_samples.h"
#include "inspect/comparison.h"
#include "nuv/tool/file_access.h"
#include "prepare/route.h"

namespace nuv::cli {
namespace {
namespace fs = std::filesystem;

// The outcome for one reference file. ComparePairs sets `comparison` only when opening, matching
// and comparing all succeeded, and otherwise puts the reason in `error`; the printers and the
// failure count go by whether `comparison` is set.
struct Pair {
  std::string reference;
  std::string other;  // empty: no counterpart
  std::optional<Comparison> comparison;
  std::string error;
  std::string matched;  // what was done to the other to match the reference
  // What each file was read as, as a single compare names it (empty: not
  // known, the file could not be opened).
  std::string formats[2];
  // A sort key, not a test for failure: a failed pair yields minus infinity here, so look at
  // `comparison` to tell whether there was one.
  double snr() const {
    // Failures sort before every figure, an exact copy after.
    return comparison ? comparison->SnrDb() : -std::numeric_limits<double>::infinity();
  }
};

// Below the other folder, raw streams too (.ima, .ul, .al: convert's
// outputs of those formats).
bool IsRawName(const fs::path& path) {
  // Raw names are accepted only on the other side because OpenReference can lend such a file the
  // reference's channels and rate, while a reference has nothing to borrow from.
  const OutputFormat* format = FindOutputFormatByExtension(path.extension().string());
  return format && IsRawFormat(*format);
}

// Lists matching files as paths relative to `root`, so that one from the reference folder can be
// looked up below the other. An error while opening or advancing the walk ends it and stays in
// `ec`, which the caller must check before using the list.
std::vector<fs::path> FilesBelow(const fs::path& root, std::error_code& ec, bool raw = false) {
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) &&
        (IsConvertibleName(it->path().filename().string()) || (raw && IsRawName(it->path()))))
      files.push_back(fs::relative(it->path(), root, ec));
  }
  // Directory iteration has no defined order. Sorting makes the output repeatable and decides
  // which file Counterpart takes when several share a stem.
  std::sort(files.begin(), files.end());
  return files;
}

// The counterpart of `relative` below `root`: the same path, else the same
// name as a container, else as WAV, else any other extension.
std::optional<fs::path> Counterpart(const fs::path& root, const fs::path& relative,
                                    const std::vector<fs::path>& others) {
  std::error_code ec;
  if (fs::is_regular_file(root / relative, ec)) return root / relative;
  fs::path stem = relative;
  // Removes the last extension only and keeps the folders, so "a/v1.2.wav" becomes "a/v1.2".
  stem.replace_extension();
  // The extension is appended, not replaced, because the stem may hold a dot of its own: "v1.2"
  // must become "v1.2.adp", where replace_extension would give "v1.adp".
  for (const char* ext : {".adp", ".wav"}) {
    fs::path candidate = stem;
    candidate += ext;
    if (fs::is_regular_file(root / candidate, ec)) return root / candidate;
  }
  // The last resort compares whole relative stems, folders included. `others` is sorted, so with
  // "x.flac" and "x.ogg" present the first one, "x.flac", is taken.
  for (const fs::path& other : others) {
    fs::path otherStem = other;
    otherStem.replace_extension();
    if (otherStem == stem) return root / other;
  }
  return std::nullopt;
}

// A missing comparison is ruled out first, since snr() would make it look like a real minus
// infinity.
std::string SnrText(const Pair& p) {
  if (!p.comparison) return "failed";
  const double snr = p.comparison->SnrDb();
  if (std::isnan(snr)) return "n/a";
  if (std::isinf(snr)) return snr > 0 ? "identical" : "-inf";
  return Format("%.2f dB", snr);
}

// Every file below the reference folder beside its counterpart, compared.
std::vector<Pair> ComparePairs(const std::string& referenceRoot, const std::string& otherRoot,
                               const std::vector<fs::path>& references,
                               const std::vector<fs::path>& others, const ReadSettings& reading) {
  std::vector<Pair> pairs;
  for (const fs::path& relative : references) {
    Pair pair;
    pair.reference = (tool::PathOf(referenceRoot) / relative).string();
    const std::optional<fs::path> other = Counterpart(tool::PathOf(otherRoot), relative, others);
    if (!other) {
      // A missing counterpart counts as a failure of this pair alone; it is recorded and the loop
      // moves on.
      pair.error = "no counterpart below " + EscapeName(otherRoot);
      pairs.push_back(std::move(pair));
      continue;
    }
    pair.other = other->string();
    // New readers for each pair, so that the channels() test below cannot see what an earlier pair
    // left behind.
    WavSampleReader a, b;
    std::string error;
    Comparison c;
    // Kept apart from the pair at first because OpenAnySamples sets the name to "wav" before it
    // has opened anything; copying it blindly would name a format for a file that failed.
    std::string formats[2];
    const bool opened =
        OpenReference(pair.reference, pair.other, reading, a, b, formats[0], formats[1], error);
    // A format is named only for a file opened: a failure may be the
    // other's alone, with the reference's reader open.
    if (opened || a.channels() > 0) pair.formats[0] = formats[0];
    if (opened) pair.formats[1] = formats[1];
    if (!opened) {
      pair.error = error;
    } else if (!MatchReference(a, b, pair.matched, error)) {
      pair.error = "cannot read: " + error;
    } else if (!CompareFiles(a, b, c, error)) {
      pair.error = "cannot read: " + error;
    } else {
      pair.comparison = c;
    }
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

// The worst first: failures, then from the lowest SNR up.
void SortWorstFirst(std::vector<Pair>& pairs) {
  // NaN needs its own test: it compares false with every number, which would break the strict weak
  // ordering stable_sort requires. Pairs with a NaN figure therefore go to the very front, ahead
  // of the failures. Equal keys keep the path order in which the references were listed.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
    const double a = x.snr(), b = y.snr();
    if (std::isnan(a) != std::isnan(b)) return std::isnan(a);
    return a < b;
  });
}

// Expects the pairs already sorted and `failed` counted by the caller, as the totals rely on both.
void PrintTreeJson(const std::vector<Pair>& pairs, std::size_t failed) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Pair& p : pairs) {
    nlohmann::ordered_json j;
    j["reference"] = p.reference;
    j["other"] =
        p.other.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(p.other);
    for (int side = 0; side < 2; ++side)
      j[side == 0 ? "referenceFormat" : "otherFormat"] =
          p.formats[side].empty() ? nlohmann::ordered_json(nullptr)
                                  : nlohmann::ordered_json(p.formats[side]);
    if (p.comparison) {
      const Comparison& c = *p.comparison;
      j["snrDb"] = JsonNumber(c.SnrDb());
      j["peakError"] = c.peakError;
      j["rmsError"] = c.rmsError;
      j["comparedSamples"] = c.comparedFrames;
      j["lengthDifferenceSamples"] = c.lengthDifference;
      j["identical"] = c.identical();
      // Present only when something was converted, unlike the single comparison's JSON, which
      // writes null.
      if (!p.matched.empty()) j["matched"] = p.matched;
    } else {
      j["error"] = p.error;
    }
    list.push_back(j);
  }
  nlohmann::ordered_json doc;
  doc["files"] = list;
  // The nested braces become a JSON object because each inner list is a string followed by a
  // value. The worst SNR is read from the front pair, which is right only after SortWorstFirst,
  // and is null when there are no pairs or the front one has no comparison.
  doc["totals"] = {{"files", pairs.size()},
                   {"compared", pairs.size() - failed},
                   {"failed", failed},
                   {"worstSnrDb", pairs.empty() || !pairs.front().comparison
                                      ? nlohmann::ordered_json(nullptr)
                                      : JsonNumber(pairs.front().comparison->SnrDb())}};
  PrintJson(doc);
}

void PrintTreeText(const std::vector<Pair>& pairs, std::size_t failed) {
  for (const Pair& p : pairs) {
    // Padded to 12 characters so the columns after it line up; a failed pair has no peak or length
    // and goes straight on to its names.
    std::string line = Format("%-12s", SnrText(p).c_str());
    if (p.comparison)
      line += Format(" peak %-6u length %+lld", p.comparison->peakError,
                     static_cast<long long>(p.comparison->lengthDifference));
    line += "  " + EscapeName(p.reference);
    if (!p.other.empty()) line += " -> " + EscapeName(p.other);
    if (!p.error.empty()) line += ": " + OneLine(p.error);
    if (!p.matched.empty()) line += " (" + p.matched + ")";
    std::printf("%s\n", line.c_str());
  }
  std::printf("%zu file%s compared, %zu failed\n", pairs.size() - failed,
              pairs.size() - failed == 1 ? "" : "s", failed);
}

}  // namespace

int RunCompareTree(const std::string& referenceRoot, const std::string& otherRoot, bool json,
                   const ReadSettings& reading) {
  std::error_code ec;
  // Both folders are listed before any file is compared, so one that cannot be walked ends the run
  // at once, with no partial report.
  const std::vector<fs::path> references = FilesBelow(tool::PathOf(referenceRoot), ec);
  if (ec) {
    Say("compare", EscapeName(referenceRoot) + ": " + ec.message());
    return 1;
  }
  const std::vector<fs::path> others = FilesBelow(tool::PathOf(otherRoot), ec, true);
  if (ec) {
    Say("compare", EscapeName(otherRoot) + ": " + ec.message());
    return 1;
  }
  std::vector<Pair> pairs = ComparePairs(referenceRoot, otherRoot, references, others, reading);
  // Has to precede printing, since the JSON totals take the worst figure from the first pair.
  SortWorstFirst(pairs);
  std::size_t failed = 0;
  for (const Pair& p : pairs) failed += p.comparison ? 0 : 1;
  if (json)
    PrintTreeJson(pairs, failed);
  else
    PrintTreeText(pairs, failed);
  // Only failed pairs affect the status; files that were compared and differ, however much, still
  // give 0.
  return failed == 0 ? 0 : 1;
}

}  // namespace nuv::cli
