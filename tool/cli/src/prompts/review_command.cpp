/*
 * Builds a page that sets original prompts beside their converted files. RunReview takes either
 * one set file or two operand lists split by --against, and checks that the page would not
 * overwrite an input. Both forms end in WritePage, which asks a callback for each pair by index
 * and feeds the writer from several threads. A pair that fails is reported and skipped, and the
 * page is still finished, with exit status 1.
 */
#include "prompts/review_command.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/clash.h"
#include "common/diagnostics.h"
#include "common/text.h"
#include "nuv/review/review.h"
#include "nuv/tool/file_access.h"
#include "prompts/prompt_files.h"

namespace nuv::cli {
namespace fs = std::filesystem;

namespace {
// Limits what --jobs accepts; WritePage also starts no more threads than there are pairs.
constexpr unsigned kMaxJobs = 1024;

}  // namespace

namespace {

// Adds every pair that `make` gives, `jobs` at a time, and writes the page;
// a pair `make` cannot give (it says why) or the page cannot take is said.
int WritePage(const std::string& page, std::size_t count, unsigned jobs, const char* command,
              const std::function<std::optional<review::Pair>(std::size_t)>& make) {
  // Add is called from several threads with no lock held here, so the writer has to guard its own
  // state; `printing` covers the messages alone.
  review::Writer writer(page);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex printing;
  auto work = [&] {
    // The atomic increment gives each index to exactly one thread. `next` runs past `count` at the
    // end, which is harmless because every thread tests its own `i`.
    for (std::size_t i; (i = next++) < count;) {
      const std::optional<review::Pair> pair = make(i);
      if (!pair) {
        failed = true;
        continue;
      }
      int error = 0;
      // Pairs finish in any order, so the index travels with the pair.
      const review::AddStatus status = writer.Add(*pair, i, error);
      if (status == review::AddStatus::kAdded) continue;
      failed = true;
      // An unreadable file is told in the words of every command.
      const bool original = status == review::AddStatus::kOriginalUnreadable;
      // Every status but kOriginalUnreadable is reported under the converted file's path.
      const std::string& path = original ? pair->original : pair->converted;
      std::string why = review::AddStatusText(status);
      if (original || status == review::AddStatus::kConvertedUnreadable) {
        // The add status does not carry the reason, so the file is read once more to get it. If
        // this read succeeds, the general text stands.
        const prompts::PromptFile read = prompts::ReadPromptFile(path);
        if (!read.ok()) why = ReadFailureText(read.status, read.detail);
      }
      if (status == review::AddStatus::kCannotWrite) why = WithReason(why, error);
      // Taken after the slow second read, so that other threads wait for the printing alone.
      std::lock_guard<std::mutex> lock(printing);
      Say(command, EscapeName(path) + ": " + EscapeName(why));
    }
  };
  std::vector<std::thread> threads;
  // The calling thread is one of the workers: 8 jobs for 3 pairs start 2 threads. With no pairs
  // the count is still 1, and work() returns at once.
  const unsigned threadCount = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(count)));
  for (unsigned t = 1; t < threadCount; ++t) threads.emplace_back(work);
  work();
  // Must come before Finish and before returning, since the workers use this function's locals by
  // reference.
  for (std::thread& t : threads) t.join();
  int error = 0;
  if (!writer.Finish(error)) {
    Say(command, WithReason("cannot write " + EscapeName(page), error));
    return 1;
  }
  Say(command, Format("%zu prompt%s in %s", writer.size(), writer.size() == 1 ? "" : "s",
                      EscapeName(page).c_str()));
  return failed ? 1 : 0;
}

}  // namespace

int WriteReviewPage(const std::string& page, const std::vector<ReviewPairPaths>& pairs,
                    unsigned jobs, const char* command) {
  return WritePage(
      page, pairs.size(), jobs, command, [&](std::size_t i) -> std::optional<review::Pair> {
        // Paths alone: the last three fields, which WriteSetReview fills with prepared samples,
        // the placeholder mark and the failures, stay empty here.
        return review::Pair{pairs[i].name, pairs[i].original, pairs[i].converted, {}, false, {}};
      });
}

int WriteSetReview(const std::string& page, const SetFile& set, unsigned jobs,
                   const char* command) {
  // Entries without an output are dropped first, so that indexes run from 0 without gaps. The
  // pointers refer into `set`, which outlives the WritePage call.
  std::vector<const SetEntry*> entries;
  for (const SetEntry& e : set.prompts)
    if (!e.output.empty()) entries.push_back(&e);
  std::mutex printing;
  return WritePage(
      page, entries.size(), jobs, command, [&](std::size_t i) -> std::optional<review::Pair> {
        const SetEntry& e = *entries[i];
        std::string error;
        // Tested before Reprepare, so that no master is prepared again for a file the page cannot
        // play.
        if (IsCodedFormat(*e.format.format)) {
          std::lock_guard<std::mutex> lock(printing);
          Say(command, EscapeName(e.name) + ": is " + e.format.format->name +
                           ": the page plays ADPCM containers and PCM WAV files");
          return std::nullopt;
        }
        // The left-hand side is the master as prepared for this entry, not its raw file. `error`
        // is local to the call, so threads do not share it.
        std::optional<Reprepared> audio = Reprepare(e, error);
        if (!audio) {
          std::lock_guard<std::mutex> lock(printing);
          Say(command, EscapeName(e.name) + ": " + error);
          return std::nullopt;
        }
        prompts::Pcm pcm{static_cast<std::int32_t>(audio->channels), audio->rate,
                         std::move(audio->samples)};
        return review::Pair{e.name, e.master, e.output, std::move(pcm), e.placeholder, e.failures};
      });
}

