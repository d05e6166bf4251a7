// nuvaudio convert: options, then plan, run and report.
#include "batch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "help.h"
#include "report.h"
#include "review_command.h"
#include "run.h"
#include "terminal.h"
#include "text.h"

namespace nuv::cli {
namespace fs = std::filesystem;

namespace {
constexpr unsigned kMaxJobs = 1024;

// The review page of the WAV files this batch encoded (and of those whose
// output --no-clobber kept), each named by its output's path below the
// output folder.
int WriteConvertReview(const std::string& page, const Plan& plan, unsigned jobs) {
  std::vector<ReviewPairPaths> pairs;
  for (const Job& job : plan.jobs) {
    if ((job.state != JobState::kConverted && job.state != JobState::kSkipped) ||
        IsStdio(job.output) || fs::path(job.output).extension() != kContainerExtension)
      continue;
    const fs::path name = fs::path(job.outputSubdir) / fs::path(job.output).stem();
    pairs.push_back({name.generic_string(), job.input, job.output});
  }
  return WriteReviewPage(page, pairs, jobs, "convert");
}
}  // namespace

int RunConvert(const ParsedArgs& parsed) {
  if (parsed.operands.empty()) return UsageError("convert", "no FILE given");
  if (std::count(parsed.operands.begin(), parsed.operands.end(), "-") > 1)
    return UsageError("convert", "standard input ('-') can be given only once");

  RunSettings settings;
  settings.jobs = std::max(1u, std::thread::hardware_concurrency());
  if (const auto value = parsed.Value("jobs")) {
    if (!ParseCount(*value, 1, kMaxJobs, settings.jobs))
      return UsageError("convert", Format("invalid number of jobs '%s' (expected 1 to %u)",
                                          value->c_str(), kMaxJobs));
  }
  PlanOptions options;
  options.outputDir = parsed.Value("output-dir");
  options.recursive = parsed.Has("recursive");
  options.noClobber = settings.noClobber = parsed.Has("no-clobber");
  settings.createFolders = options.outputDir.has_value();
  const bool quiet = parsed.Has("quiet");
  if (options.outputDir) {
    std::error_code ec;
    fs::create_directories(*options.outputDir, ec);
    if (ec || !fs::is_directory(*options.outputDir, ec)) {
      std::fprintf(stderr, "nuvaudio convert: cannot use output directory %s: %s\n",
                   EscapeName(*options.outputDir).c_str(),
                   ec ? ec.message().c_str() : "not a directory");
      return 1;
    }
  }

  Plan plan = PlanJobs(parsed.operands, options);
  std::size_t runnable = 0;
  std::uint64_t bytesTotal = 0;
  for (const Job& job : plan.jobs) {
    if (job.state == JobState::kRefused || (job.state == JobState::kSkipped && !quiet))
      std::fprintf(stderr, "nuvaudio convert: %s: %s\n", EscapeName(job.input).c_str(),
                   job.message.c_str());
    if (job.state != JobState::kPending) continue;
    ++runnable;
    bytesTotal += job.bytes;
  }

  const Verbosity verbosity = quiet ? Verbosity::kQuiet
                              : IsInteractiveTerminal(stderr) ? Verbosity::kBar
                                                              : Verbosity::kLines;
  ProgressDisplay display(verbosity, runnable, bytesTotal);
  const bool interrupted = RunJobs(plan, settings, display, quiet);
  PrintSummary(plan.jobs, display.Elapsed(), interrupted, quiet);
  if (interrupted) return kExitInterrupted;
  int status = 0;
  for (const Job& job : plan.jobs)
    if (job.state != JobState::kConverted && job.state != JobState::kSkipped) status = 1;
  if (const auto page = parsed.Value("review"))
    status = std::max(status, WriteConvertReview(*page, plan, settings.jobs));
  return status;
}

}  // namespace nuv::cli
