#include "convert/convert_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/clash.h"
#include "common/diagnostics.h"
#include "common/terminal.h"
#include "common/text.h"
#include "convert/display.h"
#include "convert/plan.h"
#include "convert/prep_batch.h"
#include "convert/run.h"
#include "nuv/tool/file_access.h"
#include "nuv/tool/signals.h"
#include "prepare/options.h"
#include "prepare/route.h"
#include "prompts/review_command.h"
#include "sets/set_file.h"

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
        job.output.empty() || IsStdio(job.output) ||
        tool::PathOf(job.output).extension() != kContainerExtension)
      continue;
    const fs::path name = tool::PathOf(job.outputSubdir) / tool::PathOf(job.output).stem();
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
        if (job.output.empty())
          line += EscapeName(job.outputIfWav) + " or " + EscapeName(job.outputIfContainer) +
                  ", by its content once read";
        else
          line += EscapeName(OutputName(job.output));
        if (job.replaces) line += " (replaces the existing file)";
        break;
      default:
        line = JobLine(job);
        refused = refused || job.state != JobState::kSkipped;
        break;
    }
    std::printf("%s\n", line.c_str());
  }
  return refused ? 1 : 0;
}

constexpr const char* kCommand = "convert";

// What the command line asks of the batch; false after a usage error,
// whose status is in `status`.
struct ConvertRequest {
  RunSettings run;
  PrepSettings prep;
  PlanOptions plan;
  bool quiet = false;
  bool verbose = false;
  bool dryRun = false;
};

bool ReadRequest(const ParsedArgs& parsed, ConvertRequest& request, int& status) {
  const auto usage = [&](const std::string& message) {
    status = UsageError(kCommand, message);
    return false;
  };
  if (parsed.operands.empty()) return usage("no FILE given");
  if (std::count(parsed.operands.begin(), parsed.operands.end(), "-") > 1)
    return usage("standard input ('-') can be given only once");
  RunSettings& settings = request.run;
  settings.jobs = std::max(1u, std::thread::hardware_concurrency());
  if (const auto value = parsed.Value("jobs");
      value && !ParseCount(*value, 1, kMaxJobs, settings.jobs))
    return usage(
        Format("invalid number of jobs '%s' (expected 1 to %u)", value->c_str(), kMaxJobs));
  std::string error;
  const auto mode = parsed.Value("mode"), bits = parsed.Value("bits");
  settings.conversion.codecMode =
      ParseCodecMode(mode ? &*mode : nullptr, bits ? &*bits : nullptr, error);
  if (settings.conversion.codecMode < 0) return usage(error);
  if (!ReadPrepSettings(parsed, request.prep, error) ||
      !TakeCodecMode(parsed, settings.conversion.codecMode, request.prep, error))
    return usage(error);
  settings.conversion.decisionDelay = request.prep.options.decisionDelay;
  settings.conversion.decodeCodedWav = !request.prep.dllCompatible;
  PlanOptions& options = request.plan;
  // A standard format is an encoding's output, named by its extension.
  if (const OutputFormat* to = request.prep.toFormat; to && IsCodedFormat(*to)) {
    if (parsed.Has("review"))
      return usage(std::string("--review plays ADPCM containers; --to ") + to->name +
                   " writes none ('nuvaudio review' takes a decoded WAV)");
    request.prep.coded = to;
    options.encodedExtension = to->extension;
  }
  options.outputDir = parsed.Value("output-dir");
  options.recursive = parsed.Has("recursive");
  options.noClobber = settings.noClobber = parsed.Last({"no-clobber", "force"}) == "no-clobber";
  settings.createFolders = options.outputDir.has_value();
  const Loudness loudness = ReadLoudness(parsed);
  request.quiet = loudness == Loudness::kQuiet;
  request.verbose = loudness == Loudness::kVerbose;
  request.dryRun = parsed.Has("dry-run");
  return true;
}

// The output folder, made when missing.
bool MakeOutputDir(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(tool::PathOf(folder), ec);
  if (!ec && fs::is_directory(tool::PathOf(folder), ec)) return true;
  Say(kCommand, "cannot use output directory " + EscapeName(folder) + ": " +
                    (ec ? ec.message() : std::string("not a directory")));
  return false;
}

