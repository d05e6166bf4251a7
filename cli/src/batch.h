#pragma once
// nuvaudio convert: many files at once, each through ConvertFile on a
// worker thread, with progress, a summary and Ctrl-C handling.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuv::cli {

// The container extension this tool writes and recognises.
inline constexpr const char* kContainerExtension = ".adp";
inline constexpr const char* kWavExtension = ".wav";

enum class JobState { kPending, kRunning, kConverted, kFailed, kRefused, kStopped };

struct Job {
  std::string input;
  std::string output;
  std::string temp;          // where ConvertFile writes before the rename
  std::uint64_t bytes = 0;   // input size, for progress
  JobState state = JobState::kPending;
  std::string message;       // the failure, on one line
};

// The output for `input`: its name with the other kind's extension, beside
// it or in `outputDir`. The kind comes from the first four bytes, as in the
// library; a file that cannot be read is named as a WAV input would be.
std::string OutputPathFor(const std::string& input, bool isContainer,
                          const std::optional<std::string>& outputDir);

// One job per input, in order. A job whose output would overwrite any input,
// or whose output an earlier job already writes, is refused here.
std::vector<Job> PlanJobs(const std::vector<std::string>& inputs,
                          const std::optional<std::string>& outputDir);

int RunConvert(const std::vector<std::string>& args);

}  // namespace nuv::cli
