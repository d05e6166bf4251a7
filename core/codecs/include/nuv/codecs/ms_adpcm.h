// Microsoft ADPCM in WAV blocks (format tag 0x0002), 4-bit codes: per block
// and channel a predictor index, an initial delta and the first two samples
// stored exactly (sample 2 is the block's first value, sample 1 its
// second), then one signed 4-bit code per further value, high nibble
// first, the channels alternating code by code. A value is predicted from
// the two before it with the block's coefficient pair, and the delta (the
// quantiser's step) adapts by the code's magnitude.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nuv::codecs {

inline constexpr uint16_t kWavFormatMsAdpcm = 0x0002;

using MsCoefficients = std::array<int16_t, 2>;
// The seven standard pairs every MS ADPCM WAV lists, in 1/256.
inline constexpr MsCoefficients kMsStandardCoefficients[7] = {
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
inline constexpr int32_t kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                              768, 614, 512, 409, 307, 230, 230, 230};
inline constexpr int32_t kMsMinDelta = 16;

// How a decoder divides the prediction sum s1·c1 + s2·c2 by 256. kFloor: an
// arithmetic shift (sox, libsndfile, the Windows codec); kTruncate: a
// division rounding toward zero (ffmpeg), one lower on a negative sum that
// is not a multiple of 256. kEither: as an encoder's target, only the pairs
// whose sums are always multiples of 256 (the first three), which every
// decoder reads alike; as a decoder it is kFloor.
enum class MsArithmetic { kFloor, kTruncate, kEither };

struct MsState {
  int32_t sample1 = 0;  // the latest value
  int32_t sample2 = 0;  // the one before it
  int32_t delta = kMsMinDelta;
};

// One code (0-15, two's complement) applied as a decoder of `arithmetic`
// with the pair `c`; returns the value. The delta is held to at most
// INT32_MAX/768, so that no stream can overflow it (ffmpeg's rule; a
// stream of our encoder never comes near).
int32_t MsApply(MsArithmetic arithmetic, const MsCoefficients& c, MsState& st, uint32_t code);

// Samples per channel in a block of `blockAlign` bytes (2 + the codes), or
// 0 when the block holds no byte of codes after its headers (mono: 7 bytes
// a header, two codes a byte; stereo: 14, one frame a byte).
uint32_t MsAdpcmSamplesPerBlock(uint32_t blockAlign, uint32_t channels);
// The block size holding `samplesPerBlock` (mono: even, at least 4;
// stereo: at least 3), or 0.
uint32_t MsAdpcmBlockAlign(uint32_t samplesPerBlock, uint32_t channels);
// Windows' and sox's choice: 256 bytes per channel up to 11025 Hz, doubled
// with each doubling of the rate past it (500 samples at 8 kHz mono).
uint32_t MsAdpcmDefaultBlockAlign(uint32_t sampleRate, uint32_t channels);

enum class MsEncoder { kSearch, kGreedy };

// Paths the search keeps per value (docs/formats.md).
inline constexpr uint32_t kMsSearchPaths = 22;

// Encodes `frames` frames into whole blocks of a valid `blockAlign`, the
// last padded by holding the last value. Per block and channel the encoder
// chooses the coefficient pair and the initial delta: kGreedy takes the
// nearest code at each value, trying every pair and a ladder of initial
// deltas; kSearch keeps the kMsSearchPaths cheapest paths (delta and
// history apart) through the block on the pair the greedy coder ranks
// first. Returns the bytes written.
size_t MsAdpcmEncode(MsArithmetic arithmetic, MsEncoder encoder, uint32_t channels,
                     uint32_t blockAlign, const int16_t* samples, size_t frames, uint8_t* out);

enum class MsAdpcmDecodeStatus { kOk, kBadPredictor };

// The blocks of MsAdpcmEncode coded as the values come, in any amounts: a
// block is coded once its values are all in, so how they are cut never
// changes a byte. A block's header restarts the decoder, so nothing past
// the block could change its codes.
class MsAdpcmEncoder {
 public:
  // `blockAlign` must be valid for `channels` (MsAdpcmSamplesPerBlock).
  MsAdpcmEncoder(MsArithmetic arithmetic, MsEncoder encoder, uint32_t channels,
                 uint32_t blockAlign);
  void Push(const int16_t* values, size_t count, std::vector<uint8_t>& out);
  // Codes the whole frames left into a last block padded by holding the
  // last frame; a value short of a frame is dropped.
  void Finish(std::vector<uint8_t>& out);
  uint64_t Frames() const { return frames_; }

 private:
  void Block(const int16_t* values, uint32_t heldFrames, std::vector<uint8_t>& out);

  MsArithmetic arithmetic_;
  MsEncoder encoder_;
  uint32_t channels_;
  uint32_t blockAlign_;
  uint32_t spb_;
  std::vector<int16_t> held_;
  std::vector<int32_t> x_;
  std::array<std::vector<uint8_t>, 2> codes_;
  uint64_t frames_ = 0;
};

// The blocks of MsAdpcmDecode decoded as their bytes come, with the pairs
// `coefficients` (copied).
class MsAdpcmDecoder {
 public:
  MsAdpcmDecoder(MsArithmetic arithmetic, const MsCoefficients* coefficients,
                 size_t coefficientCount, uint32_t channels, uint32_t blockAlign);
  MsAdpcmDecodeStatus Push(const uint8_t* bytes, size_t count, std::vector<int16_t>& out);
  // The short last block: its header's two samples and its whole bytes.
  MsAdpcmDecodeStatus Finish(std::vector<int16_t>& out);

 private:
  MsAdpcmDecodeStatus Block(const uint8_t* block, size_t size, std::vector<int16_t>& out);

  MsArithmetic reader_;
  std::vector<MsCoefficients> coefficients_;
  uint32_t channels_;
  uint32_t blockAlign_;
  uint32_t spb_;
  std::vector<uint8_t> held_;
  bool bad_ = false;
};

// Decodes the blocks of `count` bytes with the pairs `coefficients` (the
// file's table, `count` entries); a short last block gives its header's two
// samples and its whole bytes of codes. kBadPredictor: a header names a
// pair past the table; what came before is decoded.
MsAdpcmDecodeStatus MsAdpcmDecode(MsArithmetic arithmetic, const MsCoefficients* coefficients,
                                  size_t coefficientCount, uint32_t channels, uint32_t blockAlign,
                                  const uint8_t* input, size_t count, int16_t* out, size_t* frames);
size_t MsAdpcmFramesIn(uint32_t channels, uint32_t blockAlign, size_t count);

}  // namespace nuv::codecs
