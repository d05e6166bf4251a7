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
int ConvertOne(const std::string& input, const std::string& output) {
  const std::string inputName = IsStdio(input) ? "(standard input)" : input;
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
  // "--" lets a file name begin with '-'.
  std::vector<std::string> files = args;
  if (args[0] == "--") {
    files.erase(files.begin());
  } else {
    for (const std::string& arg : args)
      if (arg.size() > 1 && arg[0] == '-') return UsageError("", "unknown option '" + arg + "'");
  }
  if (files.size() != 2) {
    if (args.size() == 1 || files.size() == 1)
      return UsageError("", "unknown command '" + files.front() + "' (or OUTPUT missing)");
    return UsageError("", "expected INPUT OUTPUT or a command");
  }
  return ConvertOne(files[0], files[1]);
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
