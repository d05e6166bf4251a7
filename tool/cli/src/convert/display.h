#pragma once
// What a batch shows on standard error: the progress bar or a line per
// file while it runs, warnings as they come, and the summary at the end.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/plan.h"
#include "convert/progress.h"

namespace nuv::cli {

enum class Verbosity { kQuiet, kLines, kBar };

// "INPUT -> OUTPUT" for a converted job, "INPUT: why" for any other, on
// one line with names escaped: the one text every report of a job uses.
std::string JobLine(const Job& job);

// The warning a converted job has, or empty.
std::string JobWarning(const Job& job);

class ProgressDisplay {
 public:
  ProgressDisplay(Verbosity verbosity, std::size_t total, std::uint64_t bytesTotal);

  // A finished job: its line (kLines), or its failure (kQuiet); its warning.
  void Finished(const Job& job);
  // Bytes read so far by the running jobs, added to those of finished ones.
  void SetRunningBytes(std::uint64_t bytes) { runningBytes_ = bytes; }
  // A line of its own, the bar cleared first and drawn again after.
  void Note(const std::string& line);
  // Draws the bar at most every kRedrawInterval unless `force`d.
  void Redraw(bool force = false);
  // Clears the bar so that ordinary lines can follow.
  void Clear();
  double Elapsed() const;

 private:
  Verbosity verbosity_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_{};
  ProgressState state_;
  std::uint64_t runningBytes_ = 0;
};

// How many of the files an interrupt kept from starting are named; the
// rest are counted.
inline constexpr std::size_t kNotStartedShown = 5;

// The summary line and every file not converted, with its reason. Quiet
// batches list only what never ran (failures were shown as they came).
void PrintSummary(const std::vector<Job>& jobs, double seconds, bool interrupted, bool quiet);

}  // namespace nuv::cli
