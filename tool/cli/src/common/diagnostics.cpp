/*
 * Builds the lines that commands print on standard error. Warn goes through Say, which escapes
 * nothing itself, while UsageError prints its own two lines because the command's name stands in
 * both.
 */
#include "common/diagnostics.h"

#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "nuv/tool/fd.h"

namespace nuv::cli {

std::string Prefix(std::string_view command) {
  return command.empty() ? "nuvaudio: " : "nuvaudio " + std::string(command) + ": ";
}

void Say(std::string_view command, const std::string& line) {
  std::fprintf(stderr, "%s%s\n", Prefix(command).c_str(), line.c_str());
}

void Warn(std::string_view command, const std::string& name, const std::string& text) {
  Say(command, EscapeName(name) + ": warning: " + EscapeName(text));
}

// The error number comes as an argument, so later calls that change errno cannot alter the reason.
std::string WithReason(const std::string& what, int error) {
  return what + ": " + tool::ErrorText(error);
}

int UsageError(std::string_view command, const std::string& message) {
  const std::string who = command.empty() ? "nuvaudio" : "nuvaudio " + std::string(command);
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", who.c_str(),
               EscapeName(message).c_str(), who.c_str());
  return kExitUsage;
}

Loudness ReadLoudness(const ParsedArgs& args) {
  // Any answer but these two names leaves the loudness normal.
  const std::string last = args.Last({"quiet", "verbose"});
  return last == "quiet"     ? Loudness::kQuiet
         : last == "verbose" ? Loudness::kVerbose
                             : Loudness::kNormal;
}

}  // namespace nuv::cli
