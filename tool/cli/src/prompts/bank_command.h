#pragma once
// nuvaudio bank: a bank of prompts for firmware, in C or binary form.

#include <span>
#include <string>

#include "common/args.h"
#include "sets/set_file.h"

namespace nuv::cli {

inline constexpr OptionDef kBankOptions[] = {
    {"output", 'o', "PATH", "write PATH.h and PATH.c (or PATH.bin and PATH.h)"},
    {"format", 'f', "FORMAT", "c (default): C arrays; bin: one binary file and a C header"},
    {"mode", 'm', "N", "encode the WAV files in codec mode N: 0 (default), 1, 2, 3, 4, 5 or 13"},
    {"bits", 'b', "N", "encode the WAV files with N-bit codes: 2, 4 (mode 0), 5, 6, 7 or 8"},
    {"decision-delay", 0, "N",
     "values the encoder looks past a code before it commits it: 0-16384 (default 128)"},
    {"dll-compatible", 0, nullptr, "encode the WAV files as NuvAudio.dll does (delay 0)"},
    {"name", 0, "ID", "the C name of the bank (default: PATH's base name)"},
    {"help", 'h', nullptr, "show this help"},
};

inline constexpr const char* kBankDescription =
    "Writes a bank of prompts for a player that embeds them: every prompt's ADPCM\n"
    "payload in one array, and an index of name, offset, bytes, exact sample\n"
    "count, sample rate, channels and codec mode. A FILE of audio (WAV of any\n"
    "width, FLAC, MP3, ...) is encoded in MODE, as convert encodes it.\n"
    "An ADPCM container keeps its payload and mode, and takes its sample count\n"
    "from the WAV original of the same name beside it (x.wav for x.adp), since a\n"
    "container stores bytes: a mono mode-0 payload of 4001 bytes may hold 8001\n"
    "samples or 8002. A FOLDER stands for the audio files below it that convert\n"
    "takes, containers left out.\n"
    "\n"
    "A set file (nuvaudio-set.json, written by 'convert -o' with preparation\n"
    "and by 'build'), or a FOLDER holding one, stands for the set's containers:\n"
    "each keeps its payload and takes its exact sample count from the set file,\n"
    "and is named by its name there. Prompts that failed are left out.\n"
    "\n"
    "Each prompt is named by a C identifier made from its file name (its path\n"
    "below FOLDER): every character other than a letter, a digit or '_' becomes\n"
    "'_', and a leading digit gets \"p_\". Two files that give one name are refused.\n"
    "Prompts are ordered by name and each payload starts at a multiple of 4 bytes;\n"
    "the same inputs always give the same bytes. The portable decoder that plays\n"
    "a prompt, nuv_bank_decode.h and .c, is installed in share/nuvaudio/bank.\n";

inline constexpr const char* kBankNotes =
    "Exit status: 0 when the bank was written; 1 when a file cannot be used, two\n"
    "names collide or an output cannot be written; 2 on a usage error.\n";

int RunBank(const ParsedArgs& args);

// Where a bank goes and what it is called.
struct BankTarget {
  std::string base;  // PATH without the bank's extensions
  std::string format = "c";
  std::string id;  // the bank's C name
};

// The bank of a set's prompts that were made without a failure, each with
// the exact frame count its record keeps; said and 1 when a prompt cannot
// be used or a file cannot be written, 0 otherwise.
int WriteSetBank(const SetFile& set, const BankTarget& target, const char* command);

}  // namespace nuv::cli
