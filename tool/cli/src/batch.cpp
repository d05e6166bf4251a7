// nuvaudio convert: options, then plan, run and report.
#include "batch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "help.h"
#include "prep_batch.h"
#include "prepare.h"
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
    // Only a job with a container on disk can be paired, so jobs without an output path, those
    // sent to standard output and those written in another format are passed over.
    if ((job.state != JobState::kConverted && job.state != JobState::kSkipped) ||
        job.output.empty() || IsStdio(job.output) ||
        fs::path(job.output).extension() != kContainerExtension)
      continue;
    // An output hello in the subfolder en is named en/hello, so files of the same stem in
    // different folders stay apart on the page.
    const fs::path name = fs::path(job.outputSubdir) / fs::path(job.output).stem();
    pairs.push_back({name.generic_string(), job.input, job.output});
  }
  return WriteReviewPage(page, pairs, jobs, "convert");
}

// --dry-run: the plan on standard output, a line per job, and whether the
// batch would exit 0.
int PrintPlan(const Plan& plan) {
  bool refused = false;
  for (const Job& job : plan.jobs) {
    std::string line;
    switch (job.state) {
      case JobState::kPending:
        line = EscapeName(InputName(job.input)) + " -> ";
        // With no output chosen yet, the name depends on what the input turns out to hold, so both
        // candidates are shown.
        if (job.output.empty())
          line += EscapeName(job.outputIfWav) + " or " + EscapeName(job.outputIfContainer) +
                  ", by its content once read";
        else
          line += EscapeName(OutputName(job.output));
        if (job.replaces) line += " (replaces the existing file)";
        break;
      default:
        line = JobLine(job);
        // A skipped job does not spoil the exit status; any other state that is not pending does.
        refused = refused || job.state != JobState::kSkipped;
        break;
    }
    std::printf("%s\n", line.c_str());
  }
  return refused ? 1 : 0;
}

}  // namespace

// Refuses bad options before it creates a folder, then plans, runs and reports. Returns
// kExitInterrupted after an interruption, 1 when a job, the preparation's report or the folder
// failed, and 0 when all went well.
int RunConvert(const ParsedArgs& parsed) {
  if (parsed.operands.empty()) return UsageError("convert", "no FILE given");
  if (std::count(parsed.operands.begin(), parsed.operands.end(), "-") > 1)
    return UsageError("convert", "standard input ('-') can be given only once");

  RunSettings settings;
  // hardware_concurrency may report 0 when the count is unknown, hence the floor of 1.
  settings.jobs = std::max(1u, std::thread::hardware_concurrency());
  if (const auto value = parsed.Value("jobs")) {
    if (!ParseCount(*value, 1, kMaxJobs, settings.jobs))
      return UsageError("convert", Format("invalid number of jobs '%s' (expected 1 to %u)",
                                          value->c_str(), kMaxJobs));
  }
  std::string error;
  const auto mode = parsed.Value("mode"), bits = parsed.Value("bits");
  settings.conversion.codecMode =
      ParseCodecMode(mode ? &*mode : nullptr, bits ? &*bits : nullptr, error);
  if (settings.conversion.codecMode < 0) return UsageError("convert", error);
  PrepSettings prepSettings;
  if (!ReadPrepSettings(parsed, prepSettings, error) ||
      !TakeCodecMode(parsed, settings.conversion.codecMode, prepSettings, error))
    return UsageError("convert", error);

  PlanOptions options;
  options.outputDir = parsed.Value("output-dir");
  options.recursive = parsed.Has("recursive");
  options.noClobber = settings.noClobber = parsed.Last({"no-clobber", "force"}) == "no-clobber";
  settings.createFolders = options.outputDir.has_value();
  const std::string loudness = parsed.Last({"quiet", "verbose"});
  const bool quiet = loudness == "quiet";
  const bool dryRun = parsed.Has("dry-run");
  if (options.outputDir && !dryRun) {
    std::error_code ec;
    fs::create_directories(*options.outputDir, ec);
    // is_directory reuses ec, so the message can tell an error of the system from a path that
    // exists but is no folder.
    if (ec || !fs::is_directory(*options.outputDir, ec)) {
      std::fprintf(stderr, "%scannot use output directory %s: %s\n", kConvertPrefix,
                   EscapeName(*options.outputDir).c_str(),
                   ec ? ec.message().c_str() : "not a directory");
      return 1;
    }
  }

  options.take = [&](const std::string& path) { return TakenBy(prepSettings.to, path); };
  Plan plan = PlanJobs(parsed.operands, options);
  // A dry run ends here, before Route, Measure and RunJobs, and has not created the output folder
  // either.
  if (dryRun) return PrintPlan(plan);
  PreparedBatch prep(prepSettings);
  prep.Route(plan.jobs);
  prep.Measure(plan.jobs, settings.jobs);
  // The batch is lent by pointer; it is a local of this function and so outlives RunJobs, after
  // which it is asked for its report.
  settings.prep = &prep;
  std::size_t runnable = 0;
  std::uint64_t bytesTotal = 0;
  for (const Job& job : plan.jobs) {
    const bool skip = job.state == JobState::kSkipped;
    // Jobs the plan has already settled are told here and left out of the display's totals: of 5
    // jobs with 2 skipped, runnable is 3. --quiet drops the lines of skipped jobs but not those of
    // refused ones.
    if (job.state != JobState::kPending && !(skip && quiet))
      std::fprintf(stderr, "%s%s\n", kConvertPrefix, JobLine(job).c_str());
    if (job.state != JobState::kPending) continue;
    ++runnable;
    bytesTotal += job.bytes;
  }

  // --quiet and --verbose decide first. With neither, the bar is drawn only on a terminal, so
  // redirected output gets plain lines.
  const Verbosity verbosity = quiet                           ? Verbosity::kQuiet
                              : loudness == "verbose"         ? Verbosity::kLines
                              : IsInteractiveTerminal(stderr) ? Verbosity::kBar
                                                              : Verbosity::kLines;
  ProgressDisplay display(verbosity, runnable, bytesTotal);
  const bool interrupted = RunJobs(plan, settings, display, quiet);
  PrintSummary(plan.jobs, display.Elapsed(), interrupted, quiet);
  const bool reported = prep.Report(plan.jobs, quiet);
  // An interrupted batch has had its summary and report by now, but gets no review page.
  if (interrupted) return kExitInterrupted;
  int status = reported ? 0 : 1;
  // A job in any state but converted or skipped makes the status 1, even if it is still pending.
  for (const Job& job : plan.jobs)
    if (job.state != JobState::kConverted && job.state != JobState::kSkipped) status = 1;
  // The page is written even when some jobs failed, and max keeps the worse of the two statuses.
  if (const auto page = parsed.Value("review"))
    status = std::max(status, WriteConvertReview(*page, plan, settings.jobs));
  return status;
}

}  // namespace nuv::cli
