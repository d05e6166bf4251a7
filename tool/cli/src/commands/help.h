#pragma once
// Help texts in the usual form, made from the table of commands.

#include <span>
#include <string>

#include "commands/command.h"

namespace nuv::cli {

// The tool's help (from its commands and the one-file form's options), or
// `command`'s, or the profiles', on standard output. Returns 0, or
// kExitUsage for an unknown command.
int ShowHelp(std::span<const Command> commands, std::span<const OptionDef> oneFileOptions,
             const std::string& command = "");
int ShowCommandHelp(const Command& command);

}  // namespace nuv::cli
