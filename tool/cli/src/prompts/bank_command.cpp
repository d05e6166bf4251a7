#include "prompts/bank_command.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include "common/clash.h"
#include "common/diagnostics.h"
#include "common/text.h"
#include "conversion/conversion.h"
#include "nuv/bank/bank.h"
#include "nuv/prep/prepare.h"
#include "nuv/set/sha256.h"
#include "nuv/tool/file_access.h"
#include "nuv/tool/publish.h"
#include "prepare/warnings.h"
#include "prompts/prompt_files.h"

namespace nuv::cli {
namespace fs = std::filesystem;

namespace {

constexpr const char* kCommand = "bank";

// What the command line asks for; false after a usage error, whose status
// is in `status`.
struct BankRequest {
  fs::path base;  // PATH without an extension of the bank's
  std::string format;
  std::string id;
  int mode = 0;
  std::uint32_t decisionDelay = NUV_DECISION_DELAY_BEST;
};

bool ReadRequest(const ParsedArgs& parsed, BankRequest& request, int& status) {
  const auto usage = [&](const std::string& message) {
    status = UsageError(kCommand, message);
    return false;
  };
  const auto output = parsed.Value("output");
  if (!output || output->empty()) return usage("no output given (-o PATH)");
  if (parsed.operands.empty()) return usage("no FILE or FOLDER given");
  request.format = parsed.Value("format").value_or("c");
  if (request.format != "c" && request.format != "bin")
    return usage("unknown format '" + request.format + "' (expected c or bin)");
  std::string error;
  const auto modeText = parsed.Value("mode"), bitsText = parsed.Value("bits");
  request.mode =
      ParseCodecMode(modeText ? &*modeText : nullptr, bitsText ? &*bitsText : nullptr, error);
  if (request.mode < 0) return usage(error);
  const auto delayText = parsed.Value("decision-delay");
  const long delay =
      ParseDecisionDelay(delayText ? &*delayText : nullptr, parsed.Has("dll-compatible"), error);
  if (delay < 0) return usage(error);
  request.decisionDelay = static_cast<std::uint32_t>(delay);
  request.base = tool::PathOf(*output);
  const std::string ext = request.base.extension().string();
  if (ext == ".h" || ext == ".c" || ext == ".bin") request.base.replace_extension();
  request.id = bank::BankIdentifier(request.base.string());
  if (const auto name = parsed.Value("name")) {
    request.id = bank::IdentifierFor(*name + ".");
    if (request.id != *name) return usage("'" + *name + "' is no C identifier");
  }
  return true;
}

// Every prompt, encoded on every core (the codec's state is per thread);
// failures are told in the order of the files. False when one failed.
bool MakePrompts(const std::vector<PromptFile>& files, int mode, std::uint32_t decisionDelay,
                 std::vector<bank::Prompt>& prompts) {
  prompts.assign(files.size(), {});
  std::vector<bank::SourceResult> results(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < files.size();)
      results[i] =
          bank::MakePrompt(files[i].path, bank::IdentifierFor(files[i].relative),
                           static_cast<prompts::CodecMode>(mode), decisionDelay, prompts[i]);
  };
  std::vector<std::thread> threads;
  const unsigned jobs = std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()),
                                           static_cast<unsigned>(files.size()));
  for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  bool failed = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bank::SourceResult& made = results[i];
    prep::MarkerRead faults;
    faults.faults = made.markerFaults;
    for (const FileWarning& w : MarkerFaultWarnings(faults)) Warn(kCommand, files[i].path, w.text);
    if (made.ok()) continue;
    std::string why = made.error == bank::SourceError::kUnreadable
                          ? ReadFailureText(made.read, made.detail)
                          : bank::SourceErrorText(made.error);
    Say(kCommand, EscapeName(files[i].path) + ": " + EscapeName(why) +
                      (made.sibling.empty() ? "" : " (" + EscapeName(made.sibling) + ")"));
    failed = true;
  }
  return !failed;
}

