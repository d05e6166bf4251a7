#include "batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "args.h"
#include "help.h"
#include "nuv/entry/convert.h"
#include "nuv/entry/messages.h"
#include "progress.h"
#include "terminal.h"
#include "text.h"

namespace nuv::cli {
namespace fs = std::filesystem;

namespace {

constexpr OptionDef kConvertOptions[] = {
    {"help", 'h', false},
    {"jobs", 'j', true},
    {"output-dir", 'o', true},
};

constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it
constexpr unsigned kMaxJobs = 1024;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// Only regular files are peeked at: reading a pipe would consume the bytes
// the conversion needs.
bool LooksLikeContainer(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  std::ifstream input(path, std::ios::in | std::ios::binary);
  char tag[4] = {};
  input.read(tag, 4);
  return input.gcount() == 4 && std::equal(tag, tag + 4, "Audi");
}

// A spelling-independent name for a path that may not exist yet.
std::string PathKey(const fs::path& path) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(path, ec);
  if (ec) key = fs::absolute(path, ec).lexically_normal();
  return key.string();
}

// True when writing `output` would replace the content of an input. Hard
// links share content under other names, so an output with more than one
// link is compared by identity with every input.
bool OverwritesInput(const fs::path& output, const std::set<std::string>& inputKeys,
                     const std::vector<std::string>& inputs) {
  std::error_code ec;
  if (!fs::exists(output, ec)) return false;
  if (inputKeys.count(PathKey(output))) return true;
  if (fs::hard_link_count(output, ec) <= 1 || ec) return false;
  for (const std::string& input : inputs)
    if (fs::equivalent(output, input, ec) && !ec) return true;
  return false;
}

// What the workers and the main thread share while the batch runs.
struct Batch {
  std::vector<Job> jobs;
  std::vector<std::size_t> runnable;  // indices into jobs, in order
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopStarting{false};

  std::mutex mutex;  // guards the fields below and every Job's state
  std::condition_variable changed;
  std::deque<std::size_t> finished;  // jobs done since the main thread last looked
  std::size_t activeWorkers = 0;
  bool aborting = false;
};

void RunJob(Batch& batch, Job& job) {
  const ConversionResult result = Convert(job.input.c_str(), job.temp.c_str());
  // The temporary name is ours, not the user's: name the real output.
  std::string message = MessageFor(result, job.input, job.output);
  // The library's message says only that the header failed; say which test.
  if (result.status == ConversionStatus::kInvalidFormat)
    message += Format(" (%s)", DescribeFormatError(result.detection.reason).text);

  std::error_code ec;
  std::lock_guard lock(batch.mutex);
  if (batch.aborting) return;  // the main thread has taken over
  if (message.empty()) {
    fs::rename(job.temp, job.output, ec);
    if (ec) message = kMsgCannotCreateOutput + job.output;
  }
  if (message.empty()) {
    job.state = JobState::kConverted;
  } else {
    fs::remove(job.temp, ec);
    job.state = JobState::kFailed;
    job.message = OneLine(message);
  }
  batch.finished.push_back(static_cast<std::size_t>(&job - batch.jobs.data()));
  batch.changed.notify_one();
}

void Worker(Batch& batch) {
  LeaveInterruptsToOtherThreads();
  for (;;) {
    if (batch.stopStarting.load()) break;
    const std::size_t slot = batch.next.fetch_add(1);
    if (slot >= batch.runnable.size()) break;
    Job& job = batch.jobs[batch.runnable[slot]];
    {
      std::lock_guard lock(batch.mutex);
      if (batch.aborting) break;
      job.state = JobState::kRunning;
    }
    RunJob(batch, job);
  }
  std::lock_guard lock(batch.mutex);
  --batch.activeWorkers;
  batch.changed.notify_one();
}

// Prints the bar or the per-file lines on standard error as the batch runs.
class ProgressDisplay {
 public:
  ProgressDisplay(bool terminal, std::size_t total, std::uint64_t bytesTotal)
      : terminal_(terminal), start_(std::chrono::steady_clock::now()) {
    state_.total = total;
    state_.bytesTotal = bytesTotal;
  }

