#pragma once
// A command of the tool as the one table (commands.cpp) declares it: what
// dispatch runs, what --help prints, and what the manual page and the
// completion script are checked against.

#include <span>

#include "common/args.h"

namespace nuv::cli {

struct Command {
  const char* name;
  const char* operands;     // after "nuvaudio NAME [OPTION]..." in the usage line
  const char* summary;      // one line for the tool's command list
  const char* description;  // the command's help, between usage and options
  std::span<const OptionDef> options;
  const char* notes;  // after the options: progress, exit status
  int (*run)(const ParsedArgs& args);
};

}  // namespace nuv::cli
