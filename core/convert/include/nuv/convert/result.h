#pragma once
// What one conversion ended with, as values: the status, what lies behind
// a failure, the detection and the payload counts.

#include <cstdint>

#include "nuv/formats/detect.h"

namespace nuv {

enum class ConversionStatus : std::uint8_t {
  kConverted,
  kCannotOpenInput,
  kCannotCreateOutput,
  kInvalidFormat,
  kLoadLibraries,
  kFileAccess,
  kInvalidArgument,  // an unknown codec mode, an output that cannot move back
  kCancelled,        // the progress callback asked to stop
};

// What a failure was, beyond its status, where the conversion knows.
enum class FailureDetail : std::uint8_t {
  kNone,
  kReadError,       // a read failed; osError tells why
  kWriteError,      // a write, move or flush failed; osError tells why
  kSameFile,        // the output is the input under another name
  kEncoderLibrary,  // the encoder library could not be loaded
  kDecoderLibrary,
  kEncoderEntry,  // the encoder library lacks its entry
  kDecoderEntry,
  kCodecContract,  // a codec result outside its contract
  kTooLong,        // the result cannot fit its 32-bit header field
  kNoMemory,
  kNotSeekable,  // the output cannot move back for its header
  // Why an argument was refused (kInvalidArgument).
  kUnknownMode,      // a codec mode the codec does not know
  kNotContainer,     // a WAV input where only a container will do
  kMissingArgument,  // a null pointer, a missing callback or a negative descriptor
  kChannels,         // a channel count other than 1 or 2
  kUnknownFlag,      // a flag bit the call does not know
  kStructTooSmall,   // a struct whose `size` does not reach its first member
};

struct ConversionResult {
  ConversionStatus status = ConversionStatus::kConverted;
  FailureDetail detail = FailureDetail::kNone;
  int osError = 0;                    // the system's error number behind `detail`
  Detection detection;                // filled once detection ran
  CodecMode codecMode = 0;            // container input: its mode; WAV input: the mode encoded in
  std::uint64_t payloadBytesIn = 0;   // payload bytes read from the input
  std::uint64_t payloadBytesOut = 0;  // payload bytes written (the output header's length)
  bool ok() const { return status == ConversionStatus::kConverted; }
};

}  // namespace nuv