// Lays the prompts out; false, said, when two names collide or the bank
// outgrows its 32-bit fields. `total` gets the payload bytes.
bool LayOut(std::vector<bank::Prompt>& prompts, std::uint64_t& total) {
  if (const long second = bank::Layout(prompts); second >= 0) {
    const bank::Prompt& a = prompts[static_cast<std::size_t>(second) - 1];
    const bank::Prompt& b = prompts[static_cast<std::size_t>(second)];
    Say(kCommand, EscapeName(a.source) + " and " + EscapeName(b.source) + " both give the name " +
                      a.name + "; rename one");
    return false;
  }
  total = 0;
  for (const bank::Prompt& p : prompts) total = p.offset + p.coded.payload.size();
  if (total > 0xFFFFFFF0u) {
    Say(kCommand, "the bank would exceed 4 GiB");
    return false;
  }
  // A marker names its prompt in 16 bits.
  if (bank::HasMarkers(prompts) && prompts.size() > 0x10000u) {
    Say(kCommand, "a bank with loops or cues holds at most 65536 prompts; this one has " +
                      std::to_string(prompts.size()));
    return false;
  }
  return true;
}

// False, said, when a name the bank would define stands for two things.
bool NamesStandApart(const BankTarget& target, const std::vector<bank::Prompt>& prompts,
                     const char* command) {
  const std::string headerName = tool::PathOf(target.base + ".h").filename().string();
  const std::optional<bank::NameClash> clash = bank::FindNameClash(prompts, target.id, headerName);
  if (!clash) return true;
  if (clash->prompt >= 0)
    Say(command, EscapeName(prompts[static_cast<std::size_t>(clash->prompt)].source) + " gives " +
                     clash->identifier + ", which is also " + clash->other + "; rename the file");
  else
    Say(command, "the bank name " + target.id + " gives " + clash->identifier + ", which is also " +
                     clash->other + "; choose another (--name)");
  return false;
}

// The bank's two files, put in place together: a header beside data of
// another run would describe payloads that are not there.
bool Publish(const std::vector<tool::FileBytes>& files) {
  int error = 0;
  std::size_t failed = 0;
  if (tool::PublishFiles(files, error, failed)) return true;
  Say(kCommand, WithReason("cannot write " + EscapeName(files[failed].path), error));
  return false;
}

std::string HeaderPath(const BankTarget& target) { return target.base + ".h"; }
std::string SecondPath(const BankTarget& target) {
  return target.base + (target.format == "c" ? ".c" : ".bin");
}

// The bank's two files against what it reads; the usage error's status, or 0.
int CheckClash(const BankTarget& target, const std::vector<std::string>& inputs) {
  const auto clash =
      FindClash({{"-o", HeaderPath(target)}, {"-o", SecondPath(target)}}, {}, inputs);
  return clash ? UsageError(kCommand, *clash) : 0;
}

// The header and the C source or the binary, in a folder made when
// missing, and what was written said. 1, said, when one cannot be written.
int WriteBank(const BankTarget& target, std::vector<bank::Prompt>& prompts, const char* command) {
  std::uint64_t total = 0;
  if (!LayOut(prompts, total) || !NamesStandApart(target, prompts, command)) return 1;
  // As convert -o does, a missing output folder is made.
  const fs::path base = tool::PathOf(target.base);
  if (base.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(base.parent_path(), ec);
  }
  const std::string headerPath = HeaderPath(target);
  const std::string headerName = tool::PathOf(headerPath).filename().string();
  const std::string second = SecondPath(target);
  bool written = false;
  if (target.format == "c") {
    const bank::CText text = bank::WriteC(prompts, target.id, headerName);
    written = Publish({{headerPath, text.header}, {second, text.source}});
  } else {
    const std::vector<std::uint8_t> bin = bank::WriteBin(prompts);
    const std::string header = bank::WriteBinHeader(prompts, target.id, headerName);
    written = Publish(
        {{second, {reinterpret_cast<const char*>(bin.data()), bin.size()}}, {headerPath, header}});
  }
  if (!written) return 1;
  Say(command, Format("%zu prompt%s, %llu payload bytes: %s and %s", prompts.size(),
                      prompts.size() == 1 ? "" : "s", static_cast<unsigned long long>(total),
                      EscapeName(headerPath).c_str(), EscapeName(second).c_str()));
  return 0;
}

