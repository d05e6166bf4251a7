#pragma once
// One conversion as the tool runs it: from an opened input to an open
// output through the library's public API, with the result as the API's
// values, and the texts the commands show for it, all from the library's
// tables.

#include <cstdint>
#include <functional>
#include <string>

#include "common/files.h"
#include "nuvaudio_api.h"

namespace nuv::cli {

struct ConvertSettings {
  int codecMode = 0;  // for a WAV input
  // The encoder's decision delay; 0 writes NuvAudio.dll's bytes.
  std::uint32_t decisionDelay = NUV_DECISION_DELAY_BEST;
  // A stream in a coded WAV form (IsCodedWavForm) is decoded on the way in
  // and encoded as its 16-bit values; false refuses it, as NuvAudio.dll does.
  bool decodeCodedWav = true;
};

// Whether the library's probe refused a WAV input only for a coded form
// its own decoders read: IMA ADPCM (0x0011), Microsoft ADPCM (2), G.711
// A-law (6) or u-law (7).
bool IsCodedWavForm(const nuv_result& probe);

// A result with every field cleared but its size.
nuv_result EmptyResult();
// A failure the tool finds itself (an output it cannot create, an output
// that is the input), described with the library's own values.
nuv_result FailureResult(nuv_status status, nuv_detail detail = NUV_DETAIL_NONE, int osError = 0);

inline bool Succeeded(const nuv_result& result) { return result.status == NUV_OK; }

// Converts `input` into `outputFd`, which must be seekable (a temporary or
// a regular file), from its current position. `progress` is told the
// payload bytes read so far. A stream in a coded WAV form is read through
// the library's decoder of its form, only as far as its data chunk goes,
// and encoded as a 16-bit PCM WAV stream of the values decoded; a refusal
// of the decoder's comes back as its result.
nuv_result Convert(OpenedInput& input, int outputFd, const ConvertSettings& settings,
                   const std::function<void(std::uint64_t)>& progress = {});

// The library's probe of `input`'s header, read from where it stands (the
// bytes already taken from a stream first); a stream is left at its first
// payload byte when accepted.
nuv_result Probe(OpenedInput& input);
// The same for a named regular file, opened as every input is (on Windows
// through the wide calls, which the library's path form does not use);
// NUV_ERROR_OPEN_INPUT when it cannot be opened.
nuv_result ProbePath(const std::string& path);

// The message the library shows for `result`, naming the user's files
// (escaped for the terminal); empty for success.
std::string LibraryMessage(const nuv_result& result, const std::string& input,
                           const std::string& output);

// Why `result` failed, for a person: the header test that failed and what
// is accepted, or the system's reason behind the failure. Names are not
// escaped here; `fix` gets the command that makes a rejected input
// acceptable, where one exists. Empty when the library knows no more than
// its message says.
std::string FailureReason(const nuv_result& result, const std::string& input, std::string* fix);

// "96000 Hz will be stored as 30464 Hz (the container keeps 16 bits of the
// rate)" for a WAV input whose rate the container's 16-bit field cannot
// hold; empty otherwise.
std::string RateWarning(const nuv_result& result);
// The same for a rate known otherwise; the one text of that warning.
std::string RateWarningText(std::uint32_t rate);

// The codec mode of `--mode N` or `--bits N` (one of them given), or -1
// with `error` set.
int ParseCodecMode(const std::string* mode, const std::string* bits, std::string& error);

// The decision delay of `--decision-delay N` (`delay`, nullptr when not
// given) and --dll-compatible: N, 0 for --dll-compatible, the library's
// best by default. -1 with `error` for an N out of range or one beside
// --dll-compatible other than 0.
long ParseDecisionDelay(const std::string* delay, bool dllCompatible, std::string& error);

}  // namespace nuv::cli
