#pragma once
// The values that pass from the header readers to the pipelines and writers.

#include <cstdint>

namespace nuv {

// Tells the codec which ADPCM variant to use: 0, 1, 2, 3, 4, 5 or 13.
using CodecMode = std::int32_t;

struct AudioParams {
  std::int32_t bitsPerSample;  // WAV: 4, 8 or 16; container: the ADPCM code width
  std::int32_t channels;       // 1 or 2
  std::uint32_t sampleRate;    // WAV: all 32 bits; container: 16 bits
  CodecMode codecMode;
  std::uint32_t dataLength;  // payload bytes; the pipelines return their output length here
};

}  // namespace nuv
