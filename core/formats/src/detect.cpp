#include "nuv/formats/detect.h"

#include <cstring>

#include "nuv/formats/byte_order.h"
#include "nuv/formats/byte_stream.h"
#include "nuv/formats/container.h"
#include "nuv/formats/wav.h"

namespace nuv {
namespace {

Detection& Reject(Detection& detection, FormatError reason) {
  detection.reason = reason;
  return detection;
}

// After a body of odd size, steps over the zero byte a RIFF writer pads it
// with; any other byte is the next chunk's id, left to be read.
void SkipPadByte(std::istream& input, std::uint32_t chunkSize, ChunkPadding padding) {
  if (padding != ChunkPadding::kRiff || chunkSize % 2 == 0 || !input.good()) return;
  if (input.peek() == 0) input.get();
}

// Walks the chunks up to the first "data" chunk: forward only, at least 8
// bytes per chunk, so it always ends.
void WalkChunks(std::istream& input, Detection& detection, ChunkPadding padding) {
  bool haveFmt = false;
  for (;;) {
    std::uint8_t header[8];
    if (ReadBytes(input, header, 8) != 8) {
      Reject(detection, FormatError::kNoDataChunk);
      return;
    }
    const std::uint32_t chunkSize = LoadLE32(header + 4);
    if (TagEquals(header, "fmt ")) {
      const FormatError reason =
          ReadWavFmtChunk(input, chunkSize, detection.params, detection.seen);
      if (reason != FormatError::kNone) {
        Reject(detection, reason);
        return;
      }
      haveFmt = true;
      SkipPadByte(input, chunkSize, padding);
    } else if (TagEquals(header, "data")) {
      detection.seen.dataLength = chunkSize;
      // Without a format the payload cannot be interpreted.
      if (!haveFmt)
        Reject(detection, FormatError::kDataBeforeFmt);
      else if (chunkSize == 0)
        Reject(detection, FormatError::kDataEmpty);
      else
        detection.params.dataLength = chunkSize;
      return;
    } else {
      SkipBytes(input, chunkSize);
      SkipPadByte(input, chunkSize, padding);
    }
  }
}

}  // namespace

Detection DetectInputFormat(std::istream& input, ChunkPadding padding) {
  Detection detection;
  std::uint8_t tag[4];
  if (ReadBytes(input, tag, 4) != 4) return Reject(detection, FormatError::kShortTag);

  if (TagEquals(tag, "Audi")) {
    detection.kind = InputKind::kContainer;
    detection.reason = ReadContainerHeader(input, detection.params, detection.seen);
    return detection;
  }

  if (TagEquals(tag, "RIFF")) {
    detection.kind = InputKind::kWav;
    std::uint8_t riff[8];
    if (ReadBytes(input, riff, 8) != 8) return Reject(detection, FormatError::kRiffTruncated);
    std::memcpy(tag, riff + 4, 4);  // the RIFF size is never used
    if (!TagEquals(tag, "WAVE")) return Reject(detection, FormatError::kNotWave);
  } else if (TagEquals(tag, "WAVE")) {
    detection.kind = InputKind::kWav;
  } else {
    return Reject(detection, FormatError::kUnknownTag);
  }
  WalkChunks(input, detection, padding);
  return detection;
}

}  // namespace nuv
