#pragma once
// The one table of the tool's commands: main dispatches through it, help
// prints from it and the option parser reads each command's options from it.

#include <span>
#include <string>
#include <string_view>

#include "commands/command.h"

namespace nuv::cli {

std::span<const Command> Commands();

// The options of the one-file form (nuvaudio [OPTION]... INPUT OUTPUT),
// --help and --version among them.
std::span<const OptionDef> OneFileOptions();

// Null when `name` is no command.
const Command* FindCommand(std::string_view name);

}  // namespace nuv::cli
