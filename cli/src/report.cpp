/*
 * Shows the progress of a batch on standard error and prints its closing summary. RunJobs hands
 * each finished job to the display, which adds it to the totals and prints what the verbosity
 * calls for. In bar mode the progress is one terminal line rewritten in place, so a note erases it
 * first and draws it again afterwards. Nothing here takes a lock: RunJobs makes these calls from
 * its own thread.
 */
#include "report.h"

#include <cstdio>

#include "terminal.h"
#include "text.h"

namespace nuv::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// Pending and stopped jobs never reached the code that sets a message, so their reason is made
// from the state.
std::string WhyNotConverted(const Job& job) {
  if (job.state == JobState::kPending) return "not started (interrupted)";
  if (job.state == JobState::kStopped) return "stopped (interrupted); partial output removed";
  return job.message;
}

std::string Shown(const std::string& path) { return IsStdio(path) ? "(standard input)" : EscapeName(path); }

}  // namespace

ProgressDisplay::ProgressDisplay(Verbosity verbosity, std::size_t total, std::uint64_t bytesTotal)
    : verbosity_(verbosity), start_(std::chrono::steady_clock::now()) {
  state_.total = total;
  state_.bytesTotal = bytesTotal;
}

void ProgressDisplay::Finished(const Job& job) {
  ++state_.done;
  // RunJobs zeroes the job's running count before this call, so the next running sum no longer
  // includes these bytes.
  state_.bytesDone += job.bytes;
  if (job.state != JobState::kConverted) ++state_.failed;
  if (!job.warning.empty()) Note("nuvaudio convert: " + Shown(job.input) + ": warning: " + job.warning);
  // Bar mode prints no line for a failure here; the reason waits for PrintSummary.
  if (verbosity_ == Verbosity::kLines) {
    const std::string outcome = job.state == JobState::kConverted
                                    ? " -> " + (IsStdio(job.output) ? "(standard output)" : EscapeName(job.output))
                                    : ": " + job.message;
    std::fprintf(stderr, "%s\n",
                 FormatFileLine(state_.done, state_.total, IsStdio(job.input) ? "(standard input)" : job.input, outcome).c_str());
  } else if (verbosity_ == Verbosity::kQuiet && job.state != JobState::kConverted) {
    std::fprintf(stderr, "nuvaudio convert: %s: %s\n", Shown(job.input).c_str(), job.message.c_str());
  }
}

void ProgressDisplay::Note(const std::string& line) {
  Clear();
  std::fprintf(stderr, "%s\n", line.c_str());
  Redraw(true);
}

void ProgressDisplay::Redraw(bool force) {
  if (verbosity_ != Verbosity::kBar) return;
  const auto now = std::chrono::steady_clock::now();
  // RunJobs may wake for every finished job; this limits unforced redraws to about ten a second.
  if (!force && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  // Bytes of unfinished jobs go into a copy, since adding them to state_ would count them again at
  // each redraw.
  ProgressState shown = state_;
  shown.bytesDone += runningBytes_;
  shown.elapsedSeconds = Elapsed();
  // The escape sequence erases what a longer previous line left behind.
  std::fprintf(stderr, "\r%s\x1b[K", FormatProgressLine(shown, TerminalColumns()).c_str());
  std::fflush(stderr);
}

void ProgressDisplay::Clear() {
  if (verbosity_ == Verbosity::kBar) std::fputs("\r\x1b[K", stderr);
}

double ProgressDisplay::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void PrintSummary(const std::vector<Job>& jobs, double seconds, bool interrupted, bool quiet) {
  std::size_t converted = 0, skipped = 0;
  std::uint64_t bytes = 0;
  std::vector<const Job*> missing;
  for (const Job& job : jobs) {
    if (job.state == JobState::kConverted) {
      ++converted;
      bytes += job.bytes;
    } else if (job.state == JobState::kSkipped) {
      ++skipped;
    } else {
      missing.push_back(&job);
    }
  }
  if (quiet) {
    // Failures were shown as they came; only what never ran is left.
    for (const Job* job : missing)
      if (job->state == JobState::kPending || job->state == JobState::kStopped)
        std::fprintf(stderr, "nuvaudio convert: %s: %s\n", Shown(job->input).c_str(),
                     WhyNotConverted(*job).c_str());
    return;
  }
  // Two of three files converted, 3145728 bytes in 2 s, give "converted 2 of 3 files, 3.0 MiB in
  // 2.00 s (1.5 MiB/s)".
  std::string line = Format("nuvaudio convert: converted %zu of %zu file%s, %s in %.2f s",
                            converted, jobs.size(), jobs.size() == 1 ? "" : "s",
                            FormatBytes(bytes).c_str(), seconds);
  // Without elapsed time the division has no usable result, so the rate is left out.
  if (seconds > 0 && bytes > 0)
    line += " (" + FormatBytes(static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds)) + "/s)";
  if (skipped > 0) line += Format("; %zu skipped (output exists)", skipped);
  if (interrupted) line += "; interrupted";
  std::fprintf(stderr, "%s\n", line.c_str());
  if (missing.empty()) return;

  std::fprintf(stderr, "nuvaudio convert: %zu file%s not converted:\n", missing.size(),
               missing.size() == 1 ? "" : "s");
  for (const Job* job : missing)
    std::fprintf(stderr, "  %s: %s\n", Shown(job->input).c_str(), WhyNotConverted(*job).c_str());
}

}  // namespace nuv::cli
