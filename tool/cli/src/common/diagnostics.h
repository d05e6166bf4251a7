#pragma once
// The one voice of every command on standard error: "nuvaudio: " or
// "nuvaudio COMMAND: " before each line, the names in it escaped
// (EscapeName), a warning said as one, and a usage error with its pointer
// to --help; and how loud a command is (-q, -v).

#include <string>
#include <string_view>

#include "common/args.h"

namespace nuv::cli {

// Exit status of a command line the tool cannot make sense of.
inline constexpr int kExitUsage = 2;

// "nuvaudio: ", or "nuvaudio COMMAND: " for a command.
std::string Prefix(std::string_view command);

// The prefix, then `line` (its names already escaped), on standard error.
void Say(std::string_view command, const std::string& line);

// "PREFIX NAME: warning: TEXT", the name and the text escaped.
void Warn(std::string_view command, const std::string& name, const std::string& text);

// "WHAT: the system's reason for `error`".
std::string WithReason(const std::string& what, int error);

// "nuvaudio[ COMMAND]: MESSAGE" and a pointer to --help on standard error.
// The message quotes what the user typed, which may be a file name, so it
// is escaped. Returns kExitUsage.
int UsageError(std::string_view command, const std::string& message);

enum class Loudness { kQuiet, kNormal, kVerbose };

// -q and -v, the one given last winning.
Loudness ReadLoudness(const ParsedArgs& args);

}  // namespace nuv::cli
