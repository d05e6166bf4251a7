/*
 * Maps each FormatError value to a fixed English phrase through one switch. The phrases are string
 * literals, so a caller neither owns nor frees the pointer, and it stays valid for the life of the
 * program.
 */
#include "nuv/formats/format_error.h"

namespace nuv {

const char* DescribeFormatError(FormatError error) {
  // There is no default label, so a compiler that warns about unhandled enumerators points here
  // when FormatError gains a value.
  switch (error) {
    case FormatError::kNone: return "no error";
    case FormatError::kShortTag: return "file is shorter than its 4-byte tag";
    case FormatError::kUnknownTag: return "file begins with neither \"Audi\", \"RIFF\" nor \"WAVE\"";
    case FormatError::kRiffTruncated: return "file ends inside the RIFF header";
    case FormatError::kNotWave: return "RIFF form type is not \"WAVE\"";
    case FormatError::kNoDataChunk: return "file ends before a complete \"data\" chunk header";
    case FormatError::kFmtTruncated: return "file ends inside the \"fmt \" chunk";
    case FormatError::kFmtNotPcm: return "format tag is not 1 (PCM)";
    case FormatError::kFmtChannels: return "channel count is not 1 or 2";
    case FormatError::kFmtBits: return "bits per sample is not 4, 8 or 16";
    case FormatError::kDataEmpty: return "\"data\" chunk is empty";
    case FormatError::kDataBeforeFmt: return "\"data\" chunk comes before any \"fmt \" chunk";
    case FormatError::kContainerTruncated: return "container header is shorter than 12 bytes";
    case FormatError::kContainerFormatCode: return "container format code is not 0x8000 or 0x8001";
    case FormatError::kContainerChannels: return "container channel count is not 1 or 2";
    case FormatError::kContainerBitWidth: return "container bit width is not 2, 4, 5, 6, 7 or 8";
  }
  // Reached only by a number that matches no enumerator, such as one cast from an integer, so the
  // result is never null.
  return "unknown error";
}

}  // namespace nuv
