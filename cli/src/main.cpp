// nuvaudio: converts between PCM WAV and the ADPCM container, one file or
// many, and looks inside and compares files.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "batch.h"
#include "compare.h"
#include "help.h"
#include "info.h"
#include "nuv/entry/convert.h"
#include "nuv/entry/messages.h"

#ifndef NUVAUDIO_VERSION
#define NUVAUDIO_VERSION "unknown"
#endif

namespace {

// nuvaudio INPUT OUTPUT: success prints nothing, a failure prints the
// system's message on standard error and gives exit status 1.
int ConvertOne(const std::string& input, const std::string& output) {
  const nuv::ConversionResult result = nuv::Convert(input.c_str(), output.c_str());
  if (result.ok()) return 0;
  std::fprintf(stderr, "%s: %s\n", nuv::kErrorCaption.c_str(),
               nuv::MessageFor(result, input, output).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace nuv::cli;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("", "expected INPUT OUTPUT or a command");

  const std::string& first = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (first == "--help" || first == "-h") return ShowHelp();
  if (first == "--version") {
    std::printf("nuvaudio %s\n", NUVAUDIO_VERSION);
    return 0;
  }
  if (first == "help") return rest.empty() ? ShowHelp() : ShowHelp(rest[0]);
  if (first == "convert") return RunConvert(rest);
  if (first == "info") return RunInfo(rest);
  if (first == "compare") return RunCompare(rest);

  // The one-file form; "--" lets a file name begin with '-'.
  std::vector<std::string> files = args;
  if (first == "--") {
    files = rest;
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
