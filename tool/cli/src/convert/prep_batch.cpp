/*
 * Keeps one entry per job, at the same index as the plan's jobs, and carries it from route to
 * report. Route has to come first, since it sizes the entries that the other methods index.
 * Measure is an optional pass that shapes inputs ahead to find one gain; Run then uses that gain,
 * or shapes the input itself, and leaves a file report in the entry. WriteSet and Report read
 * those reports back after the run, together with each job's final state. The settings and the
 * gain are only read by Run, which changes no entry but its own.
 */
#include "convert/prep_batch.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/diagnostics.h"
#include "common/text.h"
#include "convert/display.h"
#include "nuv/set/sha256.h"
#include "nuv/tool/file_access.h"
#include "nuv/tool/publish.h"
#include "prepare/warnings.h"
#include "sets/set_file.h"

namespace nuv::cli {
namespace {

// Puts the separator before every text but the first, so "a" and "b" give "a; b" and an empty list
// gives an empty string.
std::string Joined(const std::vector<FileWarning>& warnings) {
  std::string line;
  for (const FileWarning& w : warnings) line += (line.empty() ? "" : "; ") + w.text;
  return line;
}

}  // namespace

void PreparedBatch::Route(const std::vector<Job>& jobs) {
  // Jobs that are not pending get a default entry too, which keeps entries and jobs aligned by
  // index.
  entries_.resize(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i)
    if (jobs[i].state == JobState::kPending)
      entries_[i].route = ChooseRoute(jobs[i].input, settings_);
}

namespace {

// Runs work(i) for every i below `count`, on up to `threads` threads.
template <class Work>
void InParallel(std::size_t count, unsigned threads, const Work& work) {
  // The shared counter hands each index to exactly one thread, so a slow item holds up only the
  // thread that took it.
  std::atomic<std::size_t> next = 0;
  const auto run = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  std::vector<std::thread> workers;
  // Counting starts at 1 because the calling thread works as well: 8 threads for 3 items start two
  // more. With `threads` at 0 or 1 the caller does everything alone.
  for (unsigned t = 1; t < std::min<std::size_t>(threads, count); ++t) workers.emplace_back(run);
  run();
  // The threads hold references to the counter and to `work`, so they must end before this
  // returns.
  for (std::thread& worker : workers) worker.join();
}

}  // namespace

void PreparedBatch::Measure(std::vector<Job>& jobs, unsigned threads) {
  // Without a set level nothing is shaped here, and Run shapes each input when its turn comes.
  if (!settings_.options.levelOverSet) return;
  std::vector<std::size_t> prepared;
  for (std::size_t i = 0; i < jobs.size(); ++i)
    if (jobs[i].state == JobState::kPending && Prepares(i)) prepared.push_back(i);
  // Each call touches only the entry and job of its own slot, so no lock is needed.
  InParallel(prepared.size(), threads, [&](std::size_t slot) {
    Entry& entry = entries_[prepared[slot]];
    entry.shaped = ShapeInput(jobs[prepared[slot]].input, settings_, recording_);
    entry.measured = true;
  });

  // These pointers lead into `entries_`, which must not be resized until the gain is planned. An
  // input that failed to shape is left out and has no say in the gain.
  std::vector<const ShapedInput*> set;
  for (const std::size_t i : prepared) {
    Entry& entry = entries_[i];
    if (entry.shaped.shaped) {
      set.push_back(&entry.shaped);
    } else {
      // RunJobs picks up pending jobs only, so a job marked failed here is never started.
      jobs[i].state = JobState::kFailed;
      jobs[i].why = entry.shaped.report.error;
    }
  }
  setPlan_ = PlanGain(set, settings_);
}

bool PreparedBatch::Run(std::size_t index, const Job& job, int outputFd, std::string& message,
                        std::string& warning) {
  Entry& entry = entries_[index];
  if (!Prepares(index)) {
    // The strict check comes before any sample is written; a message from it ends the job with the
    // output untouched.
    message = CoreCheck(index, job, warning);
    if (!message.empty()) return false;
    FileReport& r = entry.report;
    const bool ok = WriteAsEncoderGets(job.input, settings_, outputFd, r);
    if (!ok) message = r.error;
    r.output = job.output;
    return ok;
  }
  // An input shaped by Measure is used as it is, not read a second time.
  if (!entry.measured) entry.shaped = ShapeInput(job.input, settings_, recording_);
  FileReport& r = entry.shaped.report;
  // An input whose shaping failed never reaches FinishInput; its own error becomes the message.
  const bool ok = r.ok && FinishInput(entry.shaped, setPlan_, settings_, outputFd, {});
  warning = Joined(r.warnings);
  if (!ok) message = r.error;
  r.output = job.output;
  // `r` refers into `entry.shaped`, so the report is copied out before the next line resets it.
  // That reset keeps shaped inputs from piling up over a long batch.
  entry.report = r;
  entry.shaped = {};
  return ok;
}

std::string PreparedBatch::CoreCheck(std::size_t index, const Job& job, std::string& warning) {
  Entry& entry = entries_[index];
  if (!entry.route.known) {
    // An input of unknown route matters only when preparation was asked for; otherwise there is
    // neither a warning nor a failure.
    if (!AsksForPreparation(settings_)) return {};
    const std::vector<FileWarning> stream = {StreamNotPreparedWarning()};
    warning = stream.front().text;
    return StrictFailure(stream, settings_);
  }
  // The rate's warning comes with the library's result; the payload's is
  // the tool's own.
  std::vector<FileWarning> warnings = CoreWarnings(job.input, entry.route.probe);
  // The rate warning is left out of the text only: the full list still goes to StrictFailure
  // below.
  for (const FileWarning& w : warnings)
    if (w.code != "rate-modulo") warning += (warning.empty() ? "" : "; ") + w.text;
  return StrictFailure(warnings, settings_);
}

bool PreparedBatch::AnyPrepared() const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (Prepares(i)) return true;
  return false;
}

