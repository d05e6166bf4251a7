#pragma once
// The PCM WAV reader of "fmt " chunks and the writer of decoded files.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>

#include "nuv/formats/audio_params.h"
#include "nuv/formats/detect.h"

namespace nuv {

inline constexpr std::size_t kWavHeaderBytes = 44;

// The 44-byte header a decoded file starts from: "RIFF", 0, "WAVE", "fmt ",
// 16, a zeroed fmt body, "data", 0.
inline constexpr std::uint8_t kWavHeaderTemplate[kWavHeaderBytes] = {
    'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0, 0, 0, 0,
    0,   0,   0,   0,   0, 0, 0, 0, 0,   0,   0,   0,   0,   0,   'd', 'a', 't', 'a', 0, 0, 0, 0};

// Reads and tests the body of a "fmt " chunk of `chunkSize` bytes into
// `seen`, leaving the input right after the body. On acceptance (kNone)
// fills the format fields of `params`; on rejection leaves them alone.
FormatError ReadWavFmtChunk(std::istream& input, std::uint32_t chunkSize, AudioParams& params,
                            HeaderFields& seen);

// The 44-byte header of a 16-bit PCM file. The RIFF size wraps modulo 2^32;
// callers refuse payloads for which it would.
void EncodeWavHeader(std::uint8_t (&header)[kWavHeaderBytes], std::uint32_t dataLength,
                     std::int32_t channels, std::uint32_t sampleRate);

// Writes that header at the output's current position. `bitsPerSample` is the
// source's width and does not enter the header, which always states 16 bits.
void WriteWavHeader(std::ostream& output, std::uint32_t dataLength, std::int32_t bitsPerSample,
                    std::int32_t channels, std::uint32_t sampleRate);

}  // namespace nuv
