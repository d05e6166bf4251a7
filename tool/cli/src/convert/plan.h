#pragma once
// Planning a batch of convert: the operands turned into jobs, each with its
// output and the folder that output is written in, and the refusals that
// need no conversion. Running (run.h) converts them; the display
// (display.h) shows them. A job holds values only (its state, the
// library's result, why it was refused).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/files.h"
#include "conversion/conversion.h"

namespace nuv::cli {

// The container extension this tool writes and recognises.
inline constexpr const char* kContainerExtension = ".adp";
inline constexpr const char* kWavExtension = ".wav";

enum class JobState { kPending, kRunning, kConverted, kFailed, kRefused, kSkipped, kStopped };

// Why a job was refused without a conversion, or after one.
enum class Refusal {
  kNone,
  kIsFolder,          // a folder given without -r
  kCannotReadFolder,  // `why` has the system's reason
  kOutputIsInput,
  kOutputTaken,  // `why` has the input whose output it already is
};

struct Job {
  std::string input;
  std::string output;  // "-" for standard output; empty until named from the content
  std::string outputIfWav, outputIfContainer;  // the names it may get
  std::string outputRoot;                      // the folder held open while the batch runs
  std::string outputSubdir;  // below outputRoot, "" or "a/b"; created when missing
  std::uint64_t bytes = 0;   // input bytes from the plan, for progress; 0 for a stream
  bool replaces = false;     // the output existed when the batch was planned
  JobState state = JobState::kPending;
  Refusal refusal = Refusal::kNone;
  // The library's result, or the values of a failure the tool found itself
  // (an output it could not create, standard output it could not write).
  nuv_result result = EmptyResult();
  std::string why;      // what the result cannot say: the system's reason an input did not open
  std::string warning;  // the preparation's warnings, or a cut payload's, on one line
};

struct PlanOptions {
  std::optional<std::string> outputDir;
  bool recursive = false;
  bool noClobber = false;
  std::string encodedExtension = kContainerExtension;  // what an encoding's output is named
  // Inputs to leave out altogether (neither converted nor counted as
  // inputs); empty takes every one.
  std::function<bool(const std::string& path)> take;
};

struct Plan {
  std::vector<Job> jobs;
  std::set<FileId> inputs;                     // every input by identity: no output may replace one
  std::map<std::string, std::size_t> writers;  // output, spelling-independent -> job writing it
};

// The output for `input`: `relative` (its path below its folder argument, or
// its file name) with the other kind's extension, in `outputDir` or beside
// the input. The kind comes from the first four bytes, as in the library.
// `encoded` is the extension of an encoding's output (--to's format).
std::string OutputPathFor(const std::string& input, bool isContainer,
                          const std::optional<std::string>& outputDir,
                          const std::string& relative = "",
                          const std::string& encoded = kContainerExtension);

// One job per input file, in order; folder arguments (with `recursive`)
// give their .wav and .adp files, sorted. A regular file's output is named
// from the library's probe of its first bytes now; a stream's when its job
// starts (ClaimOutput), since reading it may wait for its writer.
Plan PlanJobs(const std::vector<std::string>& operands, const PlanOptions& options);

// Names job `index`'s output by the input's kind and claims it: refused
// when it would replace an input or another job already writes it,
// skipped with `noClobber` when it exists.
void ClaimOutput(Plan& plan, std::size_t index, bool isContainer, bool noClobber);

}  // namespace nuv::cli
