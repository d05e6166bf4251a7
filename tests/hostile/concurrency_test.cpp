// Several threads converting different files at once give the bytes the
// same conversions give one after another: through the exported functions
// of libnuvaudio.so, and through the command-line tool's parallel batch.
// Run under ThreadSanitizer by the "tsan" test preset.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <algorithm>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "hostile_support.h"

namespace nuv::test {
namespace {

using Export = void (*)(const char*, const char*);

constexpr const char* kExportNames[] = {"Decode", "Encode", "NuvDecode", "NuvEncode"};

class Library {
 public:
  Library() : handle_(dlopen((BuildLibDir() + "/libnuvaudio.so").c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  bool loaded() const { return handle_ != nullptr; }
  Export Get(const char* name) const { return reinterpret_cast<Export>(dlsym(handle_, name)); }

 private:
  void* handle_;
};

struct Input {
  std::string name;  // with the extension the batch command expects
  Bytes bytes;
  bool valid;  // otherwise the call shows its message and leaves an empty output
};

// Every kind of input, so that streams of different modes, widths and channel
// counts run side by side in the codec, and two that fail, so that messages
// are shown while other threads convert.
std::vector<Input> MixedInputs() {
  return {
      {"m16.wav", ToneWav(1, 8000, 16, 30000), true},
      {"s16.wav", ToneWav(2, 22050, 16, 25000), true},
      {"m8.wav", ToneWav(1, 11025, 8, 40000), true},
      {"s8.wav", ToneWav(2, 8000, 8, 20000), true},
      {"m4.wav", ToneWav(1, 8000, 4, 50001), true},
      {"s4.wav", ToneWav(2, 44100, 4, 30000), true},
      {"ima-m.adp", VariedContainer(0x8001, 1, 4, 30000, 1), true},
      {"ima-s.adp", VariedContainer(0x8001, 2, 4, 29999, 2), true},
      {"w5-s.adp", VariedContainer(0x8000, 2, 5, 20000, 3), true},
      {"w2-m.adp", VariedContainer(0x8000, 1, 2, 15000, 4), true},
      {"w7-s.adp", VariedContainer(0x8000, 2, 7, 25000, 5), true},
      {"w8-m.adp", VariedContainer(0x8000, 1, 8, 18000, 6), true},
      {"junk.wav", Bytes(300, 0x52), false},
      {"three.adp", ContainerFile(0x8001, 3, 4, 8000, 10, Bytes(10, 0)), false},
  };
}

// The output name the batch command gives an input.
std::string BatchOutputName(const std::string& input) {
  const std::string stem = input.substr(0, input.rfind('.'));
  return stem + (input.ends_with(".wav") ? ".adp" : ".wav");
}

struct Job {
  std::string in;
  std::vector<std::string> outs;  // one per round
  Export convert;
};

void RunJob(const Job& job, std::size_t round) {
  std::string in = job.in;
  std::string out = job.outs[round];
  job.convert(in.data(), out.data());
}

TEST(Concurrency, ThreadsGiveTheBytesOfSequentialConversions) {
  Library library;
  ASSERT_TRUE(library.loaded()) << dlerror();
  Export exports[std::size(kExportNames)];
  for (std::size_t i = 0; i < std::size(kExportNames); ++i) {
    exports[i] = library.Get(kExportNames[i]);
    ASSERT_NE(exports[i], nullptr) << kExportNames[i];
  }

  const std::vector<Input> inputs = MixedInputs();
  constexpr std::size_t kRounds = 4;
  TempDir dir;
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    Job job{dir.file(inputs[i].name), {}, exports[i % std::size(exports)]};
    WriteFile(job.in, inputs[i].bytes);
    for (std::size_t r = 0; r <= kRounds; ++r)
      job.outs.push_back(dir.file("out" + std::to_string(i) + "-" + std::to_string(r)));
    jobs.push_back(std::move(job));
  }

  // Round 0, one after another: the reference.
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    RunJob(jobs[i], 0);
    const Bytes reference = ReadFile(jobs[i].outs[0]);
    if (inputs[i].valid) {
      ASSERT_EQ(HeaderDisagreement(reference), "") << inputs[i].name;
      ASSERT_GT(reference.size(), 44u) << inputs[i].name;
    } else {
      ASSERT_TRUE(reference.empty()) << inputs[i].name;
    }
  }

  // Rounds 1 to kRounds: one thread per input, all released together.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (const Job& job : jobs) {
    threads.emplace_back([&job, &go] {
      while (!go.load()) std::this_thread::yield();
      for (std::size_t r = 1; r <= kRounds; ++r) RunJob(job, r);
    });
  }
  go.store(true);
  for (auto& t : threads) t.join();

  for (const Job& job : jobs) {
    const Bytes reference = ReadFile(job.outs[0]);
    for (std::size_t r = 1; r <= kRounds; ++r)
      EXPECT_EQ(ReadFile(job.outs[r]), reference) << job.in << " round " << r;
  }
}

// Runs the command-line tool; returns its exit status, or -1 when it did not
// exit normally (a sanitizer report ends it with its own status, not -1).
int RunTool(const std::string& arguments) {
  const std::string command = std::string(NUV_CLI_PATH) + " " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The one-file form writes what an extension says: "one-x_wav" has none.
std::string OneFileName(std::string input) {
  std::replace(input.begin(), input.end(), '.', '_');
  return "one-" + input;
}

TEST(Concurrency, BatchCommandGivesTheBytesOfOneFileConversions) {
  const std::vector<Input> inputs = MixedInputs();
  TempDir dir;
  std::string batchArguments = "convert --jobs 8 --output-dir " + dir.file("batch");
  for (const Input& input : inputs) {
    WriteFile(dir.file(input.name), input.bytes);
    batchArguments.append(" ").append(dir.file(input.name));
    // Named without an extension, so that the content decides, as the batch's does.
    const int status = RunTool(dir.file(input.name) + " " + dir.file(OneFileName(input.name)));
    ASSERT_EQ(status, input.valid ? 0 : 1) << input.name;
  }

  // Some inputs fail, so the batch as a whole reports a failure.
  ASSERT_EQ(RunTool(batchArguments), 1);
  for (const Input& input : inputs) {
    if (!input.valid) continue;
    EXPECT_EQ(ReadFile(dir.file("batch/" + BatchOutputName(input.name))),
              ReadFile(dir.file(OneFileName(input.name))))
        << input.name;
  }
}

}  // namespace
}  // namespace nuv::test
