#pragma once
// What the library's header reader makes of an input, in the shape the tool
// reports from: the kind, the reason for a rejection, the accepted values
// and the header fields that could be read.

#include <cstdint>
#include <istream>
#include <optional>

#include "nuv/formats/audio_params.h"
#include "nuv/formats/format_error.h"

namespace nuv::cli {

enum class InputKind : std::uint8_t { kUnknown, kWav, kContainer };

struct HeaderFields {
  std::optional<std::uint16_t> formatTag;
  std::optional<std::uint16_t> subFormat;
  std::optional<std::uint32_t> channels;
  std::optional<std::uint32_t> sampleRate;
  std::optional<std::uint32_t> bitsPerSample;
  std::optional<std::uint16_t> formatCode;
  std::optional<std::uint32_t> dataLength;
};

struct Detection {
  InputKind kind = InputKind::kUnknown;
  FormatError reason = FormatError::kNone;
  AudioParams params{};
  HeaderFields seen;
  bool accepted() const { return reason == FormatError::kNone; }
  bool isContainer() const { return kind == InputKind::kContainer; }
};

// Reads the tag and the header; on acceptance the input stands at the first
// payload byte.
Detection DetectHeader(std::istream& input);

// The stable code of a reason, for scripts reading --json ("fmt-bits").
const char* ReasonCode(FormatError error);

}  // namespace nuv::cli
