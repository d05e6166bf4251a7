// nuvaudio: converts between PCM WAV and the ADPCM container, one file or
// many, and looks inside and compares files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "conversion.h"
#include "explain.h"
#include "files.h"
#include "help.h"
#include "prepare.h"
#include "nuv/library/messages.h"
#include "text.h"

#ifndef NUVAUDIO_VERSION
#define NUVAUDIO_VERSION "unknown"
#endif

namespace nuv::cli {
namespace {

void PrintLibraryMessage(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kErrorCaption.c_str(), text.c_str());
}

// True for an output that cannot be written in place and read back (a pipe,
// a terminal, a device): the header is written last, so the file is made
// in a temporary first.
bool NeedsStreamedOutput(const std::string& output) {
  if (IsStdio(output)) return true;
  struct stat st {};
  return ::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool StreamOut(int scratch, const std::string& output, std::string& error) {
  if (IsStdio(output)) return CopyAll(scratch, STDOUT_FILENO, error);
  UniqueFd target(::open(output.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!target.valid()) {
    error = std::strerror(errno);
    return false;
  }
  return CopyAll(scratch, target.get(), error);
}

// nuvaudio INPUT OUTPUT: success prints nothing (a warning only when the
// sample rate will not survive), a failure prints the library's message on
// standard error, then a line saying why and what to do.
int ConvertOne(const std::string& input, const std::string& output,
               const PrepSettings& settings) {
  const std::string inputName = IsStdio(input) ? "(standard input)" : input;
  const RouteChoice route = ChooseRoute(input, settings);
  if (route.route == Route::kPrepare) return ConvertOnePrepared(input, output, settings);
  if (route.known) {
    // What the core's conversion will warn of, known before it runs: under
    // --strict the file fails before anything is written.
    std::vector<FileWarning> warnings;
    if (const std::string rate = RateWarning(route.detection); !rate.empty())
      warnings.push_back({"rate-modulo", rate});
    if (std::optional<FileWarning> cut = CutPayloadWarning(input)) warnings.push_back(*cut);
    if (!warnings.empty() && settings.strict) {
      PrintWarnings(input, warnings);
      std::fprintf(stderr, "nuvaudio: %s: %s\n", EscapeName(inputName).c_str(),
                   StrictFailure(warnings, settings).c_str());
      return 1;
    }
    for (const FileWarning& w : warnings)
      if (w.code != "rate-modulo") PrintWarnings(input, {w});
  }
  OpenedInput opened;
  std::string error;
  if (!OpenInput(input, opened, error)) {
    PrintLibraryMessage(kMsgCannotOpenInput + EscapeName(inputName));
    std::fprintf(stderr, "nuvaudio: %s: %s\n", EscapeName(inputName).c_str(), error.c_str());
    return 1;
  }

  UniqueFd scratch;
  const bool streamed = NeedsStreamedOutput(output);
  if (streamed) {
    scratch = CreateScratchFile();
    if (!scratch.valid()) {
      PrintLibraryMessage(kMsgCannotCreateOutput + EscapeName(output));
      std::fprintf(stderr, "nuvaudio: cannot create a temporary file: %s\n", std::strerror(errno));
      return 1;
    }
  }
  const ConversionOutcome outcome = ConvertOpened(
      opened.fd.get(), streamed ? FdPath(scratch.get()) : output, inputName, output);
  if (const std::string warning = RateWarning(outcome.detection); !warning.empty())
    std::fprintf(stderr, "nuvaudio: warning: %s: %s (the container keeps 16 bits of the rate)\n",
                 EscapeName(inputName).c_str(), warning.c_str());
  if (!outcome.ok) {
    PrintLibraryMessage(outcome.message);
    if (outcome.invalidFormat()) {
      const Rejection why = ExplainRejection(outcome.detection, input);
      std::string line = "nuvaudio: " + EscapeName(inputName) + ": " + why.reason;
      if (!why.fix.empty()) line += "; to convert it: " + why.fix;
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    return 1;
  }
  if (streamed && !StreamOut(scratch.get(), output, error)) {
    std::fprintf(stderr, "nuvaudio: cannot write %s: %s\n",
                 IsStdio(output) ? "standard output" : EscapeName(output).c_str(), error.c_str());
    return 1;
  }
  return 0;
}

int ConvertOneForm(const std::vector<std::string>& args) {
  // An option the form does not know is named whole: it is more often a
  // file name that wants "--" before it than a misspelt option.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    const std::string name = arg.substr(2, arg.find('=') - 2);
    bool known = false;
    for (const OptionDef& def : PrepOptionDefs()) known = known || (arg[1] == '-' && name == def.longName);
    if (!known) return UsageError("", "unknown option '" + arg + "'");
  }
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, PrepOptionDefs(), parsed, error)) return UsageError("", error);
  const std::vector<std::string>& files = parsed.operands;
  if (files.size() != 2) {
    if (files.size() == 1 && parsed.values.empty())
      return UsageError("", "unknown command '" + files.front() + "' (or OUTPUT missing)");
    return UsageError("", "expected INPUT OUTPUT or a command");
  }
  PrepSettings settings;
  if (!ReadPrepSettings(parsed, settings, error)) return UsageError("", error);
  return ConvertOne(files[0], files[1], settings);
}

int Dispatch(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("", "expected INPUT OUTPUT or a command");
  const std::string& first = args[0];
  if (first == "--help" || first == "-h") return ShowHelp();
  if (first == "--version") {
    std::printf("nuvaudio %s\n", NUVAUDIO_VERSION);
    return 0;
  }
  const Command* command = FindCommand(first);
  if (!command) return ConvertOneForm(args);

  const std::vector<std::string> rest(args.begin() + 1, args.end());
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(rest, command->options, parsed, error)) return UsageError(command->name, error);
  if (parsed.Has("help")) return ShowCommandHelp(*command);
  return command->run(parsed);
}

}  // namespace
}  // namespace nuv::cli

int main(int argc, char** argv) {
  const int status = nuv::cli::Dispatch(std::vector<std::string>(argv + 1, argv + argc));
  // Output that never arrived is a failure, whatever the command did: a
  // report sent to a full disk must not look like a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "nuvaudio: cannot write standard output: %s\n", std::strerror(errno));
    return status != 0 ? status : 1;
  }
  return status;
}
