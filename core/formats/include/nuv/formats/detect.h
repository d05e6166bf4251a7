#pragma once
// Input detection: what the first tag says the input is, its header fields
// and, when it is refused, why.

#include <cstdint>
#include <istream>
#include <optional>

#include "nuv/formats/audio_params.h"
#include "nuv/formats/format_error.h"

namespace nuv {

enum class InputKind : std::uint8_t { kUnknown, kWav, kContainer };

// Header fields as far as they were read, for accepted and rejected input
// alike: a rejected 24-bit file still tells its channels and rate.
struct HeaderFields {
  std::optional<std::uint16_t> formatTag;  // WAV "fmt " format tag
  std::optional<std::uint16_t> subFormat;  // EXTENSIBLE: first two bytes of the GUID
  std::optional<std::uint32_t> channels;
  std::optional<std::uint32_t> sampleRate;
  std::optional<std::uint32_t> bitsPerSample;  // WAV bits per sample / container bit width
  std::optional<std::uint16_t> formatCode;     // container
  std::optional<std::uint32_t> dataLength;     // "data" size / container length field
};

struct Detection {
  InputKind kind = InputKind::kUnknown;
  FormatError reason = FormatError::kNone;  // kNone exactly when accepted
  AudioParams params{};                     // all five meaningful when accepted
  HeaderFields seen;
  bool accepted() const { return reason == FormatError::kNone; }
  bool isContainer() const { return kind == InputKind::kContainer; }
};

// Where the chunk walk looks for the header after a chunk of odd size.
enum class ChunkPadding : std::uint8_t {
  // Right after the body: the path functions' walk, whose files a pad byte
  // would misalign by one.
  kNone,
  // One byte further when that byte is 0: the pad byte RIFF writers put
  // after an odd body, which libsndfile, sox and ffmpeg skip. A chunk id
  // never begins with a zero byte, so files written without the pad read
  // the same.
  kRiff,
};

// Reads the input's first tag and its header. For "Audi" the container
// header is read; otherwise a RIFF/WAVE file is walked chunk by chunk up to
// its "data" chunk, skipping other chunks by reading when the input cannot
// seek. On acceptance the input stands at the first payload byte.
Detection DetectInputFormat(std::istream& input, ChunkPadding padding = ChunkPadding::kNone);

}  // namespace nuv
