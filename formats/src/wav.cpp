/*
 * Recognises an input by its first four bytes, reads its header up to the payload, and builds the
 * header for decoded output. DetectInputFormat passes an "Audi" input to the container reader and
 * walks the chunks of a WAV itself, giving each "fmt " body to ReadWavFmtChunk. The stream
 * position is the state these readers share: each one starts where the last stopped, so the order
 * of reads matters. Writing is separate: WriteWavHeader sends out what EncodeWavHeader fills in.
 */
#include "nuv/formats/wav.h"

#include <algorithm>
#include <cstring>

#include "nuv/formats/byte_order.h"
#include "nuv/formats/byte_stream.h"
#include "nuv/formats/container.h"

namespace nuv {
namespace {

constexpr std::uint32_t kFmtBodyBytes = 16;
constexpr std::uint16_t kFormatTagPcm = 1;

// Returns false in every case, so a refusal can store its reason and leave the reader in one
// statement.
bool Fail(FormatError* why, FormatError error) {
  if (why) *why = error;
  return false;
}

}  // namespace

bool ReadWavFmtChunk(std::istream& input, std::uint32_t chunkSize,
                     std::int32_t& bitsPerSample, std::int32_t& channels,
                     std::uint32_t& sampleRate, CodecMode& codecMode,
                     FormatError* why) {
  // Zero-filled first, so a short chunk reads its missing fields as 0.
  std::uint8_t body[kFmtBodyBytes] = {};
  // A 14-byte chunk fills bytes 0 to 13 and leaves the bit width at 0, so it is refused as
  // kFmtBits and not as truncated.
  const std::size_t wanted = std::min(chunkSize, kFmtBodyBytes);
  if (ReadBytes(input, body, wanted) != wanted) return Fail(why, FormatError::kFmtTruncated);
  // An 18-byte chunk has its last 2 bytes skipped here, which puts the input at the next chunk
  // header.
  if (chunkSize > kFmtBodyBytes) SkipBytes(input, chunkSize - kFmtBodyBytes);

  const std::uint16_t formatTag = LoadLE16(body + 0);
  const std::uint16_t fmtChannels = LoadLE16(body + 2);
  const std::uint16_t bits = LoadLE16(body + 14);
  if (formatTag != kFormatTagPcm) return Fail(why, FormatError::kFmtNotPcm);
  if (fmtChannels != 1 && fmtChannels != 2) return Fail(why, FormatError::kFmtChannels);
  if (bits != 16 && bits != 8 && bits != 4) return Fail(why, FormatError::kFmtBits);

  // Nothing is assigned before the last test has passed, which keeps the promise that a refusal
  // leaves the outputs alone.
  bitsPerSample = bits;
  channels = fmtChannels;
  sampleRate = LoadLE32(body + 4);
  codecMode = 0;
  return true;
}

bool DetectInputFormat(std::istream& input, bool& isContainer,
                       std::int32_t& bitsPerSample, std::int32_t& channels,
                       std::uint32_t& sampleRate, CodecMode& codecMode,
                       std::uint32_t& dataLength, FormatError* why) {
  isContainer = false;
  std::uint8_t tag[4];
  if (ReadBytes(input, tag, 4) != 4) return Fail(why, FormatError::kShortTag);

  if (TagEquals(tag, "Audi")) {
    isContainer = true;
    return ReadContainerHeader(input, bitsPerSample, channels, sampleRate, codecMode,
                               dataLength, why);
  }

  if (TagEquals(tag, "RIFF")) {
    std::uint8_t riff[8];
    if (ReadBytes(input, riff, 8) != 8) return Fail(why, FormatError::kRiffTruncated);
    std::memcpy(tag, riff + 4, 4);  // the RIFF size is never used
    if (!TagEquals(tag, "WAVE")) return Fail(why, FormatError::kNotWave);
  } else if (!TagEquals(tag, "WAVE")) {
    return Fail(why, FormatError::kUnknownTag);
  }

  // Chunk walk: forward only, at least 8 bytes per chunk, so it always ends.
  bool haveFmt = false;
  for (;;) {
    std::uint8_t header[8];
    if (ReadBytes(input, header, 8) != 8) return Fail(why, FormatError::kNoDataChunk);
    const std::uint32_t chunkSize = LoadLE32(header + 4);
    // Overwritten by each chunk in turn. It is the payload length only on success, when the last
    // header read was that of "data".
    dataLength = chunkSize;

    if (TagEquals(header, "fmt ")) {
      // A later "fmt " chunk replaces the values of an earlier one, so the last one before "data"
      // counts.
      if (!ReadWavFmtChunk(input, chunkSize, bitsPerSample, channels, sampleRate, codecMode,
                           why))
        return false;
      haveFmt = true;
    } else if (TagEquals(header, "data")) {
      // Without a format the payload cannot be interpreted.
      if (!haveFmt) return Fail(why, FormatError::kDataBeforeFmt);
      if (chunkSize == 0) return Fail(why, FormatError::kDataEmpty);
      if (why) *why = FormatError::kNone;
      return true;
    } else {
      SkipBytes(input, chunkSize);
    }
  }
}

void EncodeWavHeader(std::uint8_t (&header)[kWavHeaderBytes], std::uint32_t dataLength,
                     std::int32_t channels, std::uint32_t sampleRate) {
  std::memcpy(header, kWavHeaderTemplate, kWavHeaderBytes);
  // Computed wide and then truncated, which equals the 32-bit arithmetic for
  // every value a container can carry (1 or 2 channels, rates below 65536).
  const std::int64_t byteRate = static_cast<std::int64_t>(channels) * 16 * sampleRate / 8;
  // Stereo at 44100 Hz gives a block of 2 * 16 / 8 = 4 bytes and a byte rate of 176400.
  const std::int64_t blockAlign = static_cast<std::int64_t>(channels) * 16 / 8;
  // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes plus the
  // payload.
  StoreLE32(header + 4, dataLength + 36u);
  StoreLE16(header + 20, kFormatTagPcm);
  StoreLE16(header + 22, static_cast<std::uint16_t>(channels & 0xFFFF));
  StoreLE32(header + 24, sampleRate);
  StoreLE32(header + 28, static_cast<std::uint32_t>(byteRate & 0xFFFFFFFF));
  StoreLE16(header + 32, static_cast<std::uint16_t>(blockAlign & 0xFFFF));
  StoreLE16(header + 34, 16);
  StoreLE32(header + 40, dataLength);
}

void WriteWavHeader(std::ostream& output, std::uint32_t dataLength,
                    std::int32_t /*bitsPerSample*/, std::int32_t channels,
                    std::uint32_t sampleRate) {
  std::uint8_t header[kWavHeaderBytes];
  EncodeWavHeader(header, dataLength, channels, sampleRate);
  WriteBytes(output, header, sizeof header);
}

}  // namespace nuv
