#include "convert/run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "common/diagnostics.h"
#include "common/text.h"
#include "nuv/tool/file_access.h"
#include "nuv/tool/publish.h"
#include "nuv/tool/signals.h"

namespace nuv::cli {
namespace fs = std::filesystem;
using tool::CreateTemp;
using tool::DiscardTemp;
using tool::OpenBelow;
using tool::OpenFolder;
using tool::Publish;
using tool::Published;
using tool::Temp;

namespace {

constexpr auto kWakeInterval = std::chrono::milliseconds(100);

struct Root {
  UniqueFd fd;
  int error = 0;  // why it did not open
};

// What the workers and the main thread share while the batch runs.
struct Batch {
  Batch(Plan& p, const RunSettings& s) : plan(p), settings(s) {}
  Plan& plan;
  const RunSettings& settings;
  std::map<std::string, Root> roots;  // output folders, open for the whole batch
  std::vector<std::size_t> runnable;  // indices into plan.jobs, in order
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopStarting{false};

  std::mutex mutex;  // guards the fields below, every Job's state and every named temporary
  std::condition_variable changed;
  std::deque<std::size_t> finished;      // jobs done since the main thread last looked
  std::vector<std::uint64_t> bytesRead;  // per job, while it runs
  std::map<std::size_t, std::pair<int, std::string>> namedTemps;  // job -> (folder, name)
  std::size_t activeWorkers = 0;
  bool aborting = false;
};

// The one way a job ends: its state and result recorded under the lock and
// handed to the main thread, unless a second Ctrl-C is ending the process.
void Finish(Batch& batch, std::size_t index, JobState state, const nuv_result& result,
            Refusal refusal = Refusal::kNone, std::string why = {}) {
  std::lock_guard lock(batch.mutex);
  if (batch.aborting) return;
  Job& job = batch.plan.jobs[index];
  job.state = state;
  job.result = result;
  job.refusal = refusal;
  if (!why.empty()) job.why = std::move(why);
  batch.finished.push_back(index);
  batch.changed.notify_one();
}

void Fail(Batch& batch, std::size_t index, const nuv_result& result, std::string why = {}) {
  Finish(batch, index, JobState::kFailed, result, Refusal::kNone, std::move(why));
}

// Standard output gets one finished file at a time.
std::mutex gStdoutMutex;

void RunToStdout(Batch& batch, std::size_t index, OpenedInput& input) {
  if (StandardStreamClosed(STDOUT_FILENO))
    return Fail(batch, index, FailureResult(NUV_ERROR_CREATE_OUTPUT, NUV_DETAIL_NONE, EBADF),
                "standard output is closed");
  // "convert - < x.wav >> x.wav" would append to its own input.
  if (const auto out = tool::FactsOfFd(STDOUT_FILENO);
      out && out->kind == tool::FileKind::kRegular && out->id == input.id)
    return Fail(batch, index, FailureResult(NUV_ERROR_CREATE_OUTPUT, NUV_DETAIL_SAME_FILE));
  if (PreparedBatch* prep = batch.settings.prep) {
    std::string warning;
    const std::string failure = prep->CoreCheck(index, batch.plan.jobs[index], warning);
    {
      std::lock_guard lock(batch.mutex);
      batch.plan.jobs[index].warning = warning;
    }
    if (!failure.empty()) return Fail(batch, index, EmptyResult(), failure);
  }
  UniqueFd scratch = CreateScratchFile();
  if (!scratch.valid())
    return Fail(batch, index, FailureResult(NUV_ERROR_CREATE_OUTPUT, NUV_DETAIL_NONE, errno));
  nuv_result result = Convert(input, scratch.get(), batch.settings.conversion);
  if (Succeeded(result)) {
    std::lock_guard out(gStdoutMutex);
    std::fflush(stdout);
    std::string error;
    if (!CopyAll(scratch.get(), STDOUT_FILENO, error)) {
      const int written = errno;
      return Fail(batch, index,
                  FailureResult(NUV_ERROR_FILE_ACCESS, NUV_DETAIL_WRITE_ERROR, written));
    }
  }
  Finish(batch, index, Succeeded(result) ? JobState::kConverted : JobState::kFailed, result);
}

// A stream's output is named from its first bytes, read now that its
// writer is there; they stay in `input` for the conversion. False when the
// job ended here (refused, skipped, or its input failed).
bool NameFromContent(Batch& batch, std::size_t index, OpenedInput& input) {
  std::string tag, error;
  if (!PeekTag(input, tag, error)) {
    Fail(batch, index, FailureResult(NUV_ERROR_OPEN_INPUT), error);
    return false;
  }
  nuv_result probed = EmptyResult();
  nuv_probe_memory(tag.data(), tag.size(), &probed);
  std::unique_lock lock(batch.mutex);
  Job& job = batch.plan.jobs[index];
  ClaimOutput(batch.plan, index, probed.kind == NUV_KIND_CONTAINER, batch.settings.noClobber);
  if (job.state == JobState::kRunning) return true;
  const JobState state = job.state;
  const Refusal refusal = job.refusal;
  lock.unlock();
  Finish(batch, index, state, EmptyResult(), refusal);
  return false;
}

void RunJob(Batch& batch, std::size_t index) {
  Job& job = batch.plan.jobs[index];
  OpenedInput in;
  std::string error;
  if (!OpenInput(job.input, in, error))
    return Fail(batch, index, FailureResult(NUV_ERROR_OPEN_INPUT), error);
  // A stream is read as it comes: none of it is there to code as a whole.
  if (batch.settings.prep && batch.settings.prep->coded() && !batch.settings.prep->Writes(index))
    return Fail(batch, index, EmptyResult(),
                std::string("is read as it comes: it cannot be coded as ") +
                    batch.settings.prep->coded()->name + " (give the file by its name)");
  if (IsStdio(job.output)) return RunToStdout(batch, index, in);
  if (job.output.empty() && !NameFromContent(batch, index, in)) return;

  const auto root = batch.roots.find(job.outputRoot);
  int folderError = root != batch.roots.end() ? root->second.error : ENOENT;
  UniqueFd dir;
  if (root != batch.roots.end() && root->second.fd.valid())
    dir = OpenBelow(root->second.fd.get(), job.outputSubdir, batch.settings.createFolders,
                    folderError);
  if (!dir.valid())
    return Fail(batch, index, FailureResult(NUV_ERROR_CREATE_OUTPUT, NUV_DETAIL_NONE, folderError));
  const std::string name = tool::PathOf(job.output).filename().string();

  Temp temp;
  int tempError = 0;
  bool created = false;
  {
    std::lock_guard lock(batch.mutex);
    if (batch.aborting) return;
    created = CreateTemp(dir.get(), temp, tempError);
    if (created && !temp.name.empty()) batch.namedTemps[index] = {dir.get(), temp.name};
  }
  if (!created)
    return Fail(batch, index, FailureResult(NUV_ERROR_CREATE_OUTPUT, NUV_DETAIL_NONE, tempError));

  const std::uint64_t planned = job.bytes;
  PreparedBatch* prep = batch.settings.prep;
  nuv_result result = EmptyResult();
  // A prepared job, or a core job --strict fails beforehand, ends with its
  // own reason and the library's result left empty.
  std::string failure, warning;
  if (prep && prep->Writes(index)) {
    prep->Run(index, job, temp.fd.get(), failure, warning);
  } else if (failure = prep ? prep->CoreCheck(index, job, warning) : ""; failure.empty()) {
    result = Convert(in, temp.fd.get(), batch.settings.conversion, [&](std::uint64_t bytes) {
      std::lock_guard lock(batch.mutex);
      batch.bytesRead[index] = std::min(bytes, planned);
    });
  }

  std::unique_lock lock(batch.mutex);
  if (batch.aborting) return;  // the main thread has removed the temporary
  batch.namedTemps.erase(index);
  job.warning = warning;
  if (!Succeeded(result) || !failure.empty()) {
    DiscardTemp(dir.get(), temp);
    lock.unlock();
    return Fail(batch, index, result, failure);
  }
  // Published with the batch locked, so that a second Ctrl-C never falls
  // between naming and renaming.
  int publishError = 0;
  const Published published =
      Publish(dir.get(), temp, name, batch.settings.noClobber, batch.plan.inputs, publishError);
  lock.unlock();
  switch (published) {
    case Published::kDone: return Finish(batch, index, JobState::kConverted, result);
    case Published::kSkipped: return Finish(batch, index, JobState::kSkipped, result);
    case Published::kIsInput:
      return Finish(batch, index, JobState::kRefused, result, Refusal::kOutputIsInput);
    case Published::kFailed: break;
  }
  Fail(batch, index, FailureResult(NUV_ERROR_CREATE_OUTPUT, NUV_DETAIL_NONE, publishError));
}

void Worker(Batch& batch) {
  tool::LeaveEndingSignalsToOtherThreads();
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
  for (const auto& [index, temp] : batch.namedTemps) tool::RemoveTempName(temp.first, temp.second);
  for (Job& job : batch.plan.jobs)
    if (job.state == JobState::kRunning) job.state = JobState::kStopped;
  display.Clear();
  PrintSummary(batch.plan.jobs, display.Elapsed(), true, quiet);
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(kExitInterrupted);
}

}  // namespace

bool RunJobs(Plan& plan, const RunSettings& settings, ProgressDisplay& display, bool quiet) {
  // Every output folder stays open for the whole batch; files named one by
  // one from many folders need more descriptors than the usual soft limit.
  tool::RaiseDescriptorLimit();
  Batch batch(plan, settings);
  batch.bytesRead.assign(plan.jobs.size(), 0);
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    Job& job = plan.jobs[i];
    if (job.state != JobState::kPending) continue;
    batch.runnable.push_back(i);
    if (job.outputRoot.empty() || batch.roots.count(job.outputRoot)) continue;
    Root root;
    root.fd = OpenFolder(job.outputRoot, root.error);
    batch.roots.emplace(job.outputRoot, std::move(root));
  }

