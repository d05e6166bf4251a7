#pragma once
// The ADPCM container: "Audi", a 12-byte big-endian header, then the payload.
//
//   offset 4  u16 BE  formatCode   0x8001 (mode 0) or 0x8000
//   offset 6  u8      channels     1 or 2
//   offset 7  u8      bitWidth     2, 4, 5, 6, 7 or 8
//   offset 8  u16 BE  sampleRate   rate modulo 65536
//   offset 10 u16     reserved     written 0, never read
//   offset 12 u32 BE  dataLength   payload bytes

#include <cstdint>
#include <istream>
#include <ostream>

#include "nuv/formats/audio_params.h"
#include "nuv/formats/detect.h"

namespace nuv {

inline constexpr std::size_t kContainerHeaderBytes = 12;
inline constexpr std::uint16_t kFormatCodeIma = 0x8001;
inline constexpr std::uint16_t kFormatCodeNuv = 0x8000;

struct ContainerFormat {
  std::uint16_t formatCode;
  std::uint8_t bitWidth;
};

// The writer's pairing of a codec mode with its format code and bit width;
// modes outside the table are written like mode 13.
ContainerFormat ContainerFormatForMode(CodecMode mode);

// The reader's inverse: 0x8001 is mode 0 whatever its width; 0x8000 maps each
// width back to the mode the writer would have used for it.
CodecMode CodecModeForContainer(std::uint16_t formatCode, std::uint8_t bitWidth);

// Reads the 12 header bytes that follow the tag into `seen`. On acceptance
// (kNone) fills `params` and leaves the input at the first payload byte; on
// rejection leaves `params` alone.
FormatError ReadContainerHeader(std::istream& input, AudioParams& params, HeaderFields& seen);

// Writes the 12 header bytes at the output's current position.
void WriteContainerHeader(std::ostream& output, std::uint32_t dataLength, CodecMode codecMode,
                          std::int32_t channels, std::uint32_t sampleRate);

// The same 12 bytes, for callers that assemble headers in memory.
void EncodeContainerHeader(std::uint8_t (&header)[kContainerHeaderBytes], std::uint32_t dataLength,
                           CodecMode codecMode, std::int32_t channels, std::uint32_t sampleRate);

}  // namespace nuv
