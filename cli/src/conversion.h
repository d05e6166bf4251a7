#pragma once
// One conversion as the tool runs it: from an open input to an open output
// through the library, with the outcome as values the commands report from.

#include <cstdint>
#include <functional>
#include <string>

#include "nuv/formats/detect.h"

namespace nuv::cli {

struct ConversionOutcome {
  bool ok = false;
  // The library's message for a failure, naming the user's paths (escaped
  // for text output); empty on success.
  std::string message;
  Detection detection;  // what the header reader found, accepted or not
  std::uint64_t payloadBytesIn = 0;  // payload bytes the conversion read
  // The failure is the header's: `detection` says why.
  bool invalidFormat() const { return !detection.accepted(); }
};

// Converts the file open at `inputFd` into `outputPath`, which the library
// creates or truncates (FdPath of an open temporary, or the user's path).
// `inputName` and `outputName` are what messages show.
ConversionOutcome ConvertOpened(int inputFd, const std::string& outputPath,
                                const std::string& inputName,
                                const std::string& outputName,
                                const std::function<void(std::uint64_t)>& progress = {});

// "96000 Hz will be stored as 30464 Hz" for a WAV input whose rate the
// container's 16-bit field cannot hold; empty otherwise.
std::string RateWarning(const Detection& detection);

}  // namespace nuv::cli
