/*
 * Runs the library's format detection on a stream and restates the outcome for the tool's reports.
 * DetectHeader fills a Detection, and ReasonCode turns its reason into text for scripts.
 */
#include "header.h"

#include "nuv/formats/container.h"
#include "nuv/formats/wav.h"

namespace nuv::cli {

Detection DetectHeader(std::istream& input) {
  Detection d;
  bool isContainer = false;
  FormatError why = FormatError::kNone;
  const bool accepted = DetectInputFormat(input, isContainer, d.params, &why);
  // accepted() looks at the reason alone, so it must be kNone exactly when the library accepted.
  d.reason = accepted ? FormatError::kNone : why;
  // A rejection past the tag stage, such as kFmtBits, still means a WAV was recognised; only a
  // short or unknown tag leaves kUnknown.
  if (isContainer)
    d.kind = InputKind::kContainer;
  else if (accepted || (why != FormatError::kShortTag && why != FormatError::kUnknownTag))
    d.kind = InputKind::kWav;
  // A rejected input keeps its kind and reason, but every field of seen stays empty.
  if (!accepted) return d;
  d.seen.channels = static_cast<std::uint32_t>(d.params.channels);
  d.seen.sampleRate = d.params.sampleRate;
  d.seen.bitsPerSample = static_cast<std::uint32_t>(d.params.bitsPerSample);
  d.seen.dataLength = d.params.dataLength;
  if (isContainer)
    d.seen.formatCode = ContainerFormatForMode(d.params.codecMode).formatCode;
  else
    d.seen.formatTag = 1;
  return d;
}

// With no default case, a compiler can warn about an enumerator left out here.
const char* ReasonCode(FormatError error) {
  switch (error) {
    case FormatError::kNone: return "none";
    case FormatError::kShortTag: return "short-tag";
    case FormatError::kUnknownTag: return "unknown-tag";
    case FormatError::kRiffTruncated: return "riff-truncated";
    case FormatError::kNotWave: return "not-wave";
    case FormatError::kNoDataChunk: return "no-data-chunk";
    case FormatError::kFmtTruncated: return "fmt-truncated";
    case FormatError::kFmtNotPcm: return "fmt-not-pcm";
    case FormatError::kFmtChannels: return "fmt-channels";
    case FormatError::kFmtBits: return "fmt-bits";
    case FormatError::kDataEmpty: return "data-empty";
    case FormatError::kDataBeforeFmt: return "data-before-fmt";
    case FormatError::kContainerTruncated: return "container-truncated";
    case FormatError::kContainerFormatCode: return "container-format-code";
    case FormatError::kContainerChannels: return "container-channels";
    case FormatError::kContainerBitWidth: return "container-bit-width";
  }
  return "unknown";
}

}  // namespace nuv::cli
