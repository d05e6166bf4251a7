// The blocks of IMA ADPCM WAV (format tag 0x0011), 4-bit codes: per block
// and channel a 4-byte header (the first sample, int16 little-endian, the
// step index, a zero byte), then for every 8 further samples 4 bytes per
// channel in channel order, two codes a byte, the earlier in the low nibble.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// The blocks of ImaWavEncode coded as the values come, in any amounts: a
// block is coded once its values are all in, so how they are cut never
// changes a byte. Each block is searched whole and starts afresh from its
// header, so nothing past a block could change its codes.
class ImaWavEncoder {
 public:
  // `blockAlign` must be valid for `channels` (ImaWavSamplesPerBlock).
  ImaWavEncoder(ImaArithmetic arithmetic, ImaEncoder encoder, uint32_t channels,
                uint32_t blockAlign);
  // Takes `count` more interleaved values; appends every whole block.
  void Push(const int16_t* values, size_t count, std::vector<uint8_t>& out);
  // Codes the whole frames left into a last block padded by holding the
  // last frame; a value short of a frame is dropped.
  void Finish(std::vector<uint8_t>& out);
  uint64_t Frames() const { return frames_; }

 private:
  void Block(const int16_t* values, uint32_t heldFrames, std::vector<uint8_t>& out);

  ImaArithmetic arithmetic_;
  ImaEncoder encoder_;
  uint32_t channels_;
  uint32_t blockAlign_;
  uint32_t spb_;
  std::vector<int16_t> held_;
  std::array<ImaState, 2> carried_{};  // the greedy encoder's header index
  std::vector<int32_t> x_;
  std::vector<uint8_t> codes_;
  uint64_t frames_ = 0;
};

// The blocks of ImaWavDecode decoded as their bytes come.
class ImaWavDecoder {
 public:
  ImaWavDecoder(ImaArithmetic arithmetic, uint32_t channels, uint32_t blockAlign);
  // Appends the values of every whole block; kBadIndex: a header's step
  // index past 88 (the blocks before it are given, nothing after).
  ImaWavDecodeStatus Push(const uint8_t* bytes, size_t count, std::vector<int16_t>& out);
  // The short last block: its header's sample and its whole groups.
  ImaWavDecodeStatus Finish(std::vector<int16_t>& out);

 private:
  ImaWavDecodeStatus Block(const uint8_t* block, size_t size, std::vector<int16_t>& out);

  ImaArithmetic arithmetic_;
  uint32_t channels_;
  uint32_t blockAlign_;
  std::vector<uint8_t> held_;
  bool bad_ = false;
};

// Decodes the blocks of `count` bytes into interleaved values; a short last
// block gives its header's sample and its whole groups. `*frames` receives
// the frames written (at most ImaWavFramesIn). kBadIndex: a header's step
// index past 88; what came before it is decoded.
ImaWavDecodeStatus ImaWavDecode(ImaArithmetic arithmetic, uint32_t channels, uint32_t blockAlign,
                                const uint8_t* input, size_t count, int16_t* out, size_t* frames);
size_t ImaWavFramesIn(uint32_t channels, uint32_t blockAlign, size_t count);

}  // namespace nuv::codecs
