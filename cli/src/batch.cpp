// nuvaudio convert: options, then plan, run and report.
#include "batch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "help.h"
#include "prep_batch.h"
#include "report.h"
#include "run.h"
#include "terminal.h"
#include "text.h"

namespace nuv::cli {
namespace fs = std::filesystem;

namespace {
constexpr unsigned kMaxJobs = 1024;
}  // namespace

// Checks operands and settings before creating the output folder, so a usage error leaves nothing
// on disk. The jobs are then planned, prepared, run and reported in that order, each stage working
// on the same plan.jobs.
int RunConvert(const ParsedArgs& parsed) {
  if (parsed.operands.empty()) return UsageError("convert", "no FILE given");
  if (std::count(parsed.operands.begin(), parsed.operands.end(), "-") > 1)
    return UsageError("convert", "standard input ('-') can be given only once");

  RunSettings settings;
  // hardware_concurrency may return 0 when the count is unknown; at least one worker is needed.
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
  PrepSettings prepSettings;
  if (std::string error; !ReadPrepSettings(parsed, prepSettings, error))
    return UsageError("convert", error);
  if (options.outputDir) {
    std::error_code ec;
    fs::create_directories(*options.outputDir, ec);
    // Tests `ec` rather than the return value of create_directories, which is false for a folder
    // that already exists. If creation failed, the test stops there and `ec` keeps that reason for
    // the message.
    if (ec || !fs::is_directory(*options.outputDir, ec)) {
      std::fprintf(stderr, "nuvaudio convert: cannot use output directory %s: %s\n",
                   EscapeName(*options.outputDir).c_str(),
                   ec ? ec.message().c_str() : "not a directory");
      return 1;
    }
  }

  // Captures prepSettings by reference, so the settings must be complete before PlanJobs and
  // outlive `options`.
  options.take = [&](const std::string& path) { return TakenBy(prepSettings.to, path); };
  Plan plan = PlanJobs(parsed.operands, options);
  PreparedBatch prep(prepSettings);
  prep.Route(plan.jobs);
  prep.Measure(plan.jobs, settings.jobs);
  // Only a pointer is handed over: `prep` has to stay alive until RunJobs returns.
  settings.prep = &prep;
  std::size_t runnable = 0;
  std::uint64_t bytesTotal = 0;
  // Refusals are printed even when quiet, skips only when not. Only pending jobs count towards the
  // progress totals, so with 5 inputs of which 1 is refused and 1 skipped, the display expects 3.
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
  const bool reported = prep.Report(plan.jobs, quiet);
  // Interruption takes precedence over every other result, though the summary and the report have
  // already been printed by then. Otherwise a failed report or a job that is neither converted nor
  // skipped gives 1, so a run that only skips files still returns 0.
  if (interrupted) return kExitInterrupted;
  if (!reported) return 1;
  for (const Job& job : plan.jobs)
    if (job.state != JobState::kConverted && job.state != JobState::kSkipped) return 1;
  return 0;
}

}  // namespace nuv::cli
