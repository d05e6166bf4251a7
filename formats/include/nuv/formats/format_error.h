#pragma once
// Why a header reader rejected its input. The library itself only needs the
// yes/no answer; tools use the reason to tell a user which test failed.

namespace nuv {

enum class FormatError {
  kNone,
  kShortTag,            // fewer than 4 bytes
  kUnknownTag,          // neither "Audi", "RIFF" nor "WAVE"
  kRiffTruncated,       // ends inside the RIFF header
  kNotWave,             // RIFF form type is not "WAVE"
  kNoDataChunk,         // ends before a complete "data" chunk header
  kFmtTruncated,        // ends inside a "fmt " chunk body
  kFmtNotPcm,           // format tag is not 1
  kFmtChannels,         // channels not 1 or 2
  kFmtBits,             // bits per sample not 4, 8 or 16
  kDataEmpty,           // "data" chunk of size 0
  kDataBeforeFmt,       // "data" chunk before any "fmt " chunk
  kContainerTruncated,  // fewer than 12 header bytes after "Audi"
  kContainerFormatCode, // format code not 0x8000 or 0x8001
  kContainerChannels,   // channels not 1 or 2
  kContainerBitWidth,   // bit width not 2, 4, 5, 6, 7 or 8
};

const char* DescribeFormatError(FormatError error);

}  // namespace nuv
