#pragma once
// The one table of the tool's commands: main dispatches through it, help
// prints from it and the option parser reads each command's options from it.

#include <span>
#include <string>
#include <string_view>

#include "args.h"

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

std::span<const Command> Commands();

// The options of the one-file form (nuvaudio [OPTION]... INPUT OUTPUT),
// --help and --version among them.
std::span<const OptionDef> OneFileOptions();

// Null when `name` is no command.
const Command* FindCommand(std::string_view name);

}  // namespace nuv::cli