  void Finished(const Job& job) {
    ++state_.done;
    state_.bytesDone += job.bytes;
    if (job.state != JobState::kConverted) ++state_.failed;
    if (terminal_) return;
    const std::string outcome =
        job.state == JobState::kConverted ? " -> " + job.output : ": " + job.message;
    std::fprintf(stderr, "%s\n", FormatFileLine(state_.done, state_.total, job.input, outcome).c_str());
  }

  // Draws the bar at most every kRedrawInterval unless `force`d.
  void Redraw(bool force = false) {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    state_.elapsedSeconds = Elapsed();
    std::fprintf(stderr, "\r%s\x1b[K", FormatProgressLine(state_, TerminalColumns()).c_str());
    std::fflush(stderr);
  }

  // Clears the bar so that ordinary lines can follow.
  void Clear() {
    if (terminal_) std::fputs("\r\x1b[K", stderr);
  }

  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  bool terminal_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_{};
  ProgressState state_;
};

void PrintSummary(const std::vector<Job>& jobs, double seconds, bool interrupted) {
  std::size_t converted = 0;
  std::uint64_t bytes = 0;
  std::vector<const Job*> missing;
  for (const Job& job : jobs) {
    if (job.state == JobState::kConverted) {
      ++converted;
      bytes += job.bytes;
    } else {
      missing.push_back(&job);
    }
  }
  std::string line = Format("nuvaudio convert: converted %zu of %zu file%s, %s in %.2f s",
                            converted, jobs.size(), jobs.size() == 1 ? "" : "s",
                            FormatBytes(bytes).c_str(), seconds);
  if (seconds > 0 && bytes > 0)
    line += " (" + FormatBytes(static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds)) + "/s)";
  if (interrupted) line += "; interrupted";
  std::fprintf(stderr, "%s\n", line.c_str());
  if (missing.empty()) return;

  std::fprintf(stderr, "nuvaudio convert: %zu file%s not converted:\n", missing.size(),
               missing.size() == 1 ? "" : "s");
  for (const Job* job : missing) {
    std::string why = job->message;
    if (job->state == JobState::kPending) why = "not started (interrupted)";
    if (job->state == JobState::kStopped) why = "stopped (interrupted); partial output removed";
    std::fprintf(stderr, "  %s: %s\n", job->input.c_str(), why.c_str());
  }
}

// Second Ctrl-C: running conversions cannot be cut short from outside, so
// their unfinished outputs are removed and the process ends under them.
[[noreturn]] void Abort(Batch& batch, ProgressDisplay& display) {
  std::unique_lock lock(batch.mutex);
  batch.aborting = true;
  std::error_code ec;
  for (Job& job : batch.jobs) {
    if (job.state != JobState::kRunning) continue;
    fs::remove(job.temp, ec);
    job.state = JobState::kStopped;
  }
  display.Clear();
  PrintSummary(batch.jobs, display.Elapsed(), true);
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(kExitInterrupted);
}

}  // namespace

std::string OutputPathFor(const std::string& input, bool isContainer,
                          const std::optional<std::string>& outputDir) {
  const fs::path in(input);
  fs::path name = in.filename();
  name.replace_extension(isContainer ? kWavExtension : kContainerExtension);
  return ((outputDir ? fs::path(*outputDir) : in.parent_path()) / name).string();
}

std::vector<Job> PlanJobs(const std::vector<std::string>& inputs,
                          const std::optional<std::string>& outputDir) {
  std::set<std::string> inputKeys;
  for (const std::string& input : inputs) inputKeys.insert(PathKey(input));

  std::map<std::string, std::size_t> writers;  // output key -> job writing it
  std::vector<Job> jobs(inputs.size());
  const unsigned long pid = ProcessId();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    Job& job = jobs[i];
    job.input = inputs[i];
    job.output = OutputPathFor(job.input, LooksLikeContainer(job.input), outputDir);
    const fs::path output(job.output);
    job.temp = (output.parent_path() /
                Format(".%s.%lu-%zu.part", output.filename().string().c_str(), pid, i))
                   .string();
    std::error_code ec;
    const auto size = fs::file_size(job.input, ec);
    job.bytes = ec ? 0 : size;

    if (OverwritesInput(output, inputKeys, inputs)) {
      job.state = JobState::kRefused;
      job.message = "refused: the output " + job.output + " is an input";
      continue;
    }
    const auto [it, isNew] = writers.emplace(PathKey(output), i);
    if (!isNew) {
      job.state = JobState::kRefused;
      job.message = "refused: the output " + job.output + " is already written from " +
                    jobs[it->second].input;
    }
  }
  return jobs;
}

