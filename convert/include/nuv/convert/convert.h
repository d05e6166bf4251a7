#pragma once
// One conversion: WAV in gives an ADPCM container out, a container in gives
// a 16-bit PCM WAV file out; the input's content alone decides.

#include <cstdint>
#include <functional>
#include <string>

#include "nuv/formats/detect.h"

namespace nuv {

enum class ConversionStatus : std::uint8_t {
  kConverted,
  kCannotOpenInput,
  kCannotCreateOutput,
  kInvalidFormat,
  kLoadLibraries,
  kFileAccess,
};

struct ConversionResult {
  ConversionStatus status = ConversionStatus::kConverted;
  Detection detection;                // filled once detection ran
  std::uint64_t payloadBytesIn = 0;   // payload bytes read from the input
  std::uint64_t payloadBytesOut = 0;  // payload bytes written (the output header's length)
  bool ok() const { return status == ConversionStatus::kConverted; }
};

struct ConversionOptions {
  // Folder to load the codec libraries from instead of the normal search.
  std::string codecDirectory;
  // Called from the converting thread as payload bytes are read (may be empty).
  std::function<void(std::uint64_t payloadBytesRead)> progress;
  // Called with the result while the files that were opened are still open,
  // so a message shown from it is on screen before they are closed.
  std::function<void(const ConversionResult& result)> beforeClose;
};

// Runs one conversion on the caller's thread and shows nothing.
ConversionResult Convert(const char* inputPath, const char* outputPath,
                         const ConversionOptions& options = {});

}  // namespace nuv
