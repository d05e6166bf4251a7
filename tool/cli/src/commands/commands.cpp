/*
 * Keeps the tool's command table as static data and answers lookups in it. Option rows shared by
 * several commands are spliced at start-up into vectors, and the table's entries view those
 * vectors, so they must be defined above the table and not be resized afterwards. Parser and help
 * read the same rows: one added here is both accepted on the command line and listed. The help
 * command is an entry like the others and, when run, hands the whole table to ShowHelp.
 */
#include "commands/commands.h"

#include "build/build_command.h"
#include "commands/help.h"
#include "common/diagnostics.h"
#include "convert/convert_command.h"
#include "inspect/compare.h"
#include "inspect/info.h"
#include "prepare/options.h"
#include "prompts/bank_command.h"
#include "prompts/review_command.h"

namespace nuv::cli {
namespace {

// Declared ahead of its body because kCommands stores its address while the body reads kCommands;
// one of the two has to be named before it is defined.
int RunHelp(const ParsedArgs& args);

// The options of each command, in the order help lists them.
constexpr OptionDef kConvertOwnOptions[] = {
    {"jobs", 'j', "N", "conversions at a time (default: the number of cores)"},
    {"output-dir", 'o', "DIR", "write the outputs into DIR (created when missing)"},
    {"recursive", 'r', nullptr, "convert the .wav and .adp files below FOLDER arguments"},
    {"mode", 'm', "N", "encode in codec mode N: 0 (default), 1-5 or 13"},
    {"bits", 'b', "N", "N-bit codes to encode with: 2, 4 (mode 0), 5, 6, 7, 8"},
    {"decision-delay", 0, "N",
     "values the encoder looks past a code before it commits it: 0-16384 (default 128)"},
    {"no-clobber", 'n', nullptr, "never replace an existing output; skip that file"},
    {"force", 'f', nullptr, "replace existing outputs (the default; undoes -n)"},
    {"dry-run", 0, nullptr, "show what would be converted, replaced, skipped"},
    {"quiet", 'q', nullptr, "no progress and no summary; only failures and warnings"},
    {"verbose", 'v', nullptr, "a line per finished file, on a terminal too"},
    {"review", 0, "FILE", "then write the review page of the converted WAV files to FILE"},
    {"report", 0, "FILE", "a JSON report into FILE; a summary on standard error"},
    {"set-file", 0, "FILE",
     "the set file into FILE (default with -o and preparation: DIR/nuvaudio-set.json)"},
    {"help", 'h', nullptr, "show this help"},
};
// The last two rows, --help and --version, are the tail that kOneFileOptions counts with its 2.
// Another row meant to stay last changes that number.
constexpr OptionDef kOneFileOwnOptions[] = {
    {"mode", 'm', "N", "encode in codec mode N: 0 (default), 1-5 or 13"},
    {"bits", 'b', "N", "N-bit codes to encode with: 2, 4 (mode 0), 5, 6, 7, 8"},
    {"decision-delay", 0, "N",
     "values the encoder looks past a code before it commits it: 0-16384 (default 128)"},
    {"no-clobber", 'n', nullptr, "never replace an existing OUTPUT"},
    {"force", 'f', nullptr, "replace an existing OUTPUT (the default; undoes -n)"},
    {"quiet", 'q', nullptr, "print nothing but failures and warnings"},
    {"verbose", 'v', nullptr, "say what was converted into what"},
    {"help", 'h', nullptr, "show this help"},
    {"version", 0, nullptr, "show the version"},
};

// A command's own options with the preparation options before its last
// `own_tail` ones (--help and --version stay at the end of the list).
std::vector<OptionDef> WithPreparation(std::span<const OptionDef> own, std::size_t ownTail) {
  // ownTail must not exceed the number of own rows, or the iterator falls before the start. Of
  // convert's 15 rows, with a tail of 1, the first 14 are copied here, then come the preparation
  // and format rows, then --help.
  std::vector<OptionDef> all(own.begin(), own.end() - static_cast<std::ptrdiff_t>(ownTail));
  // begin() and end() come from two separate calls, so PrepOptionDefs, like FormatOptionDefs
  // below, has to give the same sequence each time; a fresh container per call would pair
  // iterators of different objects.
  all.insert(all.end(), PrepOptionDefs().begin(), PrepOptionDefs().end());
  all.insert(all.end(), FormatOptionDefs().begin(), FormatOptionDefs().end());
  all.insert(all.end(), own.end() - static_cast<std::ptrdiff_t>(ownTail), own.end());
  return all;
}
const std::vector<OptionDef> kConvertOptions = WithPreparation(kConvertOwnOptions, 1);
const std::vector<OptionDef> kOneFileOptions = WithPreparation(kOneFileOwnOptions, 2);

// WithReading takes the last row for --help and puts the reading options above it, so --help has
// to stay at the bottom here and in compare's table.
constexpr OptionDef kInfoOwnOptions[] = {
    {"json", 0, nullptr, "one JSON array on standard output, an object per file"},
    {"recursive", 'r', nullptr, "walk FOLDER arguments; print the totals"},
    {"help", 'h', nullptr, "show this help"},
};
constexpr OptionDef kCompareOwnOptions[] = {
    {"json", 0, nullptr, "the figures as one JSON object on standard output"},
    {"recursive", 'r', nullptr, "compare two folders file by file, the worst first"},
    {"help", 'h', nullptr, "show this help"},
};
// info and compare: their own options with --from and a raw stream's
// before --help.
std::vector<OptionDef> WithReading(std::span<const OptionDef> own) {
  // `own` must hold at least one row: end() - 1 and back() have no meaning on an empty span. Of
  // info's three rows this copies json and recursive; help follows the reading rows.
  std::vector<OptionDef> all(own.begin(), own.end() - 1);
  all.insert(all.end(), ReadFormatOptionDefs().begin(), ReadFormatOptionDefs().end());
  all.push_back(own.back());
  return all;
}
const std::vector<OptionDef> kInfoOptions = WithReading(kInfoOwnOptions);
const std::vector<OptionDef> kCompareOptions = WithReading(kCompareOwnOptions);

// Needed although help has no options of its own: ParseArgs rejects whatever a table lacks, so
// without this row it would report --help as unknown.
constexpr OptionDef kHelpOptions[] = {
    {"help", 'h', nullptr, "show this help"},
};

// Printed as it stands, with no wrapping, so the breaks in the text are the ones a user sees, and
// the final one is needed for the blank line before "Options:". The defaults named here, mode 0
// and delay 128, also stand in the option rows above and have to change with them. On the low 16
// bits: a rate of 96000 Hz would be kept as 96000 - 65536 = 30464.
constexpr const char* kConvertDescription =
    "Converts each FILE by its content, as the one-file form does: a WAV file\n"
    "becomes NAME.adp, an ADPCM container becomes NAME.wav. Outputs go beside\n"
    "their inputs, or into DIR. With --recursive a FOLDER argument stands for\n"
    "every .wav and .adp file below it, and under DIR each output keeps its\n"
    "path relative to that FOLDER (music/a/b.wav from 'convert -r -o out music'\n"
    "is out/a/b.adp).\n"
    "FILE '-' reads standard input; its output is written to standard output.\n"
    "WAV inputs are encoded in codec mode 0 unless --mode or --bits says\n"
    "otherwise, with a decision delay of 128 unless --decision-delay does\n"
    "(0, as --dll-compatible gives, writes NuvAudio.dll's bytes). --to FORMAT\n"
    "codes them in a standard format instead (IMA or MS ADPCM WAV, G.711 WAV,\n"
    "raw IMA or G.711: 'nuvaudio help formats'), each output named with that\n"
    "format's extension.\n"
    "\n"
    "Any other audio file libsndfile reads (FLAC, Ogg, MP3, AIFF, CAF, WAV of\n"
    "any width or float, more than two channels) becomes NAME.adp too: it is\n"
    "decoded, prepared as the options below ask and encoded, and a folder walk\n"
    "takes it. A file the DLL accepts, with no preparation option, is\n"
    "converted by the library's own conversion, as the DLL converts it at\n"
    "--decision-delay 0.\n"
    "\n"
    "An existing output is replaced only once its new content is complete; an\n"
    "input is never overwritten, and two inputs that would give the same output\n"
    "are refused after the first. A sample rate above 65535 Hz is warned about:\n"
    "the container keeps only its low 16 bits.\n";

// Status 130 follows the shell convention of 128 plus the signal number, SIGINT being 2.
constexpr const char* kConvertNotes =
    "Progress goes to standard error: a progress bar with the bytes done and an\n"
    "estimate of the time left on a terminal, a line per file otherwise; then a\n"
    "summary and every failure with its message. Ctrl-C stops starting new\n"
    "files, lets running ones finish and lists the files not converted; a second\n"
    "Ctrl-C stops at once and removes the unfinished outputs.\n"
    "\n"
    "Exit status: 0 when every file converted or was skipped by --no-clobber;\n"
    "1 when any failed or was refused; 2 on a usage error; 130 when interrupted.\n";

constexpr const char* kInfoDescription =
    "Shows what each FILE holds, from its header alone, as the converter reads it.\n"
    "WAV file: format, channels, sample rate, bits, payload bytes and duration.\n"
    "ADPCM container: format code, codec mode, bit width, channels, sample rate,\n"
    "payload bytes and estimated duration. A file the converter would reject is\n"
    "named as such, with the reason, the header fields that could be read and\n"
    "a way to convert it where a common tool has one. A file the tool reads with\n"
    "libsndfile (FLAC, 24-bit or float WAV, MP3, ...): format, sample type,\n"
    "channels, sample rate, duration, and why NuvAudio.dll refuses it. A file of a\n"
    "standard format (IMA, MS ADPCM or G.711 WAV; raw .ima, .ul, .al, or --from):\n"
    "the format and what the library's decoder of it reads. FILE '-' reads\n"
    "standard input.\n"
    "With --recursive a FOLDER argument stands for every file below it that\n"
    "convert would take, and the totals follow (files, duration, bytes).\n";

constexpr const char* kInfoNotes =
    "Exit status: 0 when the tool reads every file; 1 when one cannot be opened\n"
    "or read, or the output cannot be written; 2 on a usage error.\n";

// The operands are not interchangeable: OTHER is the one brought to REFERENCE's channels and rate,
// and folder pairs are looked up from REFERENCE's files, so swapping the two can change the
// figures.
constexpr const char* kCompareDescription =
    "Compares the samples of two files, as after a round trip through the ADPCM\n"
    "container: signal-to-noise ratio in dB, peak and RMS error (in 16-bit\n"
    "sample units and dBFS), and the difference in length. 4- and 8-bit samples\n"
    "are widened to 16 bits as the encoder widens them; a container is decoded\n"
    "by our decoder, a standard format (IMA, MS ADPCM, G.711; --from) by the\n"
    "library's decoder of it; any other file libsndfile reads as convert prepares it.\n"
    "Samples are compared over the common length; where the channel count or\n"
    "the rate differs, OTHER is first brought to REFERENCE's (channels averaged\n"
    "or copied, libsoxr), which is said. With --recursive, REFERENCE and OTHER are folders: each "
    "file below\n"
    "REFERENCE is compared with the file of the same path or name below OTHER\n"
    "(x.wav with x.adp), the worst first.\n";

constexpr const char* kCompareNotes =
    "Exit status: 0 when both files (every pair) were compared; 1 when a file\n"
    "cannot be read or has no counterpart; 2 on a usage error.\n";

// The words 'profiles' and 'formats' are matched literally in ShowHelp and shown again in the
// operands of the help row below; the three places have to agree.
constexpr const char* kHelpDescription =
    "Shows the tool's help, or COMMAND's, or with 'profiles' each preparation\n"
    "profile and the options it stands for, or with 'formats' each format --to\n"
    "writes and --from reads.\n";

// The commands, in the order help lists them.
const Command kCommands[] = {
    {"convert", "FILE|FOLDER...", "convert many files in parallel, with progress",
     kConvertDescription, kConvertOptions, kConvertNotes, RunConvert},
    {"info", "FILE|FOLDER...", "show what a file holds, from its header", kInfoDescription,
     kInfoOptions, kInfoNotes, RunInfo},
    {"compare", "REFERENCE OTHER", "SNR, peak and RMS error, and length difference",
     kCompareDescription, kCompareOptions, kCompareNotes, RunCompare},
    {"review", "SET | ORIGINALS... --against CONVERTED...",
     "a page to look at and listen to a converted set", kReviewDescription, kReviewOptions,
     kReviewNotes, RunReview},
    {"bank", "-o PATH FILE|FOLDER...", "a bank of prompts for firmware: C arrays or one binary",
     kBankDescription, kBankOptions, kBankNotes, RunBank},
    {"build", "LIST -o DIR", "a prompt list in, a set out: prepared, encoded, reviewed, banked",
     kBuildDescription, BuildOptions(), kBuildNotes, RunBuild},
    {"help", "[COMMAND|profiles|formats]",
     "show this help, a command's, the profiles or the formats", kHelpDescription, kHelpOptions, "",
     RunHelp},
};

// Checks the operand count itself, since ParseArgs accepts any number. No operand becomes the
// empty string, which ShowHelp takes as a request for the tool's own help; an unknown COMMAND is
// turned down there, not here.
int RunHelp(const ParsedArgs& args) {
  if (args.operands.size() > 1) return UsageError("help", "expected at most one COMMAND");
  return ShowHelp(kCommands, OneFileOptions(), args.operands.empty() ? "" : args.operands[0]);
}

}  // namespace

// The view stays valid for the whole run, but the table is filled during static initialization, as
// its entries take spans of vectors. Another file's static initializer must not call this, because
// the order between files is not fixed.
std::span<const Command> Commands() { return kCommands; }

std::span<const OptionDef> OneFileOptions() { return kOneFileOptions; }

// Compares whole names, case included, so 'Info' and './info' find nothing; the latter is how a
// file named like a command can be told from it. The pointer leads into kCommands and is not the
// caller's to free.
const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

}  // namespace nuv::cli
