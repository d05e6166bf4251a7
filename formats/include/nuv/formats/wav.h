#pragma once
// Input detection and the PCM WAV reader and writer.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>

#include "nuv/formats/audio_params.h"
#include "nuv/formats/format_error.h"

namespace nuv {

inline constexpr std::size_t kWavHeaderBytes = 44;

// The 44-byte header a decoded file starts from: "RIFF", 0, "WAVE", "fmt ",
// 16, a zeroed fmt body, "data", 0.
inline constexpr std::uint8_t kWavHeaderTemplate[kWavHeaderBytes] = {
    'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
    16,  0,   0,   0,   0, 0, 0, 0, 0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   'd', 'a', 't', 'a', 0, 0, 0, 0};

// Reads the input's first tag and its header. For "Audi" the container
// header is read; otherwise a RIFF/WAVE file is walked chunk by chunk up to
// its "data" chunk. On true all five outputs are set and the input stands at
// the first payload byte. `isContainer` is set on every call.
bool DetectInputFormat(std::istream& input, bool& isContainer,
                       std::int32_t& bitsPerSample, std::int32_t& channels,
                       std::uint32_t& sampleRate, CodecMode& codecMode,
                       std::uint32_t& dataLength, FormatError* why = nullptr);

inline bool DetectInputFormat(std::istream& input, bool& isContainer,
                              AudioParams& params, FormatError* why = nullptr) {
  return DetectInputFormat(input, isContainer, params.bitsPerSample, params.channels,
                           params.sampleRate, params.codecMode, params.dataLength, why);
}

// Reads and tests the body of a "fmt " chunk of `chunkSize` bytes, leaving the
// input right after the body. On false the outputs are untouched.
bool ReadWavFmtChunk(std::istream& input, std::uint32_t chunkSize,
                     std::int32_t& bitsPerSample, std::int32_t& channels,
                     std::uint32_t& sampleRate, CodecMode& codecMode,
                     FormatError* why = nullptr);

// The 44-byte header of a 16-bit PCM file. The RIFF size wraps modulo 2^32;
// callers refuse payloads for which it would.
void EncodeWavHeader(std::uint8_t (&header)[kWavHeaderBytes], std::uint32_t dataLength,
                     std::int32_t channels, std::uint32_t sampleRate);

// Writes that header at the output's current position. `bitsPerSample` is the
// source's width and does not enter the header, which always states 16 bits.
void WriteWavHeader(std::ostream& output, std::uint32_t dataLength,
                    std::int32_t bitsPerSample, std::int32_t channels,
                    std::uint32_t sampleRate);

}  // namespace nuv
