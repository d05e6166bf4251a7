/*
 * Builds the tool's and the commands' help as one string each and writes it to standard output in
 * a single call. ShowHelp picks between two fixed topics, one command's help and the tool's own.
 * Options and commands alike go through Listed, which lines up their descriptions, and their texts
 * come from the table passed in, so a new row shows up without a change here.
 */
#include "commands/help.h"

#include <cstdio>

#include "common/diagnostics.h"
#include "common/text.h"
#include "prepare/options.h"

namespace nuv::cli {
namespace {

constexpr const char* kToolIntro =
    "Converts between PCM WAV files and ADPCM container files. The direction\n"
    "comes from the input's content: an ADPCM container (it begins with \"Audi\")\n"
    "becomes a 16-bit PCM WAV file, a PCM WAV file (4, 8 or 16 bits, mono or\n"
    "stereo) becomes an ADPCM container.\n"
    "\n"
    "  nuvaudio [OPTION]... INPUT OUTPUT\n"
    "                        convert one file; nothing is printed on success.\n"
    "                        '-' as INPUT reads standard input, as OUTPUT writes\n"
    "                        standard output. An existing OUTPUT is replaced only\n"
    "                        by a complete file, and kept when the conversion fails\n";

constexpr const char* kToolNotes =
    "Run 'nuvaudio COMMAND --help' for a command's options. To convert a file\n"
    "whose name is a command, write it as a path: nuvaudio ./info out.adp\n"
    "\n"
    "Exit status: 0 on success; 1 when a conversion failed, with the reason on\n"
    "standard error, or when the output cannot be written; 2 on a usage error.\n";

// Where the descriptions of options and commands begin.
constexpr int kDescriptionColumn = 24;

std::string Listed(const std::string& left, const char* text) {
  // Up to 22 characters leave at least two spaces before the column; a longer left part gets a
  // line of its own, which also keeps the subtraction below from wrapping. "  -o, --output-dir
  // DIR" is exactly 22 and stays, "      --decision-delay N" is 24 and breaks.
  if (left.size() + 2 > kDescriptionColumn)
    return left + "\n" + std::string(kDescriptionColumn, ' ') + text + "\n";
  return left + std::string(kDescriptionColumn - left.size(), ' ') + text + "\n";
}

std::string ListOptions(std::span<const OptionDef> options) {
  std::string text;
  for (const OptionDef& option : options) {
    // The six spaces are as wide as "  -x, ", so long names line up whether or not there is a
    // short one.
    std::string left = option.shortName ? Format("  -%c, ", option.shortName) : "      ";
    left += Format("--%s", option.longName);
    // An optional value's name brings its own "[=" and must touch the option name; a space would
    // show a form the parser reads as two words.
    if (option.valueName) left += Format(option.valueOptional() ? "%s" : " %s", option.valueName);
    text += Listed(left, option.help);
  }
  return text;
}

}  // namespace

int ShowHelp(std::span<const Command> commands, std::span<const OptionDef> oneFileOptions,
             const std::string& command) {
  // Tested before the table, so a command named like either topic could not be shown from here.
  if (command == "profiles") {
    std::fputs(ProfilesHelp().c_str(), stdout);
    return 0;
  }
  if (command == "formats") {
    std::fputs(FormatsHelp().c_str(), stdout);
    return 0;
  }
  if (!command.empty()) {
    for (const Command& entry : commands)
      if (command == entry.name) return ShowCommandHelp(entry);
    return UsageError("", "unknown command '" + command + "'");
  }
  std::string text =
      "Usage: nuvaudio [OPTION]... INPUT OUTPUT\n"
      "       nuvaudio COMMAND [OPTION]... ARG...\n"
      "       nuvaudio --help | --version\n\n";
  text += kToolIntro;
  text += "\nOptions:\n" + ListOptions(oneFileOptions);
  text += "\nCommands:\n";
  for (const Command& entry : commands)
    text += Listed(Format("  %s %s", entry.name, entry.operands), entry.summary);
  text += "\n";
  text += kToolNotes;
  std::fputs(text.c_str(), stdout);
  return 0;
}

int ShowCommandHelp(const Command& command) {
  std::string text =
      Format("Usage: nuvaudio %s [OPTION]... %s\n\n", command.name, command.operands);
  text += command.description;
  text += "\nOptions:\n" + ListOptions(command.options);
  // An empty string means no notes and drops the blank line too. The pointer itself must not be
  // null, since it is read here.
  if (*command.notes) text += std::string("\n") + command.notes;
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace nuv::cli
