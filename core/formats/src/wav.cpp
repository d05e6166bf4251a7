#include "nuv/formats/wav.h"

#include <algorithm>
#include <cstring>

#include "nuv/formats/byte_order.h"
#include "nuv/formats/byte_stream.h"

namespace nuv {
namespace {

constexpr std::uint32_t kFmtBodyBytes = 16;
constexpr std::uint16_t kFormatTagPcm = 1;
constexpr std::uint16_t kFormatTagFloat = 3;
constexpr std::uint16_t kFormatTagExtensible = 0xFFFE;
// WAVE_FORMAT_EXTENSIBLE: 16 common bytes, cbSize, valid bits, channel mask,
// then the sub-format GUID whose first two bytes are the format tag it means.
constexpr std::uint32_t kFmtExtensibleBytes = 26;
constexpr std::size_t kFmtSubFormatOffset = 24;

}  // namespace

FormatError ReadWavFmtChunk(std::istream& input, std::uint32_t chunkSize, AudioParams& params,
                            HeaderFields& seen) {
  // Zero-filled first, so a short chunk reads its missing fields as 0.
  std::uint8_t body[kFmtExtensibleBytes] = {};
  const std::size_t wanted = std::min(chunkSize, kFmtBodyBytes);
  if (ReadBytes(input, body, wanted) != wanted) return FormatError::kFmtTruncated;
  const std::uint16_t formatTag = LoadLE16(body + 0);
  std::uint32_t rest = chunkSize - static_cast<std::uint32_t>(wanted);
  // An EXTENSIBLE chunk names its real format in the sub-format GUID, read
  // only to say why the file is refused.
  if (formatTag == kFormatTagExtensible && rest >= kFmtExtensibleBytes - kFmtBodyBytes) {
    const std::size_t more = kFmtExtensibleBytes - kFmtBodyBytes;
    if (ReadBytes(input, body + kFmtBodyBytes, more) == more)
      seen.subFormat = LoadLE16(body + kFmtSubFormatOffset);
    rest -= static_cast<std::uint32_t>(more);
  }
  SkipBytes(input, rest);

  const std::uint16_t fmtChannels = LoadLE16(body + 2);
  const std::uint16_t bits = LoadLE16(body + 14);
  seen.formatTag = formatTag;
  seen.channels = fmtChannels;
  seen.sampleRate = LoadLE32(body + 4);
  seen.bitsPerSample = bits;
  if (formatTag == kFormatTagFloat ||
      (formatTag == kFormatTagExtensible && seen.subFormat == kFormatTagFloat))
    return FormatError::kFmtFloat;
  if (formatTag == kFormatTagExtensible) return FormatError::kFmtExtensible;
  if (formatTag != kFormatTagPcm) return FormatError::kFmtNotPcm;
  if (fmtChannels != 1 && fmtChannels != 2) return FormatError::kFmtChannels;
  if (bits != 16 && bits != 8 && bits != 4) return FormatError::kFmtBits;

  params.bitsPerSample = bits;
  params.channels = fmtChannels;
  params.sampleRate = *seen.sampleRate;
  params.codecMode = 0;
  return FormatError::kNone;
}

void EncodeWavHeader(std::uint8_t (&header)[kWavHeaderBytes], std::uint32_t dataLength,
                     std::int32_t channels, std::uint32_t sampleRate) {
  std::memcpy(header, kWavHeaderTemplate, kWavHeaderBytes);
  // Computed wide and then truncated, which equals the 32-bit arithmetic for
  // every value a container can carry (1 or 2 channels, rates below 65536).
  const std::int64_t byteRate = static_cast<std::int64_t>(channels) * 16 * sampleRate / 8;
  const std::int64_t blockAlign = static_cast<std::int64_t>(channels) * 16 / 8;
  StoreLE32(header + 4, dataLength + 36u);
  StoreLE16(header + 20, kFormatTagPcm);
  StoreLE16(header + 22, static_cast<std::uint16_t>(channels & 0xFFFF));
  StoreLE32(header + 24, sampleRate);
  StoreLE32(header + 28, static_cast<std::uint32_t>(byteRate & 0xFFFFFFFF));
  StoreLE16(header + 32, static_cast<std::uint16_t>(blockAlign & 0xFFFF));
  StoreLE16(header + 34, 16);
  StoreLE32(header + 40, dataLength);
}

void WriteWavHeader(std::ostream& output, std::uint32_t dataLength, std::int32_t /*bitsPerSample*/,
                    std::int32_t channels, std::uint32_t sampleRate) {
  std::uint8_t header[kWavHeaderBytes];
  EncodeWavHeader(header, dataLength, channels, sampleRate);
  WriteBytes(output, header, sizeof header);
}

}  // namespace nuv
