#pragma once
// Help texts and usage errors, in the usual form.

#include <string>

namespace nuv::cli {

struct Command;

// Exit status of a command line the tool cannot make sense of.
inline constexpr int kExitUsage = 2;

// The tool's help, or a command's, on standard output. Returns 0, or
// kExitUsage for an unknown command.
int ShowHelp(const std::string& command = "");
int ShowCommandHelp(const Command& command);

// "nuvaudio[ COMMAND]: MESSAGE" and a pointer to --help on standard error.
// Returns kExitUsage.
int UsageError(const std::string& command, const std::string& message);

}  // namespace nuv::cli
