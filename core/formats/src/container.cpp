/*
 * Translates between codec modes and the 12-byte big-endian header that follows a container's tag,
 * for reading and writing. Both directions share one mode table, so a listed mode written to a
 * header is read back as the same mode. The reader expects the stream just past the four-byte tag,
 * copies the raw fields out for reporting, checks them, and only then fills the decoding
 * parameters. The writer builds the header in memory first, so the bytes can also be had without a
 * stream.
 */
#include "nuv/formats/container.h"

#include <algorithm>
#include <cstring>

#include "nuv/formats/byte_order.h"
#include "nuv/formats/byte_stream.h"

namespace nuv {
namespace {

// Codec mode -> (format code, bit width) as the writer stores it.
struct ModeFormat {
  CodecMode mode;
  ContainerFormat format;
};
// Searched by mode when writing and by code and width when reading, so each pair may occur only
// once. Widths do not follow the mode numbers: mode 4 is 8 bits wide, mode 5 is 4.
constexpr ModeFormat kCodecModeTable[] = {
    {0, {kFormatCodeIma, 4}},  {1, {kFormatCodeNuv, 5}}, {2, {kFormatCodeNuv, 6}},
    {3, {kFormatCodeNuv, 7}},  {4, {kFormatCodeNuv, 8}}, {5, {kFormatCodeNuv, 4}},
    {13, {kFormatCodeNuv, 2}},
};
// A mode outside the table, such as 6, gets the same pair as mode 13 and therefore reads back as
// 13.
constexpr ContainerFormat kFormatForOtherModes = {kFormatCodeNuv, 2};

// The format codes and bit widths the reader accepts.
constexpr std::uint16_t kAcceptedFormatCodes[] = {kFormatCodeNuv, kFormatCodeIma};
constexpr std::uint8_t kAcceptedBitWidths[] = {2, 4, 5, 6, 7, 8};

template <class T, std::size_t N, class V>
bool Contains(const T (&list)[N], V value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

}  // namespace

ContainerFormat ContainerFormatForMode(CodecMode mode) {
  for (const auto& entry : kCodecModeTable)
    if (entry.mode == mode) return entry.format;
  return kFormatForOtherModes;
}

CodecMode CodecModeForContainer(std::uint16_t formatCode, std::uint8_t bitWidth) {
  // The IMA code alone decides the mode; the bit width is not consulted.
  if (formatCode == kFormatCodeIma) return 0;
  for (const auto& entry : kCodecModeTable)
    if (entry.format.formatCode == formatCode && entry.format.bitWidth == bitWidth)
      return entry.mode;
  return 13;
}

FormatError ReadContainerHeader(std::istream& input, AudioParams& params, HeaderFields& seen) {
  std::uint8_t header[kContainerHeaderBytes];
  if (ReadBytes(input, header, sizeof header) != sizeof header)
    return FormatError::kContainerTruncated;

  std::uint16_t rawCode, rawRate;
  std::uint32_t rawLength;
  std::memcpy(&rawCode, header + 0, 2);
  std::memcpy(&rawRate, header + 4, 2);
  std::memcpy(&rawLength, header + 8, 4);
  const std::uint16_t formatCode = BigEndian16(rawCode);
  const std::uint8_t headerChannels = header[2];
  const std::uint8_t bitWidth = header[3];
  // Recorded before the checks, so a refused header still shows the values it held, while params
  // stays untouched.
  seen.formatCode = formatCode;
  seen.channels = headerChannels;
  seen.bitsPerSample = bitWidth;
  seen.sampleRate = BigEndian16(rawRate);
  seen.dataLength = BigEndian32(rawLength);

  if (!Contains(kAcceptedFormatCodes, formatCode)) return FormatError::kContainerFormatCode;
  if (headerChannels != 1 && headerChannels != 2) return FormatError::kContainerChannels;
  if (!Contains(kAcceptedBitWidths, bitWidth)) return FormatError::kContainerBitWidth;

  params.codecMode = CodecModeForContainer(formatCode, bitWidth);
  params.bitsPerSample = bitWidth;
  params.channels = headerChannels;
  params.sampleRate = *seen.sampleRate;
  params.dataLength = *seen.dataLength;
  return FormatError::kNone;
}

void EncodeContainerHeader(std::uint8_t (&header)[kContainerHeaderBytes], std::uint32_t dataLength,
                           CodecMode codecMode, std::int32_t channels, std::uint32_t sampleRate) {
  std::memset(header, 0, sizeof header);
  const ContainerFormat format = ContainerFormatForMode(codecMode);
  const std::uint16_t code = BigEndian16(format.formatCode);
  // The field has 16 bits, so only the low half of the rate is kept: 44100 fits, 65536 would be
  // stored as 0. Bytes 6 and 7 stay zero from the memset, and the reader ignores them.
  const std::uint16_t rate = BigEndian16(static_cast<std::uint16_t>(sampleRate & 0xFFFFu));
  const std::uint32_t length = BigEndian32(dataLength);
  std::memcpy(header + 0, &code, 2);
  header[2] = static_cast<std::uint8_t>(channels & 0xFF);
  header[3] = format.bitWidth;
  std::memcpy(header + 4, &rate, 2);
  std::memcpy(header + 8, &length, 4);
}

void WriteContainerHeader(std::ostream& output, std::uint32_t dataLength, CodecMode codecMode,
                          std::int32_t channels, std::uint32_t sampleRate) {
  std::uint8_t header[kContainerHeaderBytes];
  EncodeContainerHeader(header, dataLength, codecMode, channels, sampleRate);
  WriteBytes(output, header, sizeof header);
}

}  // namespace nuv
