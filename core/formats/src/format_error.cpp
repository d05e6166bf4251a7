/*
 * Keeps one table row for each detection error, with its short code, its text and, for errors
 * about a single header field, that field and the values accepted. Lookup uses the enumeration
 * value directly as the row number, so a compile-time check ties the row order to the enumeration.
 * Values past the table get a separate fallback entry.
 */
#include "nuv/formats/format_error.h"

#include <iterator>

namespace nuv {
namespace {

// Every detection error with its code and text, in enumeration order.
constexpr FormatErrorInfo kFormatErrors[] = {
    {FormatError::kNone, "none", "no error"},
    {FormatError::kShortTag, "short-tag", "file is shorter than its 4-byte tag"},
    {FormatError::kUnknownTag, "unknown-tag",
     "file begins with neither \"Audi\", \"RIFF\" nor \"WAVE\""},
    {FormatError::kRiffTruncated, "riff-truncated", "file ends inside the RIFF header"},
    {FormatError::kNotWave, "not-wave", "RIFF form type is not \"WAVE\""},
    {FormatError::kNoDataChunk, "no-data-chunk",
     "file ends before a complete \"data\" chunk header"},
    {FormatError::kFmtTruncated, "fmt-truncated", "file ends inside the \"fmt \" chunk"},
    {FormatError::kFmtNotPcm, "fmt-not-pcm", "format tag is not 1 (PCM)", FormatField::kFormatTag,
     "1 (PCM)", true},
    {FormatError::kFmtFloat, "fmt-float", "samples are IEEE floating point, not integer PCM",
     FormatField::kFormatTag, "1 (PCM, integer samples)", true},
    {FormatError::kFmtExtensible, "fmt-extensible",
     "format tag is 0xFFFE (WAVE_FORMAT_EXTENSIBLE), not 1 (PCM)", FormatField::kFormatTag,
     "1 (plain PCM)", true},
    {FormatError::kFmtChannels, "fmt-channels", "channel count is not 1 or 2",
     FormatField::kChannels, "1 or 2", true},
    {FormatError::kFmtBits, "fmt-bits", "bits per sample is not 4, 8 or 16", FormatField::kBits,
     "4, 8 or 16", true},
    {FormatError::kDataEmpty, "data-empty", "\"data\" chunk is empty"},
    {FormatError::kDataBeforeFmt, "data-before-fmt",
     "\"data\" chunk comes before any \"fmt \" chunk"},
    {FormatError::kContainerTruncated, "container-truncated",
     "container header is shorter than 12 bytes"},
    {FormatError::kContainerFormatCode, "container-format-code",
     "container format code is not 0x8000 or 0x8001", FormatField::kFormatCode, "0x8000 or 0x8001",
     false},
    {FormatError::kContainerChannels, "container-channels", "container channel count is not 1 or 2",
     FormatField::kChannels, "1 or 2", false},
    {FormatError::kContainerBitWidth, "container-bit-width",
     "container bit width is not 2, 4, 5, 6, 7 or 8", FormatField::kBitWidth, "2, 4, 5, 6, 7 or 8",
     false},
    {FormatError::kFmtCodec, "fmt-codec",
     "format tag is none of 1 (PCM), 2 (MS ADPCM), 6 (A-law), 7 (u-law) and 0x0011 (IMA ADPCM)",
     FormatField::kFormatTag, "1, 2, 6, 7 or 0x0011", false},
    {FormatError::kFmtBlockAlign, "fmt-block-align",
     "block align does not fit the format's blocks for its channels and bits"},
    {FormatError::kDataStepIndex, "data-step-index",
     "an IMA ADPCM block header's step index is past 88"},
    {FormatError::kDataPredictor, "data-predictor",
     "an MS ADPCM block header's predictor is past the coefficient table"},
};

// Compares each row's own error with its position. Swapping the rows of kShortTag (1) and
// kUnknownTag (2), for example, makes row 1 hold 2 and the result false.
constexpr bool InEnumerationOrder() {
  for (std::size_t i = 0; i < std::size(kFormatErrors); ++i)
    if (static_cast<std::size_t>(kFormatErrors[i].error) != i) return false;
  return true;
}
// A row left out in the middle shifts the later ones and stops the build. A new enumerator at the
// end without a row passes this check and is described by kUnknownError until its row is added.
static_assert(InEnumerationOrder(), "kFormatErrors is indexed by FormatError");

// Its error member is kNone, so callers can tell it from success only by the code or text.
constexpr FormatErrorInfo kUnknownError = {FormatError::kNone, "unknown", "unknown error"};

}  // namespace

// The reference is to a constant with static storage, so it stays valid for the whole run and
// needs no copy.
const FormatErrorInfo& DescribeFormatError(FormatError error) {
  const auto index = static_cast<std::size_t>(error);
  // The bound check must come before the indexing, since an enum can carry a value that has no
  // enumerator.
  return index < std::size(kFormatErrors) ? kFormatErrors[index] : kUnknownError;
}

}  // namespace nuv