int RunReview(const ParsedArgs& parsed) {
  // hardware_concurrency may return 0 when the number is unknown; at least one job is needed.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  if (const auto value = parsed.Value("jobs")) {
    if (!ParseCount(*value, 1, kMaxJobs, jobs))
      return UsageError("review", Format("invalid number of jobs '%s' (expected 1 to %u)",
                                         value->c_str(), kMaxJobs));
  }
  const std::string page = parsed.Value("output").value_or("review.html");
  if (!parsed.Has("against")) {
    if (parsed.operands.size() != 1 || !IsSetOperand(parsed.operands[0]))
      return UsageError("review", "expected SET, or ORIGINALS... --against CONVERTED...");
    std::string error;
    const std::optional<SetFile> set = ReadSetFile(parsed.operands[0], error);
    if (!set) {
      Say("review", error);
      return 1;
    }
    // Everything the page is made from: the set file, its masters and its outputs. An -o that
    // names one of them is refused before anything is written.
    std::vector<std::string> inputs{parsed.operands[0]};
    for (const SetEntry& e : set->prompts) {
      inputs.push_back(e.master);
      inputs.push_back(e.output);
    }
    if (const auto clash = FindClash({{"-o", page}}, {}, inputs))
      return UsageError("review", *clash);
    return WriteSetReview(page, *set, jobs, "review");
  }
  // The number of operands given before --against: "a.wav b.wav --against out" gives 2, so `out`
  // alone is converted. at() would throw without the option, which the branch above rules out.
  const std::size_t split = parsed.operandsBefore.at("against");
  const std::vector<std::string> originals(parsed.operands.begin(),
                                           parsed.operands.begin() + static_cast<long>(split));
  const std::vector<std::string> converted(parsed.operands.begin() + static_cast<long>(split),
                                           parsed.operands.end());
  if (originals.empty()) return UsageError("review", "no ORIGINALS before --against");
  if (converted.empty()) return UsageError("review", "no CONVERTED after --against");
  const bool walk = parsed.Has("recursive");
  std::vector<PromptFile> from, to;
  std::string error;
  // Filters folder walks; a converted file named outright is taken whatever its extension.
  const auto convertedName = [](const std::string& name) {
    const std::string ext = tool::PathOf(name).extension().string();
    return ext == ".adp" || ext == ".wav" || ext == ".ADP" || ext == ".WAV";
  };
  if (!ListPromptFiles(originals, walk, IsSourceAudioName, from, error) ||
      !ListPromptFiles(converted, walk, convertedName, to, error)) {
    Say("review", error);
    return 1;
  }
  // Collected after the walk, so that the clash check sees each file found and not just the folder
  // named.
  std::vector<std::string> inputs;
  for (const std::vector<PromptFile>* files : {&from, &to})
    for (const PromptFile& f : *files) inputs.push_back(f.path);
  if (const auto clash = FindClash({{"-o", page}}, {}, inputs)) return UsageError("review", *clash);
  // By name; a container wins over a WAV file of the same name, which would
  // be its decoding.
  std::map<std::string, const PromptFile*> byStem;
  // With hello.wav listed before hello.adp, the container replaces the WAV file; in the other
  // order it stays. Between two WAV files the first is kept. The map points into `to`, which must
  // not change from here on.
  for (const PromptFile& f : to) {
    const bool container =
        f.relative.size() > 4 && f.relative.compare(f.relative.size() - 4, 4, ".adp") == 0;
    auto [it, inserted] = byStem.emplace(f.stem, &f);
    if (!inserted && container) it->second = &f;
  }
  std::vector<ReviewPairPaths> pairs;
  bool unpaired = false;
  // Stems include the subfolder, so en/hello pairs with en/hello and not with fr/hello. Originals
  // that share a stem, such as hello.wav and hello.flac, pair with the same converted file.
  for (const PromptFile& f : from) {
    const auto it = byStem.find(f.stem);
    if (it == byStem.end()) {
      Say("review", EscapeName(f.path) + ": no converted file named " + EscapeName(f.stem));
      unpaired = true;
      continue;
    }
    pairs.push_back({f.stem, f.path, it->second->path});
  }
  const int status = WriteReviewPage(page, pairs, jobs, "review");
  // The page is written from the pairs that were found, yet a missing partner still gives status
  // 1.
  return unpaired ? 1 : status;
}

}  // namespace nuv::cli
