#pragma once
// A bank of prompts for firmware: every prompt's ADPCM payload in one byte
// array, and an index of name, offset, bytes, exact sample count, sample
// rate, channels and codec mode. Written as a C header and source or as one
// binary file with a C header (docs/bank.md); the same inputs always give the
// same bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nuv/prompts/prompt_audio.h"

namespace nuv::bank {

// Where each prompt's payload starts: a multiple of this from the bank's
// first payload byte, so a player may read it in 32-bit words.
inline constexpr std::uint32_t kPayloadAlignment = 4;

// The binary bank's layout (docs/bank.md).
inline constexpr char kBinMagic[4] = {'N', 'U', 'V', 'B'};
// Version 1 has no markers; version 2 adds the marker table after the
// index, and is written only for a bank with a loop or a cue, so a bank
// without them keeps version 1's bytes.
inline constexpr std::uint16_t kBinVersion = 1;
inline constexpr std::uint16_t kBinMarkerVersion = 2;
inline constexpr std::uint32_t kBinHeaderBytes = 16;
inline constexpr std::uint32_t kBinEntryBytes = 20;
inline constexpr std::uint32_t kBinMarkerBytes = 20;

struct Prompt {
  std::string name;    // a C identifier, unique in the bank
  std::string source;  // the file it came from, as given
  prompts::Coded coded;
  std::uint64_t frames = 0;  // the original's exact sample count per channel
  std::uint32_t offset = 0;  // from the first payload byte (set by Layout)
  // The WAV original's loops and cues, within its frames.
  prep::Markers markers;
};

// The identifier a file's name gives: its path below the folder it was found
// in (or its base name), without the extension, every character other than
// a letter, a digit or '_' made '_', and "p_" before a leading digit.
std::string IdentifierFor(std::string_view relativePath);

// A C identifier that names a whole bank: the output's base name (given
// without its extension) so made.
std::string BankIdentifier(std::string_view outputPath);

enum class SourceError : std::uint8_t {
  kNone,
  kUnreadable,       // the file cannot be opened or is refused
  kNoOriginal,       // a container without a sibling WAV original
  kOriginalDiffers,  // the sibling original's channels or rate differ
  kTooShort,         // the container cannot hold the original's samples
  kCodec,            // the codec failed
  kTooLarge,         // past what the bank's 32-bit fields hold
};

// The text of each error, for a person.
const char* SourceErrorText(SourceError error);

struct SourceResult {
  SourceError error = SourceError::kNone;
  // For kUnreadable (the file itself, or a container's original): how the
  // read ended, in the words every command uses (prompts::AudioStatusText).
  prompts::AudioStatus read = prompts::AudioStatus::kOk;
  std::string detail;
  std::string sibling;  // the original consulted, for a container
  // The original's marker chunks that were ignored (malformed).
  std::vector<prep::MarkerFault> markerFaults;
  bool ok() const { return error == SourceError::kNone; }
};

// Makes one prompt from a file. A WAV original is encoded in `mode` with
// `decisionDelay` (nuv_options.decision_delay) and keeps its own sample
// count and its loops and cues. A container keeps its payload and mode as
// they are;
// its sample count, which the container does not store (it stores bytes),
// comes from the WAV original of the same name beside it (x.wav for x.adp),
// which must exist and agree in channels and rate, and which gives its
// loops and cues.
SourceResult MakePrompt(const std::string& path, std::string name, prompts::CodecMode mode,
                        std::uint32_t decisionDelay, Prompt& prompt);

// Makes one prompt from a container whose exact sample count is known (a
// set file records it): the payload must hold those frames' codes exactly.
SourceResult PromptFromContainer(const std::string& path, std::string name, std::uint64_t frames,
                                 Prompt& prompt);

// Sorts the prompts by name and sets their offsets. Returns the index of the
// second of two prompts with the same name, or -1 when all names differ.
long Layout(std::vector<Prompt>& prompts);

// A name of the bank's header that would stand for two things: the
// preprocessor would put one where the other is meant, and the C would not
// build (or build wrong).
struct NameClash {
  std::string identifier;  // the name generated twice, e.g. PROMPTS_COUNT
  long prompt = -1;        // the prompt whose enum constant it is; -1: the bank's own names
  std::string other;       // what else it names, for a person
};

// The first clash between the names a bank's header and source define in
// either form (the header guard, the macros, the arrays, each prompt's enum
// constant) and those of nuv_bank_decode.h, <stdint.h>, <stddef.h> and the C
// implementation; nullopt when every name stands for one thing. `prompts`
// as Layout left them.
std::optional<NameClash> FindNameClash(const std::vector<Prompt>& prompts, const std::string& id,
                                       const std::string& headerName);

// Whether any prompt has a loop or a cue: the bank then has a marker table.
bool HasMarkers(const std::vector<Prompt>& prompts);

// The payloads at their offsets, zero between them.
std::vector<std::uint8_t> PayloadBytes(const std::vector<Prompt>& prompts);

// The C form: `header` is NAME.h, `source` NAME.c, for the bank identifier
// `id` and the header's file name `headerName`. With `binary` the header
// describes the binary file's index instead and there is no source.
struct CText {
  std::string header;
  std::string source;
};
CText WriteC(const std::vector<Prompt>& prompts, const std::string& id,
             const std::string& headerName);
std::string WriteBinHeader(const std::vector<Prompt>& prompts, const std::string& id,
                           const std::string& binName);
std::vector<std::uint8_t> WriteBin(const std::vector<Prompt>& prompts);

}  // namespace nuv::bank