// What the plan refused or skipped, said before the batch starts; the
// display for the jobs left.
ProgressDisplay AnnounceAndDisplay(const Plan& plan, const ConvertRequest& request) {
  std::size_t runnable = 0;
  std::uint64_t bytesTotal = 0;
  for (const Job& job : plan.jobs) {
    const bool skip = job.state == JobState::kSkipped;
    if (job.state != JobState::kPending && !(skip && request.quiet)) Say(kCommand, JobLine(job));
    if (job.state != JobState::kPending) continue;
    ++runnable;
    bytesTotal += job.bytes;
  }
  const Verbosity verbosity = request.quiet                   ? Verbosity::kQuiet
                              : request.verbose               ? Verbosity::kLines
                              : IsInteractiveTerminal(stderr) ? Verbosity::kBar
                                                              : Verbosity::kLines;
  return ProgressDisplay(verbosity, runnable, bytesTotal);
}

int ExitStatus(const Plan& plan, bool reported) {
  int status = reported ? 0 : 1;
  for (const Job& job : plan.jobs)
    if (job.state != JobState::kConverted && job.state != JobState::kSkipped) status = 1;
  return status;
}

// The report and the review page against every input and output of the
// plan; the usage error's status, or 0.
int CheckSideFiles(const ParsedArgs& parsed, const Plan& plan) {
  std::vector<SideFile> sides;
  if (const auto report = parsed.Value("report")) sides.push_back({"--report", *report});
  if (const auto page = parsed.Value("review")) sides.push_back({"--review", *page});
  if (const auto set = parsed.Value("set-file")) sides.push_back({"--set-file", *set});
  std::vector<std::string> inputs, outputs;
  for (const Job& job : plan.jobs) {
    inputs.push_back(job.input);
    outputs.push_back(job.output);
    // A stream's output is named once read: both names it may get.
    if (job.output.empty()) {
      outputs.push_back(job.outputIfWav);
      outputs.push_back(job.outputIfContainer);
    }
  }
  const std::optional<std::string> clash = FindClash(sides, outputs, inputs);
  return clash ? UsageError(kCommand, *clash) : 0;
}

bool AnyPending(const Plan& plan) {
  return std::any_of(plan.jobs.begin(), plan.jobs.end(),
                     [](const Job& job) { return job.state == JobState::kPending; });
}

}  // namespace

int RunConvert(const ParsedArgs& parsed) {
  ConvertRequest request;
  int status = 0;
  if (!ReadRequest(parsed, request, status)) return status;

  const Direction to = request.prep.to;
  request.plan.take = [to](const std::string& path) { return TakenBy(to, path); };
  Plan plan = PlanJobs(parsed.operands, request.plan);
  if ((status = CheckSideFiles(parsed, plan)) != 0) return status;
  if (request.dryRun) return PrintPlan(plan);
  // A run that converts nothing creates nothing, its output folder included.
  if (request.plan.outputDir && AnyPending(plan) && !MakeOutputDir(*request.plan.outputDir))
    return 1;
  PreparedBatch prep(request.prep);
  prep.Route(plan.jobs);
  // A prepared set remembers how it was made; a plain conversion only when
  // asked, since its outputs follow from the inputs and the mode alone.
  std::optional<std::string> setFile = parsed.Value("set-file");
  if (!setFile && request.plan.outputDir && prep.AnyPrepared())
    setFile = (tool::PathOf(*request.plan.outputDir) / kSetFileName).string();
  if (setFile) prep.RecordSteps();
  prep.Measure(plan.jobs, request.run.jobs);
  request.run.prep = &prep;

  ProgressDisplay display = AnnounceAndDisplay(plan, request);
  const bool interrupted = RunJobs(plan, request.run, display, request.quiet);
  PrintSummary(plan.jobs, display.Elapsed(), interrupted, request.quiet);
  const bool reported = prep.Report(plan.jobs, request.quiet);
  if (interrupted) return kExitInterrupted;
  status = ExitStatus(plan, reported);
  if (setFile && !prep.WriteSet(plan.jobs, *setFile, request.run.jobs)) status = 1;
  if (const auto page = parsed.Value("review"))
    status = std::max(status, WriteConvertReview(*page, plan, request.run.jobs));
  // The batch still counts the ending signals: one that came while the
  // files beside it were written is told as the batch tells its own.
  if (tool::EndingSignalCount() > 0) return kExitInterrupted;
  return status;
}

}  // namespace nuv::cli
