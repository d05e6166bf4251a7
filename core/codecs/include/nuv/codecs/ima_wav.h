// The blocks of IMA ADPCM WAV (format tag 0x0011), 4-bit codes: per block
// and channel a 4-byte header (the first sample, int16 little-endian, the
// step index, a zero byte), then for every 8 further samples 4 bytes per
// channel in channel order, two codes a byte, the earlier in the low nibble.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nuv/codecs/ima.h"

namespace nuv::codecs {

inline constexpr uint16_t kWavFormatImaAdpcm = 0x0011;

// Samples per channel in a block of `blockAlign` bytes, or 0 when no
// block of the layout has that size (at least one group of 4 bytes per
// channel after the headers, a whole number of groups).
uint32_t ImaWavSamplesPerBlock(uint32_t blockAlign, uint32_t channels);
// The block size holding `samplesPerBlock` samples (8k + 1), or 0.
uint32_t ImaWavBlockAlign(uint32_t samplesPerBlock, uint32_t channels);
// Windows' and sox's choice: 256 bytes per channel up to 11025 Hz, doubled
// with each doubling of the rate past it.
uint32_t ImaWavDefaultBlockAlign(uint32_t sampleRate, uint32_t channels);

// Encodes `frames` frames into whole blocks of a valid `blockAlign`, the
// last block padded by holding the last value (a WAV's "fact" chunk tells
// the true length). Each block header takes the block's first value
// exactly; with the search, the step index too is the search's choice, so
// a block boundary costs nothing. Returns the bytes written:
// ceil(frames / samplesPerBlock) · blockAlign.
size_t ImaWavEncode(ImaArithmetic arithmetic, ImaEncoder encoder, uint32_t channels,
                    uint32_t blockAlign, const int16_t* samples, size_t frames, uint8_t* out);

enum class ImaWavDecodeStatus { kOk, kBadIndex };

// Decodes the blocks of `count` bytes into interleaved values; a short last
// block gives its header's sample and its whole groups. `*frames` receives
// the frames written (at most ImaWavFramesIn). kBadIndex: a header's step
// index past 88; what came before it is decoded.
ImaWavDecodeStatus ImaWavDecode(ImaArithmetic arithmetic, uint32_t channels, uint32_t blockAlign,
                                const uint8_t* input, size_t count, int16_t* out, size_t* frames);
size_t ImaWavFramesIn(uint32_t channels, uint32_t blockAlign, size_t count);

}  // namespace nuv::codecs
