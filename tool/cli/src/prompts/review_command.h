#pragma once
// nuvaudio review, and the review page of convert --review.

#include <string>
#include <vector>

#include "common/args.h"
#include "sets/set_file.h"

namespace nuv::cli {

inline constexpr OptionDef kReviewOptions[] = {
    {"output", 'o', "FILE", "write the page to FILE (default: review.html)"},
    {"recursive", 'r', nullptr, "take the files below FOLDER arguments"},
    {"against", 0, nullptr, "the operands after it are the converted files"},
    {"jobs", 'j', "N", "prompts analysed at a time (default: the number of cores)"},
    {"help", 'h', nullptr, "show this help"},
};

inline constexpr const char* kReviewDescription =
    "Writes one HTML page to look at and listen to a converted prompt set, from\n"
    "the file system, with no network and no server. ORIGINALS are any audio\n"
    "convert reads (WAV, FLAC, MP3, ...: a FOLDER stands for all of them);\n"
    "CONVERTED are the ADPCM containers made from them (or WAV files decoded from\n"
    "those). Each original is paired with the converted file of the same name\n"
    "(its path below its FOLDER, or its file name, without the extension).\n"
    "\n"
    "The page has a table of every prompt, worst SNR first, sortable by any\n"
    "column, with a filter box: duration, codec mode, bytes, SNR, peak error,\n"
    "loudness (decoded, and its change from the original), clipped samples and\n"
    "warnings. Clicking a prompt shows the original and decoded waveforms\n"
    "overlaid, the error, a spectrogram of each, and players of the original\n"
    "(A), the decoded prompt (B) and the difference raised to be heard; the key\n"
    "x switches between A and B at the same position.\n"
    "\n"
    "SET, a set file (nuvaudio-set.json, written by 'convert -o' with\n"
    "preparation and by 'build') or a folder holding one, stands for the set's\n"
    "prompts: each decoded prompt is measured against the prepared audio the\n"
    "encoder was given (made again from the master and the set file, bit for\n"
    "bit), and the page plays the master, the prepared and the decoded prompt.\n"
    "Placeholders and prompts that failed under --strict are marked in the table.\n"
    "\n"
    "The page's data go in a folder beside it (review.files for review.html).\n"
    "The original player plays the original file where it is, by its path\n"
    "relative to the page: keep the page and the originals where they are, or\n"
    "move them together.\n";

inline constexpr const char* kReviewNotes =
    "Exit status: 0 when every original was paired and is on the page; 1 when a\n"
    "file could not be read or paired, or the page cannot be written; 2 on a\n"
    "usage error.\n";

int RunReview(const ParsedArgs& args);

struct ReviewPairPaths {
  std::string name;
  std::string original;
  std::string converted;
};

// Writes the page of `pairs` with `jobs` threads; prints what failed.
// Returns 0 when every pair is on the page, 1 otherwise.
int WriteReviewPage(const std::string& page, const std::vector<ReviewPairPaths>& pairs,
                    unsigned jobs, const char* command);

// The page of a set: each prompt's prepared audio made again from its
// master (exactly what was encoded, checked by its hash) measured against
// its decoding, with the master, the prepared and the decoded prompt to
// play. Returns 0 when every prompt is on the page, 1 otherwise.
int WriteSetReview(const std::string& page, const SetFile& set, unsigned jobs, const char* command);

}  // namespace nuv::cli
