// nuvaudio: converts between PCM WAV and the ADPCM container, one file or
// many, and looks inside and compares files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/help.h"
#include "common/diagnostics.h"
#include "common/files.h"
#include "common/terminal.h"
#include "convert/one_file.h"

#ifndef NUVAUDIO_VERSION
#define NUVAUDIO_VERSION "unknown"
#endif

namespace nuv::cli {
namespace {

int ShowVersion() {
  std::printf("nuvaudio %s\n", NUVAUDIO_VERSION);
  return 0;
}

// --help and --version stand alone: anything beside them is a mistake
// worth hearing about, not something to ignore.
bool Alone(const ParsedArgs& parsed, const char* option, const std::string& command, int& status) {
  if (!parsed.Has(option)) return false;
  status = parsed.HasOtherThan(option)
               ? UsageError(command, std::string("'--") + option + "' takes no other arguments")
               : -1;
  return true;
}

int OneFileForm(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, OneFileOptions(), parsed, error)) return UsageError("", error);
  int status = 0;
  if (Alone(parsed, "help", "", status))
    return status < 0 ? ShowHelp(Commands(), OneFileOptions()) : status;
  if (Alone(parsed, "version", "", status)) return status < 0 ? ShowVersion() : status;
  const std::vector<std::string>& files = parsed.operands;
  if (files.size() == 1 && !parsed.Has("help"))
    return UsageError("", "unknown command '" + files.front() + "' (or OUTPUT missing)");
  if (files.size() != 2) return UsageError("", "expected INPUT OUTPUT or a command");
  return RunOneFile(parsed);
}

int Dispatch(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("", "expected INPUT OUTPUT or a command");
  const Command* command = FindCommand(args[0]);
  if (!command) return OneFileForm(args);

  const std::vector<std::string> rest(args.begin() + 1, args.end());
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(rest, command->options, parsed, error)) return UsageError(command->name, error);
  int status = 0;
  if (Alone(parsed, "help", command->name, status))
    return status < 0 ? ShowCommandHelp(*command) : status;
  return command->run(parsed);
}

}  // namespace
}  // namespace nuv::cli

int main(int argc, char** argv) {
  nuv::cli::HoldClosedStandardStreams();
  const int status = nuv::cli::Dispatch(nuv::cli::ProgramArguments(argc, argv));
  // Output that never arrived is a failure, whatever the command did: a
  // report sent to a full disk must not look like a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    nuv::cli::Say("", nuv::cli::WithReason("cannot write standard output", errno));
    return status != 0 ? status : 1;
  }
  return status;
}