// Has to be called before Measure and Run, because both hand these settings to ShapeInput as they
// stand at that moment.
void PreparedBatch::RecordSteps() {
  recording_ = true;
  settings_.recordSteps = true;
  settings_.options.measureFidelity = true;
}

bool PreparedBatch::WriteSet(const std::vector<Job>& jobs, const std::string& path,
                             unsigned threads) const {
  namespace fs = std::filesystem;
  std::string folder = tool::PathOf(path).parent_path().string();
  // A bare file name has no parent path, so "x.json" is taken to lie in the current folder.
  if (folder.empty()) folder = ".";
  // A prepared master was hashed as it was read; the others (and one the
  // reader could not hand over whole) are read again here, on every thread
  // the batch had.
  std::vector<std::string> hashes(jobs.size());
  InParallel(jobs.size(), threads, [&](std::size_t i) {
    if (jobs[i].state != JobState::kConverted || IsStdio(jobs[i].output)) return;
    const std::optional<PrepSteps>& steps = entries_[i].report.steps;
    // A file that cannot be hashed gets an empty string, and its record is still written.
    hashes[i] = Prepares(i) && steps && !steps->masterSha256.empty()
                    ? steps->masterSha256
                    : set::FileSha256(jobs[i].input).value_or("");
  });
  std::vector<Json> records;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Job& job = jobs[i];
    if (job.state != JobState::kConverted || IsStdio(job.output)) continue;
    const Entry& entry = entries_[i];
    FileReport r;
    if (Writes(i)) {
      r = entry.report;
    } else if (entry.route.known && !entry.route.container) {
      r = ReportCoreConversion(job.input, job.output, entry.route.probe, job.result,
                               settings_.options.decisionDelay, {});
      r.output = job.output;
    } else {
      continue;  // a decoding: no prompt of a set
    }
    PromptRecordInput in;
    fs::path rel = tool::PathOf(PathInSet(job.output, folder));
    // Drops the extension but keeps the subfolder, with forward slashes: "a/b.adp" becomes "a/b".
    in.name = (rel.parent_path() / rel.stem()).generic_string();
    in.report = &r;
    in.options = &settings_.options;
    in.masterSha256 = hashes[i];
    in.coding = &settings_.coding;
    records.push_back(PromptRecord(in, folder));
  }
  const std::string text = SetText(SetDocument("convert", std::move(records)));
  int error = 0;
  if (tool::PublishFile(path, text, error)) return true;
  Say("convert", WithReason("cannot write the set file " + EscapeName(path), error));
  return false;
}

bool PreparedBatch::Report(const std::vector<Job>& jobs, bool quiet) const {
  // Past this point the report path is known to be set, which the dereference below relies on.
  if (!reporting()) return true;
  std::vector<FileReport> files;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Job& job = jobs[i];
    if (job.state == JobState::kSkipped) continue;
    const Entry& entry = entries_[i];
    // An empty input name marks a report that Run never filled, such as that of a job that failed
    // in Measure.
    if (Writes(i) && !entry.report.input.empty()) {
      FileReport r = entry.report;
      // Run can succeed and the job still fail afterwards, for instance when its output cannot be
      // published. The job's state then overrides the report.
      if (job.state != JobState::kConverted && r.ok) {
        r.ok = false;
        r.error = JobLine(job);
      }
      files.push_back(std::move(r));
      continue;
    }
    if (job.state == JobState::kConverted && entry.route.known) {
      // A core conversion: its figures come from its files.
      FileReport r = ReportCoreConversion(job.input, job.output, entry.route.probe, job.result,
                                          settings_.options.decisionDelay, {});
      r.output = job.output;
      files.push_back(std::move(r));
      continue;
    }
    // Refused, failed before it ran, or not started.
    FileReport r;
    r.input = job.input;
    r.output = job.output;
    r.ok = false;
    r.error = JobLine(job);
    files.push_back(std::move(r));
  }
  if (!quiet) std::fputs(ReportText(files).c_str(), stderr);
  // File names need not be valid UTF-8, and dump throws on bad bytes by default; the replace
  // handler substitutes them instead.
  const std::string text =
      ReportJson(files).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  int error = 0;
  if (!tool::PublishFile(*settings_.reportPath, text + '\n', error)) {
    Say("convert",
        WithReason("cannot write the report " + EscapeName(*settings_.reportPath), error));
    return false;
  }
  return true;
}

}  // namespace nuv::cli
