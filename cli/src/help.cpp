/*
 * Holds the help texts, prints them and words the tool's usage errors. ShowHelp and IsCommand
 * search the same table, so one row there makes a command's help reachable and its name
 * recognised. Help goes to standard output with status 0, while a usage error goes to standard
 * error and gives kExitUsage. ShowHelp ends in UsageError for a name the table lacks.
 */
#include "help.h"

#include <cstdio>

namespace nuv::cli {
namespace {

// The advice on ./info holds because IsCommand compares the whole word: "./info" differs from
// "info", so it is not a command.
constexpr const char* kToolHelp =
    "Usage: nuvaudio INPUT OUTPUT\n"
    "       nuvaudio COMMAND [OPTION]... ARG...\n"
    "       nuvaudio --help | --version\n"
    "\n"
    "Converts between PCM WAV files and ADPCM container files. The direction\n"
    "comes from the input's content: an ADPCM container (it begins with \"Audi\")\n"
    "becomes a 16-bit PCM WAV file, a PCM WAV file (4, 8 or 16 bits, mono or\n"
    "stereo) becomes an ADPCM container.\n"
    "\n"
    "  nuvaudio INPUT OUTPUT   convert one file; nothing is printed on success\n"
    "\n"
    "Commands:\n"
    "  convert FILE...         convert many files in parallel, with progress\n"
    "  info FILE...            show what a file holds, from its header\n"
    "  compare REF.wav OTHER.wav\n"
    "                          SNR, peak and RMS error, and length difference\n"
    "  help [COMMAND]          show this help, or a command's\n"
    "\n"
    "Run 'nuvaudio COMMAND --help' for a command's options. To convert a file\n"
    "whose name is a command, write it as a path: nuvaudio ./info out.adp\n"
    "\n"
    "Exit status: 0 on success; 1 when a conversion failed, with the reason on\n"
    "standard error; 2 on a usage error.\n";

// With -o, inputs from different folders can meet in one output: a/x.wav and b/x.wav both become
// DIR/x.adp, the clash this text says is refused after the first. Status 130 follows the shell
// custom of 128 plus the signal number, 2 for SIGINT.
constexpr const char* kConvertHelp =
    "Usage: nuvaudio convert [--jobs N] [--output-dir DIR] FILE...\n"
    "\n"
    "Converts each FILE by its content, as the one-file form does: a WAV file\n"
    "becomes NAME.adp, an ADPCM container becomes NAME.wav. Outputs go beside\n"
    "their inputs, or into DIR (created when missing). An existing output is\n"
    "replaced only once its new content is complete; an input is never\n"
    "overwritten, and two inputs that would give the same output are refused\n"
    "after the first.\n"
    "\n"
    "Options:\n"
    "  -j, --jobs N          conversions at a time (default: the number of cores)\n"
    "  -o, --output-dir DIR  write the outputs into DIR\n"
    "  -h, --help            show this help\n"
    "\n"
    "Progress goes to standard error: a progress bar on a terminal, a line per\n"
    "file otherwise; then a summary and every failure with its message.\n"
    "Ctrl-C stops starting new files, lets running ones finish and lists the\n"
    "files not converted; a second Ctrl-C stops at once and removes the\n"
    "unfinished outputs.\n"
    "\n"
    "Exit status: 0 when every file converted; 1 when any failed or was refused;\n"
    "2 on a usage error; 130 when interrupted.\n";

// The exit status described here must agree with RunInfo, which returns 1 once a file is not
// accepted and goes through UsageError when no FILE is given.
constexpr const char* kInfoHelp =
    "Usage: nuvaudio info [--json] FILE...\n"
    "\n"
    "Shows what each FILE holds, from its header alone, as the converter reads it.\n"
    "WAV file: format, channels, sample rate, bits, payload bytes and duration.\n"
    "ADPCM container: format code, codec mode, bit width, channels, sample rate,\n"
    "payload bytes and estimated duration. A file the converter would reject is\n"
    "named as such, with the test it failed.\n"
    "\n"
    "Options:\n"
    "      --json   one JSON array on standard output, an object per file\n"
    "  -h, --help   show this help\n"
    "\n"
    "Exit status: 0 when every file would be accepted; 1 otherwise; 2 on a\n"
    "usage error.\n";

constexpr const char* kCompareHelp =
    "Usage: nuvaudio compare [--json] REFERENCE.wav OTHER.wav\n"
    "\n"
    "Compares the samples of two WAV files, as after a round trip through the\n"
    "ADPCM container: signal-to-noise ratio in dB, peak and RMS error (in 16-bit\n"
    "sample units and dBFS), and the difference in length. 4- and 8-bit samples\n"
    "are widened to 16 bits as the encoder widens them. Samples are compared over\n"
    "the common length; both files must have the same channel count.\n"
    "\n"
    "Options:\n"
    "      --json   the figures as one JSON object on standard output\n"
    "  -h, --help   show this help\n"
    "\n"
    "Exit status: 0 when both files were compared; 1 when either cannot be read\n"
    "as a WAV file or the channel counts differ; 2 on a usage error.\n";

// Each command and its help text.
struct CommandHelp {
  const char* name;
  const char* text;
};
constexpr CommandHelp kCommands[] = {
    {"convert", kConvertHelp},
    {"info", kInfoHelp},
    {"compare", kCompareHelp},
};

}  // namespace

// Returns the exit status for the caller. An empty command asks for the tool's own help and is
// tested first, since no row has an empty name and the search would end in the unknown-command
// error.
int ShowHelp(const std::string& command) {
  if (command.empty()) {
    std::fputs(kToolHelp, stdout);
    return 0;
  }
  for (const CommandHelp& entry : kCommands) {
    if (command == entry.name) {
      std::fputs(entry.text, stdout);
      return 0;
    }
  }
  // The unknown word goes into the message and not into the command argument, so the hint names
  // 'nuvaudio --help' and not the help of a command that does not exist.
  return UsageError("", "unknown command '" + command + "'");
}

// For command "info" and message "no FILE given" this prints "nuvaudio info: no FILE given" and
// then "Try 'nuvaudio info --help' for more information." An empty command leaves just "nuvaudio"
// in both places. The message is an argument to %s, so a percent sign in a user's word prints as
// it is.
int UsageError(const std::string& command, const std::string& message) {
  const std::string who = command.empty() ? "nuvaudio" : "nuvaudio " + command;
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", who.c_str(),
               message.c_str(), who.c_str());
  return kExitUsage;
}

bool IsCommand(const std::string& word) {
  for (const CommandHelp& entry : kCommands)
    if (word == entry.name) return true;
  // "help" has no row in the table, so it is tested apart.
  return word == "help";
}

}  // namespace nuv::cli