  tool::CountEndingSignals();
  const std::size_t threadCount = std::min<std::size_t>(settings.jobs, batch.runnable.size());
  batch.activeWorkers = threadCount;
  std::vector<std::thread> workers;
  workers.reserve(threadCount);
  for (std::size_t i = 0; i < threadCount; ++i) workers.emplace_back(Worker, std::ref(batch));

  const auto runningBytes = [&] {
    std::uint64_t sum = 0;
    for (const std::uint64_t bytes : batch.bytesRead) sum += bytes;
    return sum;
  };
  bool announced = false;
  std::unique_lock lock(batch.mutex);
  display.Redraw(true);
  while (threadCount > 0) {
    batch.changed.wait_for(lock, kWakeInterval);
    // A finished job's bytes move from the running count to the done count
    // before anything is drawn (a warning redraws the bar at once), so the
    // bar never counts them twice.
    while (!batch.finished.empty()) {
      const std::size_t index = batch.finished.front();
      batch.finished.pop_front();
      batch.bytesRead[index] = 0;
      display.SetRunningBytes(runningBytes());
      display.Finished(plan.jobs[index]);
    }
    const int interrupts = tool::EndingSignalCount();
    if (interrupts >= 2) {
      lock.unlock();
      Abort(batch, display, quiet);
    }
    if (interrupts == 1 && !announced) {
      announced = true;
      batch.stopStarting = true;
      std::size_t running = 0;
      for (const Job& job : plan.jobs) running += job.state == JobState::kRunning;
      display.Note(Prefix("convert") + Format("interrupted; finishing %zu running conversion%s "
                                              "(Ctrl-C again stops them now)",
                                              running, running == 1 ? "" : "s"));
    }
    if (batch.activeWorkers == 0) break;
    display.SetRunningBytes(runningBytes());
    display.Redraw();
  }
  lock.unlock();
  for (std::thread& worker : workers) worker.join();
  display.SetRunningBytes(0);
  display.Redraw(true);
  display.Clear();
  return tool::EndingSignalCount() > 0;
}

}  // namespace nuv::cli
