#pragma once
// nuvaudio convert: many files at once. Planning (plan.cpp) turns the
// operands into jobs, running (run.cpp) converts them on worker threads into
// safe temporaries, reporting (report.cpp) shows progress and the summary.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "args.h"
#include "files.h"

namespace nuv::cli {

// The container extension this tool writes and recognises.
inline constexpr const char* kContainerExtension = ".adp";
inline constexpr const char* kWavExtension = ".wav";

enum class JobState { kPending, kRunning, kConverted, kFailed, kRefused, kSkipped, kStopped };

struct Job {
  std::string input;
  std::string output;        // "-" for standard output
  std::string outputRoot;    // the folder held open while the batch runs
  std::string outputSubdir;  // below outputRoot, "" or "a/b"; created when missing
  std::uint64_t bytes = 0;   // input size, for progress
  JobState state = JobState::kPending;
  std::string message;       // the failure or the refusal, on one line
  std::string warning;       // e.g. a sample rate the container cannot hold
};

struct PlanOptions {
  std::optional<std::string> outputDir;
  bool recursive = false;
  bool noClobber = false;
  // Inputs to leave out altogether (neither converted nor counted as
  // inputs); empty takes every one.
  std::function<bool(const std::string& path)> take;
};

struct Plan {
  std::vector<Job> jobs;
  std::set<FileId> inputs;  // every input by identity: no output may replace one
};

// The output for `input`: `relative` (its path below its folder argument, or
// its file name) with the other kind's extension, in `outputDir` or beside
// the input. The kind comes from the first four bytes, as in the library.
std::string OutputPathFor(const std::string& input, bool isContainer,
                          const std::optional<std::string>& outputDir,
                          const std::string& relative = "");

// One job per input file, in order; folder arguments (with `recursive`)
// give their .wav and .adp files, sorted. A job whose output would
// overwrite any input, or whose output an earlier job already writes, is
// refused; with `noClobber` one whose output exists is skipped.
Plan PlanJobs(const std::vector<std::string>& operands, const PlanOptions& options);

int RunConvert(const ParsedArgs& args);

}  // namespace nuv::cli
