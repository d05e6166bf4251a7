#include "prompts/review_command.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "common/diagnostics.h"
#include "common/text.h"
#include "nuv/review/review.h"
#include "prompts/prompt_files.h"

namespace nuv::cli {

namespace {
constexpr unsigned kMaxJobs = 1024;

}  // namespace

int WriteReviewPage(const std::string& page, const std::vector<ReviewPairPaths>& pairs,
                    unsigned jobs, const char* command) {
  review::Writer writer(page);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex printing;
  auto work = [&] {
    for (std::size_t i; (i = next++) < pairs.size();) {
      const ReviewPairPaths& p = pairs[i];
      const review::AddStatus status = writer.Add({p.name, p.original, p.converted}, i);
      if (status == review::AddStatus::kAdded) continue;
      failed = true;
      std::lock_guard<std::mutex> lock(printing);
      Say(command, EscapeName(p.converted) + ": " + review::AddStatusText(status));
    }
  };
  std::vector<std::thread> threads;
  const unsigned count =
      std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(pairs.size())));
  for (unsigned t = 1; t < count; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (!writer.Finish()) {
    Say(command, "cannot write " + EscapeName(page));
    return 1;
  }
  Say(command, Format("%zu prompt%s in %s", writer.size(), writer.size() == 1 ? "" : "s",
                      EscapeName(page).c_str()));
  return failed ? 1 : 0;
}

int RunReview(const ParsedArgs& parsed) {
  if (!parsed.Has("against"))
    return UsageError("review", "expected ORIGINALS... --against CONVERTED...");
  const std::size_t split = parsed.operandsBefore.at("against");
  const std::vector<std::string> originals(parsed.operands.begin(),
                                           parsed.operands.begin() + static_cast<long>(split));
  const std::vector<std::string> converted(parsed.operands.begin() + static_cast<long>(split),
                                           parsed.operands.end());
  if (originals.empty()) return UsageError("review", "no ORIGINALS before --against");
  if (converted.empty()) return UsageError("review", "no CONVERTED after --against");
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  if (const auto value = parsed.Value("jobs")) {
    if (!ParseCount(*value, 1, kMaxJobs, jobs))
      return UsageError("review", Format("invalid number of jobs '%s' (expected 1 to %u)",
                                         value->c_str(), kMaxJobs));
  }
  const bool walk = parsed.Has("recursive");
  std::vector<PromptFile> from, to;
  std::string error;
  if (!ListPromptFiles(originals, walk, {".wav"}, from, error) ||
      !ListPromptFiles(converted, walk, {".adp", ".wav"}, to, error)) {
    Say("review", error);
    return 1;
  }
  // By name; a container wins over a WAV file of the same name, which would
  // be its decoding.
  std::map<std::string, const PromptFile*> byStem;
  for (const PromptFile& f : to) {
    const bool container =
        f.relative.size() > 4 && f.relative.compare(f.relative.size() - 4, 4, ".adp") == 0;
    auto [it, inserted] = byStem.emplace(f.stem, &f);
    if (!inserted && container) it->second = &f;
  }
  std::vector<ReviewPairPaths> pairs;
  bool unpaired = false;
  for (const PromptFile& f : from) {
    const auto it = byStem.find(f.stem);
    if (it == byStem.end()) {
      Say("review", EscapeName(f.path) + ": no converted file named " + EscapeName(f.stem));
      unpaired = true;
      continue;
    }
    pairs.push_back({f.stem, f.path, it->second->path});
  }
  const int status =
      WriteReviewPage(parsed.Value("output").value_or("review.html"), pairs, jobs, "review");
  return unpaired ? 1 : status;
}

}  // namespace nuv::cli