int RunConvert(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, kConvertOptions, parsed, error)) return UsageError("convert", error);
  if (parsed.Has("help")) return ShowHelp("convert");
  if (parsed.operands.empty()) return UsageError("convert", "no FILE given");

  unsigned jobsWanted = std::max(1u, std::thread::hardware_concurrency());
  if (const auto value = parsed.Value("jobs")) {
    if (!ParseCount(*value, 1, kMaxJobs, jobsWanted))
      return UsageError("convert", Format("invalid number of jobs '%s' (expected 1 to %u)",
                                          value->c_str(), kMaxJobs));
  }
  const std::optional<std::string> outputDir = parsed.Value("output-dir");
  if (outputDir) {
    std::error_code ec;
    fs::create_directories(*outputDir, ec);
    if (ec || !fs::is_directory(*outputDir, ec)) {
      std::fprintf(stderr, "nuvaudio convert: cannot use output directory %s: %s\n",
                   outputDir->c_str(), ec ? ec.message().c_str() : "not a directory");
      return 1;
    }
  }

  Batch batch;
  batch.jobs = PlanJobs(parsed.operands, outputDir);
  std::uint64_t bytesTotal = 0;
  for (std::size_t i = 0; i < batch.jobs.size(); ++i) {
    if (batch.jobs[i].state != JobState::kPending) continue;
    batch.runnable.push_back(i);
    bytesTotal += batch.jobs[i].bytes;
  }

  const bool terminal = IsInteractiveTerminal(stderr);
  for (const Job& job : batch.jobs)
    if (job.state == JobState::kRefused)
      std::fprintf(stderr, "nuvaudio convert: %s: %s\n", job.input.c_str(), job.message.c_str());

  CatchInterrupts();
  ProgressDisplay display(terminal, batch.runnable.size(), bytesTotal);
  const std::size_t threadCount = std::min<std::size_t>(jobsWanted, batch.runnable.size());
  batch.activeWorkers = threadCount;
  std::vector<std::thread> workers;
  workers.reserve(threadCount);
  for (std::size_t i = 0; i < threadCount; ++i) workers.emplace_back(Worker, std::ref(batch));

  bool announced = false;
  std::unique_lock lock(batch.mutex);
  display.Redraw(true);
  for (;;) {
    batch.changed.wait_for(lock, kRedrawInterval);
    while (!batch.finished.empty()) {
      display.Finished(batch.jobs[batch.finished.front()]);
      batch.finished.pop_front();
    }
    const int interrupts = InterruptCount();
    if (interrupts >= 2) {
      lock.unlock();
      Abort(batch, display);
    }
    if (interrupts == 1 && !announced) {
      announced = true;
      batch.stopStarting = true;
      std::size_t running = 0;
      for (const Job& job : batch.jobs) running += job.state == JobState::kRunning;
      display.Clear();
      std::fprintf(stderr,
                   "nuvaudio convert: interrupted; finishing %zu running conversion%s "
                   "(Ctrl-C again stops them now)\n",
                   running, running == 1 ? "" : "s");
    }
    if (batch.activeWorkers == 0) break;
    display.Redraw();
  }
  lock.unlock();
  for (std::thread& worker : workers) worker.join();

  display.Redraw(true);
  display.Clear();
  const bool interrupted = InterruptCount() > 0;
  PrintSummary(batch.jobs, display.Elapsed(), interrupted);
  if (interrupted) return kExitInterrupted;
  for (const Job& job : batch.jobs)
    if (job.state != JobState::kConverted) return 1;
  return 0;
}

}  // namespace nuv::cli
