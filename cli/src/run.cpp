#include "run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "conversion.h"
#include "explain.h"
#include "nuv/library/messages.h"
#include "terminal.h"
#include "text.h"

namespace nuv::cli {
namespace fs = std::filesystem;

namespace {

constexpr auto kWakeInterval = std::chrono::milliseconds(100);

// A temporary output: unnamed (O_TMPFILE) where the file system allows,
// otherwise created exclusively under a random name that a planted symlink
// cannot take over.
struct Temp {
  UniqueFd fd;
  std::string name;  // empty while the file has no name
};

bool CreateTemp(int dir, const std::string& finalName, Temp& temp, std::string& error) {
  temp.fd.reset(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (temp.fd.valid()) return true;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = "." + finalName + "." + RandomSuffix() + ".part";
    temp.fd.reset(::openat(dir, name.c_str(),
                           O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0666));
    if (temp.fd.valid()) {
      temp.name = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  error = std::strerror(errno);
  return false;
}

// Gives an unnamed temporary a random name in `dir`.
bool NameTemp(int dir, const std::string& finalName, Temp& temp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = "." + finalName + "." + RandomSuffix() + ".part";
    if (::linkat(AT_FDCWD, FdPath(temp.fd.get()).c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp.name = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Opens `subdir` below `root` one component at a time, never through a
// symlink, creating what is missing when `create`.
UniqueFd OpenBelow(int root, const std::string& subdir, bool create) {
  UniqueFd current(::dup(root));
  for (const fs::path& part : fs::path(subdir)) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    int next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return UniqueFd();
      next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) return UniqueFd();
    current.reset(next);
  }
  return current;
}

// What the workers and the main thread share while the batch runs.
struct Batch {
  Batch(Plan& p, const RunSettings& s) : plan(p), settings(s) {}
  Plan& plan;
  const RunSettings& settings;
  std::map<std::string, UniqueFd> roots;  // output folders, open for the whole batch
  std::vector<std::size_t> runnable;      // indices into plan.jobs, in order
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopStarting{false};

  std::mutex mutex;  // guards the fields below, every Job's state and every named temporary
  std::condition_variable changed;
  std::deque<std::size_t> finished;  // jobs done since the main thread last looked
  std::vector<std::uint64_t> bytesRead;  // per job, while it runs
  std::map<std::size_t, std::pair<int, std::string>> namedTemps;  // job -> (folder, name)
  std::size_t activeWorkers = 0;
  bool aborting = false;
};

// Puts the finished temporary in place as `name`, called with the batch
// locked so that a second Ctrl-C never falls between naming and renaming.
// The check that the name does not hold an input is made here, at the last
// moment, on the folder that was opened when the batch began.
// `error` is set for kFailed only.
enum class Published { kDone, kSkipped, kIsInput, kFailed };

Published Publish(Batch& batch, int dir, Temp& temp, const std::string& name,
                  std::string& error) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, 0) == 0 && batch.plan.inputs.count(IdOf(st)))
    return Published::kIsInput;
  if (temp.name.empty() && !NameTemp(dir, name, temp)) {
    error = std::strerror(errno);
    return Published::kFailed;
  }
  int rc = 0;
  bool skipped = false;
  if (batch.settings.noClobber) {
    rc = ::linkat(dir, temp.name.c_str(), dir, name.c_str(), 0);
    skipped = rc != 0 && errno == EEXIST;
    ::unlinkat(dir, temp.name.c_str(), 0);
  } else {
    rc = ::renameat(dir, temp.name.c_str(), dir, name.c_str());
    if (rc != 0) ::unlinkat(dir, temp.name.c_str(), 0);
  }
  if (rc != 0 && !skipped) error = std::strerror(errno);
  temp.name.clear();
  if (skipped) return Published::kSkipped;
  return rc == 0 ? Published::kDone : Published::kFailed;
}

// The library's message says only that the header failed; say which test.
std::string Annotated(const ConversionOutcome& outcome, const std::string& input) {
  if (!outcome.invalidFormat()) return outcome.message;
  return outcome.message + " (" + ExplainRejection(outcome.detection, input).reason + ")";
}

void Finish(Batch& batch, std::size_t index) {
  batch.finished.push_back(index);
  batch.changed.notify_one();
}

// Standard output gets one finished file at a time.
std::mutex gStdoutMutex;

void RunToStdout(Batch& batch, std::size_t index, const OpenedInput& input) {
  Job& job = batch.plan.jobs[index];
  UniqueFd scratch = CreateScratchFile();
  std::string error;
  ConversionOutcome outcome;
  if (!scratch.valid()) {
    outcome.message = kMsgCannotCreateOutput + "(standard output): " + std::strerror(errno);
  } else {
    outcome = ConvertOpened(input.fd.get(), FdPath(scratch.get()), job.input, "-");
    if (outcome.ok) {
      std::lock_guard out(gStdoutMutex);
      std::fflush(stdout);
      if (!CopyAll(scratch.get(), STDOUT_FILENO, error)) {
        outcome.ok = false;
        outcome.message = "cannot write standard output: " + error;
      }
    }
  }
  std::lock_guard lock(batch.mutex);
  if (batch.aborting) return;
  // Known only once standard input has been read.
  job.bytes = input.streamed ? outcome.payloadBytesIn : input.size;
  job.warning = RateWarning(outcome.detection);
  job.state = outcome.ok ? JobState::kConverted : JobState::kFailed;
  job.message = OneLine(Annotated(outcome, job.input));
  Finish(batch, index);
}

void RunJob(Batch& batch, std::size_t index) {
  Job& job = batch.plan.jobs[index];
  const auto fail = [&](const std::string& message) {
    std::lock_guard lock(batch.mutex);
    if (batch.aborting) return;
    job.state = JobState::kFailed;
    job.message = OneLine(message);
    Finish(batch, index);
  };

  OpenedInput input;
  std::string error;
  if (!OpenInput(job.input, input, error))
    return fail(kMsgCannotOpenInput + EscapeName(job.input) + " (" + error + ")");
  if (IsStdio(job.output)) return RunToStdout(batch, index, input);

  const std::string shownOutput = EscapeName(job.output);
  const auto root = batch.roots.find(job.outputRoot);
  UniqueFd dir;
  if (root != batch.roots.end() && root->second.valid())
    dir = OpenBelow(root->second.get(), job.outputSubdir, batch.settings.createFolders);
  if (!dir.valid())
    return fail(kMsgCannotCreateOutput + shownOutput + " (" + std::strerror(errno) + ")");
  const std::string name = fs::path(job.output).filename().string();

  Temp temp;
  {
    std::lock_guard lock(batch.mutex);
    if (batch.aborting) return;
    if (!CreateTemp(dir.get(), name, temp, error)) {
      job.state = JobState::kFailed;
      job.message = OneLine(kMsgCannotCreateOutput + shownOutput + " (" + error + ")");
      Finish(batch, index);
      return;
    }
    if (!temp.name.empty()) batch.namedTemps[index] = {dir.get(), temp.name};
  }

  PreparedBatch* prep = batch.settings.prep;
  ConversionOutcome outcome;
  std::string prepWarning;
  if (prep && prep->Prepares(index)) {
    outcome.ok = prep->Run(index, job, temp.fd.get(), outcome.message, prepWarning);
  } else if (std::string strict = prep ? prep->CoreCheck(index, job, prepWarning) : "";
             !strict.empty()) {
    outcome.message = std::move(strict);
  } else {
    outcome = ConvertOpened(input.fd.get(), FdPath(temp.fd.get()), job.input, job.output,
                            [&](std::uint64_t bytes) {
                              std::lock_guard lock(batch.mutex);
                              batch.bytesRead[index] = bytes;
                            });
  }

  std::unique_lock lock(batch.mutex);
  if (batch.aborting) return;  // the main thread has removed the temporary
  batch.namedTemps.erase(index);
  // The size of a FIFO or a stream is known only now.
  if (input.copied) job.bytes = input.size;
  if (input.streamed) job.bytes = outcome.payloadBytesIn;
  std::string message = Annotated(outcome, job.input);
  const Published published =
      outcome.ok ? Publish(batch, dir.get(), temp, name, error) : Published::kFailed;
  if (published == Published::kIsInput)
    message = "refused: the output " + shownOutput + " is an input";
  else if (outcome.ok && published == Published::kFailed)
    message = kMsgCannotCreateOutput + shownOutput + " (" + error + ")";
  const bool skipped = published == Published::kSkipped;
  if (!temp.name.empty()) ::unlinkat(dir.get(), temp.name.c_str(), 0);
  job.warning = RateWarning(outcome.detection);
  if (!prepWarning.empty()) job.warning = prepWarning;
  if (skipped) {
    job.state = JobState::kSkipped;
    job.message = "skipped: " + shownOutput + " exists (--no-clobber)";
  } else if (message.empty()) {
    job.state = JobState::kConverted;
  } else {
    job.state = JobState::kFailed;
    job.message = OneLine(message);
  }
  if (prep) {
    // The report may decode the output again: not while the batch waits.
    const Job finished = job;
    lock.unlock();
    prep->Finished(index, finished, finished.output);
    lock.lock();
    if (batch.aborting) return;
  }
  Finish(batch, index);
}

void Worker(Batch& batch) {
  LeaveInterruptsToOtherThreads();
  for (;;) {
    if (batch.stopStarting.load()) break;
    const std::size_t slot = batch.next.fetch_add(1);
    if (slot >= batch.runnable.size()) break;
    const std::size_t index = batch.runnable[slot];
    {
      std::lock_guard lock(batch.mutex);
      if (batch.aborting) break;
      batch.plan.jobs[index].state = JobState::kRunning;
    }
    RunJob(batch, index);
  }
  std::lock_guard lock(batch.mutex);
  --batch.activeWorkers;
  batch.changed.notify_one();
}

// Second Ctrl-C: running conversions cannot be cut short from outside, so
// their named temporaries are removed (unnamed ones go with the process) and
// the process ends under them. The lock keeps every worker out of the steps
// that create or name a temporary.
[[noreturn]] void Abort(Batch& batch, ProgressDisplay& display, bool quiet) {
  std::unique_lock lock(batch.mutex);
  batch.aborting = true;
  for (const auto& [index, temp] : batch.namedTemps) ::unlinkat(temp.first, temp.second.c_str(), 0);
  for (Job& job : batch.plan.jobs)
    if (job.state == JobState::kRunning) job.state = JobState::kStopped;
  display.Clear();
  PrintSummary(batch.plan.jobs, display.Elapsed(), true, quiet);
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(kExitInterrupted);
}

// Every output folder stays open for the whole batch; files named one by
// one from many folders need more descriptors than the usual soft limit.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

bool RunJobs(Plan& plan, const RunSettings& settings, ProgressDisplay& display, bool quiet) {
  RaiseDescriptorLimit();
  Batch batch(plan, settings);
  batch.bytesRead.assign(plan.jobs.size(), 0);
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    Job& job = plan.jobs[i];
    if (job.state != JobState::kPending) continue;
    batch.runnable.push_back(i);
    if (job.outputRoot.empty() || batch.roots.count(job.outputRoot)) continue;
    batch.roots.emplace(job.outputRoot, UniqueFd(::open(job.outputRoot.c_str(),
                                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  }

  CatchInterrupts();
  const std::size_t threadCount = std::min<std::size_t>(settings.jobs, batch.runnable.size());
  batch.activeWorkers = threadCount;
  std::vector<std::thread> workers;
  workers.reserve(threadCount);
  for (std::size_t i = 0; i < threadCount; ++i) workers.emplace_back(Worker, std::ref(batch));

  bool announced = false;
  std::unique_lock lock(batch.mutex);
  display.Redraw(true);
  while (threadCount > 0) {
    batch.changed.wait_for(lock, kWakeInterval);
    while (!batch.finished.empty()) {
      const std::size_t index = batch.finished.front();
      batch.finished.pop_front();
      batch.bytesRead[index] = 0;
      display.Finished(plan.jobs[index]);
    }
    const int interrupts = InterruptCount();
    if (interrupts >= 2) {
      lock.unlock();
      Abort(batch, display, quiet);
    }
    if (interrupts == 1 && !announced) {
      announced = true;
      batch.stopStarting = true;
      std::size_t running = 0;
      for (const Job& job : plan.jobs) running += job.state == JobState::kRunning;
      display.Note(Format("nuvaudio convert: interrupted; finishing %zu running conversion%s "
                          "(Ctrl-C again stops them now)",
                          running, running == 1 ? "" : "s"));
    }
    if (batch.activeWorkers == 0) break;
    std::uint64_t running = 0;
    for (const std::uint64_t bytes : batch.bytesRead) running += bytes;
    display.SetRunningBytes(running);
    display.Redraw();
  }
  lock.unlock();
  for (std::thread& worker : workers) worker.join();
  display.SetRunningBytes(0);
  display.Redraw(true);
  display.Clear();
  return InterruptCount() > 0;
}

}  // namespace nuv::cli
