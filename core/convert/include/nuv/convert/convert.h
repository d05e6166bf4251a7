#pragma once
// One conversion: WAV in gives an ADPCM container out, a container in gives
// a 16-bit PCM WAV file out; the input's content alone decides.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "nuv/convert/result.h"
#include "nuv/convert/stream.h"
#include "nuv/formats/detect.h"

namespace nuv {

// Told the payload bytes read so far and the payload's length as its header
// states it, as the payload is read; returning false stops the conversion
// (kCancelled).
using ProgressCallback =
    std::function<bool(std::uint64_t payloadBytesRead, std::uint64_t payloadDeclared)>;

struct StreamOptions {
  // Folder to load the codec libraries from instead of the normal search.
  std::string codecDirectory;
  // The mode a WAV input is encoded in: 0, 1, 2, 3, 4, 5 or 13.
  CodecMode codecMode = 0;
  // Values per channel the encoder's search may see past a code before it
  // commits it (up to kMostDecisionDelay). 0 encodes through the codec
  // entry, 64 values a call: the bytes NuvAudio.dll writes.
  std::size_t decisionDelay = 0;
  ProgressCallback progress;  // may be empty
  // The path functions keep their walk; the stream API reads pad bytes.
  ChunkPadding padding = ChunkPadding::kNone;
};

// The seven modes the codec knows, the default first.
inline constexpr CodecMode kCodecModes[] = {0, 1, 2, 3, 4, 5, 13};
bool IsCodecMode(CodecMode mode);
// The longest decision delay a conversion takes: the codec core's.
inline constexpr std::size_t kMostDecisionDelay = 16384;

// Runs one conversion from `input` (read from where it stands, only as far
// as its header's length) to `output` (written from where it began, then
// moved back for the header) on the caller's thread. Neither is closed;
// the output is flushed after a successful run.
ConversionResult ConvertStream(ByteSource& input, ByteSink& output,
                               const StreamOptions& options = {});

// Reads the input's header only, as a conversion would: kConverted when a
// conversion would accept it, kInvalidFormat (detection.reason tells why),
// or kFileAccess when a read failed. The input is left at its first payload
// byte when accepted.
ConversionResult ProbeStream(ByteSource& input, ChunkPadding padding = ChunkPadding::kNone);

// Called with the result while the files that were opened are still open,
// so a message shown from it is on screen before they are closed.
using BeforeClose = std::function<void(const ConversionResult& result)>;

// The path form: opens the input, refuses an output that is the input under
// another name, creates (truncates) the output, and runs ConvertStream over
// the two files. Shows nothing.
ConversionResult ConvertPaths(const char* inputPath, const char* outputPath,
                              const StreamOptions& options, const BeforeClose& beforeClose = {});

// The path form in mode 0, as the exported functions run it.
struct ConversionOptions {
  // Folder to load the codec libraries from instead of the normal search.
  std::string codecDirectory;
  // Called from the converting thread as payload bytes are read (may be empty).
  std::function<void(std::uint64_t payloadBytesRead)> progress;
  BeforeClose beforeClose;
};

ConversionResult Convert(const char* inputPath, const char* outputPath,
                         const ConversionOptions& options = {});

// ProbeStream on the file at `inputPath`; kCannotOpenInput when it cannot be
// opened.
ConversionResult ProbeFile(const char* inputPath, ChunkPadding padding = ChunkPadding::kNone);

}  // namespace nuv