// A set prompt's loops and cues: its master's, counted as the prompt is (at
// its rate, from the first frame its trim kept). Only a master that is still
// the one the set was made from gives them; one with no marker costs a walk
// of its chunks, and only one with markers is shaped again for its trim.
prep::Markers SetEntryMarkers(const SetEntry& e, const char* command) {
  if (e.placeholder || e.master.empty()) return {};
  const prep::MarkerRead read = prep::ReadMarkers(e.master);
  if (read.markers.loops.empty() && read.markers.cues.empty()) return {};
  if (e.masterSha256.empty() || set::FileSha256(e.master) != e.masterSha256) {
    Warn(command, e.master,
         "changed since the set was made: its loops and cues are left out of the bank");
    return {};
  }
  if (!e.prepared || !e.options) return prep::MapMarkers(read.markers, e.rate, e.rate, 0, e.frames);
  const prep::ReadResult shapedRead = prep::ReadShaped(e.master, *e.options);
  if (!shapedRead.ok()) return {};
  const prep::Shaped shaped = prep::Shape(shapedRead, *e.options);
  return prep::MapMarkers(shaped.markers, e.rate, e.rate, 0, e.frames);
}

}  // namespace

int WriteSetBank(const SetFile& set, const BankTarget& target, const char* command) {
  std::vector<bank::Prompt> prompts;
  bool failed = false;
  for (const SetEntry& e : set.prompts) {
    if (!e.ok || e.output.empty()) continue;
    if (!IsContainerFormat(*e.format.format)) {
      Say(command, EscapeName(e.output) + ": is " + e.format.format->name +
                       ", not an ADPCM container: a bank holds containers (build --to adp)");
      failed = true;
      continue;
    }
    bank::Prompt prompt;
    const bank::SourceResult made =
        bank::PromptFromContainer(e.output, bank::IdentifierFor(e.name + ".adp"), e.frames, prompt);
    if (!made.ok()) {
      Say(command, EscapeName(e.output) + ": " + bank::SourceErrorText(made.error));
      failed = true;
      continue;
    }
    prompt.markers = SetEntryMarkers(e, command);
    prompts.push_back(std::move(prompt));
  }
  if (failed) return 1;
  if (prompts.empty()) {
    Say(command, EscapeName(set.path) + ": no prompt of the set can go into a bank");
    return 1;
  }
  return WriteBank(target, prompts, command);
}

int RunBank(const ParsedArgs& parsed) {
  BankRequest request;
  int status = 0;
  if (!ReadRequest(parsed, request, status)) return status;
  const BankTarget target{request.base.string(), request.format, request.id};
  std::string error;
  if (parsed.operands.size() == 1 && IsSetOperand(parsed.operands[0])) {
    const std::optional<SetFile> set = ReadSetFile(parsed.operands[0], error);
    if (!set) {
      Say(kCommand, error);
      return 1;
    }
    std::vector<std::string> inputs{parsed.operands[0]};
    for (const SetEntry& e : set->prompts) inputs.push_back(e.output);
    if ((status = CheckClash(target, inputs)) != 0) return status;
    return WriteSetBank(*set, target, kCommand);
  }
  std::vector<PromptFile> files;
  if (!ListPromptFiles(parsed.operands, true, IsSourceAudioName, files, error)) {
    Say(kCommand, error);
    return 1;
  }
  if (files.empty()) {
    Say(kCommand, "no audio file found");
    return 1;
  }
  std::vector<std::string> inputs;
  for (const PromptFile& f : files) inputs.push_back(f.path);
  if ((status = CheckClash(target, inputs)) != 0) return status;
  std::vector<bank::Prompt> prompts;
  if (!MakePrompts(files, request.mode, request.decisionDelay, prompts)) return 1;
  return WriteBank(target, prompts, kCommand);
}

}  // namespace nuv::cli
