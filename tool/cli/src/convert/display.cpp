/*
 * Turns finished jobs into the text a batch prints on standard error. JobLine and JobWarning build
 * the wording, and both ProgressDisplay and PrintSummary draw on them, so a job reads the same
 * while the batch runs and at the end. ProgressDisplay keeps running totals: Finished adds a job
 * to them, and Redraw combines them with the bytes of jobs still running. The bar occupies one
 * unfinished terminal line, so other output has to clear it first, as Note does.
 */
#include "convert/display.h"

#include <cstdio>

#include "common/diagnostics.h"
#include "common/terminal.h"
#include "common/text.h"

namespace nuv::cli {
namespace {

constexpr const char* kCommand = "convert";

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string Shown(const std::string& path) { return EscapeName(InputName(path)); }

// Why a job was not converted, names escaped.
std::string WhyNot(const Job& job) {
  // kRefused leaves this switch for the one on the refusal below. JobLine handles kConverted
  // itself, so the default case is left with failures.
  switch (job.state) {
    case JobState::kPending: return "not started (interrupted)";
    case JobState::kStopped: return "stopped (interrupted); partial output removed";
    case JobState::kSkipped: return "skipped: " + EscapeName(job.output) + " exists (--no-clobber)";
    case JobState::kRefused: break;
    default: {
      // A failure of the tool's own, not the library's.
      if (Succeeded(job.result) && !job.why.empty()) return EscapeName(job.why);
      std::string line =
          OneLine(LibraryMessage(job.result, InputName(job.input), OutputName(job.output)));
      // A reason recorded with the job wins; FailureReason is asked only when there is none.
      std::string reason =
          job.why.empty() ? FailureReason(job.result, job.input, nullptr) : job.why;
      if (!reason.empty()) line += " (" + EscapeName(reason) + ")";
      return line;
    }
  }
  switch (job.refusal) {
    case Refusal::kIsFolder: return "refused: is a folder (use -r to convert the files in it)";
    case Refusal::kCannotReadFolder: return "refused: cannot read folder: " + EscapeName(job.why);
    case Refusal::kOutputIsInput:
      return "refused: the output " + EscapeName(job.output) + " is an input";
    case Refusal::kOutputTaken:
      // For this refusal `why` holds the other input's name, not a reason.
      return "refused: the output " + EscapeName(job.output) + " is already written from " +
             EscapeName(job.why);
    case Refusal::kNone: break;
  }
  return "refused";
}

}  // namespace

std::string JobLine(const Job& job) {
  if (job.state == JobState::kConverted)
    return Shown(job.input) + " -> " + EscapeName(OutputName(job.output));
  return Shown(job.input) + ": " + WhyNot(job);
}

std::string JobWarning(const Job& job) {
  if (job.state != JobState::kConverted) return "";
  const std::string rate = RateWarning(job.result);
  if (job.warning.empty()) return rate;
  // Both warnings share one line, the rate warning first, joined by "; ".
  return rate.empty() ? job.warning : rate + "; " + job.warning;
}

ProgressDisplay::ProgressDisplay(Verbosity verbosity, std::size_t total, std::uint64_t bytesTotal)
    : verbosity_(verbosity), start_(std::chrono::steady_clock::now()) {
  state_.total = total;
  state_.bytesTotal = bytesTotal;
}

void ProgressDisplay::Finished(const Job& job) {
  // The totals change before Note is called, because Note redraws the bar from them. The running
  // bytes are not reduced here, so a figure that still includes this job counts it twice until
  // SetRunningBytes is called again.
  ++state_.done;
  state_.bytesDone += job.bytes;
  // Skipped and refused jobs count as failed here too.
  if (job.state != JobState::kConverted) ++state_.failed;
  if (const std::string warning = JobWarning(job); !warning.empty())
    Note(Prefix(kCommand) + Shown(job.input) + ": warning: " + warning);
  if (verbosity_ == Verbosity::kLines) {
    // Pads the counter to the width of the total so the lines align: with 250 jobs the seventh
    // shows as "[  7/250]".
    const int digits = static_cast<int>(std::to_string(state_.total).size());
    std::fprintf(stderr, "[%*zu/%zu] %s\n", digits, state_.done, state_.total,
                 JobLine(job).c_str());
  } else if (verbosity_ == Verbosity::kQuiet && job.state != JobState::kConverted &&
             job.state != JobState::kSkipped) {
    Say(kCommand, JobLine(job));
  }
}

void ProgressDisplay::Note(const std::string& line) {
  Clear();
  std::fprintf(stderr, "%s\n", line.c_str());
  // Forced, since the bar was just cleared and the interval could otherwise leave it missing.
  Redraw(true);
}

void ProgressDisplay::Redraw(bool force) {
  if (verbosity_ != Verbosity::kBar) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  // Works on a copy, so running bytes never accumulate in the finished total.
  ProgressState shown = state_;
  // Capped at the total: 900 finished plus 200 running of 1000 shows 1000.
  shown.bytesDone = std::min(shown.bytesDone + runningBytes_, shown.bytesTotal);
  shown.elapsedSeconds = Elapsed();
  // Returns to the line's start and erases what a longer earlier bar left behind. No newline is
  // written, so the next draw lands on the same line.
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
  std::size_t converted = 0, warned = 0, skipped = 0, notStarted = 0;
  std::uint64_t bytes = 0;
  std::vector<const Job*> missing;
  for (const Job& job : jobs) {
    if (job.state == JobState::kConverted) {
      ++converted;
      // Falls back to the bytes the library read when the job carries no size.
      bytes += job.bytes > 0 ? job.bytes : job.result.bytes_read;
      warned += !JobWarning(job).empty();
    } else if (job.state == JobState::kSkipped) {
      ++skipped;
    } else {
      notStarted += job.state == JobState::kPending;
      missing.push_back(&job);
    }
  }
  // Files an interrupt kept from starting may be thousands: the first few
  // are named, the rest counted.
  const auto list = [&](const char* indent, bool failuresToo) {
    // Counts pending jobs only, as the && below stops before the increment for other states. With
    // 8 pending, 5 are named and the closing line says 3 more.
    std::size_t shownPending = 0;
    for (const Job* job : missing) {
      if (job->state == JobState::kPending && shownPending++ >= kNotStartedShown) continue;
      if (!failuresToo && job->state != JobState::kPending && job->state != JobState::kStopped)
        continue;
      std::fprintf(stderr, "%s%s\n", indent, JobLine(*job).c_str());
    }
    if (notStarted > kNotStartedShown)
      std::fprintf(stderr, "%sand %zu more not started (interrupted)\n", indent,
                   notStarted - kNotStartedShown);
  };
  if (quiet) {
    list(Prefix(kCommand).c_str(), false);
    return;
  }
  std::string line =
      Format("converted %zu of %zu file%s", converted, jobs.size(), jobs.size() == 1 ? "" : "s");
  if (warned > 0) line += Format(" (%zu with a warning)", warned);
  line += Format(", %s in %.2f s", FormatBytes(bytes).c_str(), seconds);
  // Zero seconds would divide by zero, so the rate is left out.
  if (seconds > 0 && bytes > 0)
    line += " (" + FormatBytes(static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds)) +
            "/s)";
  // Skipped jobs are not in `missing`, so this count is their only mention in the summary.
  if (skipped > 0) line += Format("; %zu skipped (output exists)", skipped);
  if (interrupted) line += "; interrupted";
  Say(kCommand, line);
  if (missing.empty()) return;

  Say(kCommand,
      Format("%zu file%s not converted:", missing.size(), missing.size() == 1 ? "" : "s"));
  list("  ", true);
}

}  // namespace nuv::cli
