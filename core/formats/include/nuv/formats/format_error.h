#pragma once
// Why detection rejected an input, and the one table that gives each reason
// its stable code (for scripts and JSON) and its text (for people).

#include <cstdint>

namespace nuv {

enum class FormatError : std::uint8_t {
  kNone,
  kShortTag,             // fewer than 4 bytes
  kUnknownTag,           // neither "Audi", "RIFF" nor "WAVE"
  kRiffTruncated,        // ends inside the RIFF header
  kNotWave,              // RIFF form type is not "WAVE"
  kNoDataChunk,          // ends before a complete "data" chunk header
  kFmtTruncated,         // ends inside a "fmt " chunk body
  kFmtNotPcm,            // format tag other than 1, 3 and 0xFFFE
  kFmtFloat,             // IEEE float: tag 3, or EXTENSIBLE with the float sub-format
  kFmtExtensible,        // EXTENSIBLE (0xFFFE) with any other sub-format, PCM included
  kFmtChannels,          // channels not 1 or 2
  kFmtBits,              // bits per sample not 4, 8 or 16
  kDataEmpty,            // "data" chunk of size 0
  kDataBeforeFmt,        // "data" chunk before any "fmt " chunk
  kContainerTruncated,   // fewer than 12 header bytes after "Audi"
  kContainerFormatCode,  // format code not 0x8000 or 0x8001
  kContainerChannels,    // channels not 1 or 2
  kContainerBitWidth,    // bit width not 2, 4, 5, 6, 7 or 8
  // Only the readers of the standard formats (docs/formats.md) give these.
  kFmtCodec,       // format tag none of 1, 2, 6, 7 and 0x0011
  kFmtBlockAlign,  // block align, bits or channels that fit no block of the format
  kDataStepIndex,  // an IMA block header's step index past 88
  kDataPredictor,  // an MS ADPCM block header's predictor past the coefficient table
};

// The header field a rejection is about.
enum class FormatField : std::uint8_t {
  kNone,
  kFormatTag,
  kChannels,
  kBits,
  kFormatCode,
  kBitWidth
};

struct FormatErrorInfo {
  FormatError error;
  const char* code;  // stable, lower-case with dashes: "fmt-bits"
  const char* text;  // one line for a person: "bits per sample is not 4, 8 or 16"
  FormatField field = FormatField::kNone;  // the field whose value failed, if one did
  const char* accepted = nullptr;          // what that field may hold: "4, 8 or 16"
  // Whether sox can write an acceptable copy: it writes 16-bit PCM with
  // format tag 1 whatever it reads, as long as there are at most 2 channels.
  bool soxFixes = false;
};

// The table entry of `error`; a value outside the enumeration gets a
// generic entry rather than undefined behaviour.
const FormatErrorInfo& DescribeFormatError(FormatError error);

}  // namespace nuv
