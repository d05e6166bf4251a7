// IMA ADPCM outside the container: the two decoder arithmetics in use, the
// greedy encoder of the IMA reference (as CPython's audioop codes it) and
// a search that models either decoder exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nuv/adpcm/core.h"

namespace nuv::codecs {

// How a decoder turns a code's magnitude m (3 bits) into the predictor's
// move at step s. kProduct: ((2m+1)·s) >> 3, as the codec's mode 0, sox's
// raw IMA and ffmpeg's IMA WAV reader compute it. kShiftAdd: s>>3, plus s
// if bit 2, s>>1 if bit 1, s>>2 if bit 0, the IMA reference's sum of
// shifted steps, as audioop, sox's and libsndfile's IMA WAV readers and
// ffmpeg's raw IMA readers compute it. The two truncate differently, by up
// to 2 per code, and nothing in IMA pulls the difference back.
// kEither: as an encoder's target, only the codes whose move is the same in
// both (72 % of step and magnitude pairs, magnitudes 0 and 4 always), so
// that every decoder of either kind reads the stream to the same samples;
// as a decoder it is kProduct.
enum class ImaArithmetic { kProduct, kShiftAdd, kEither };

inline constexpr int32_t kImaIndexMove[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr int32_t ImaDiff(ImaArithmetic arithmetic, int32_t step, uint32_t m) {
  if (arithmetic != ImaArithmetic::kShiftAdd)
    return ((2 * static_cast<int32_t>(m) + 1) * step) >> 3;
  int32_t diff = step >> 3;
  if (m & 4) diff += step;
  if (m & 2) diff += step >> 1;
  if (m & 1) diff += step >> 2;
  return diff;
}

// Whether a code of magnitude m at `step` moves the predictor alike in both
// arithmetics.
constexpr bool ImaMovesAlike(int32_t step, uint32_t m) {
  return ImaDiff(ImaArithmetic::kProduct, step, m) == ImaDiff(ImaArithmetic::kShiftAdd, step, m);
}

using ImaState = adpcm::ChannelState;

// One 4-bit code (sign bit 8) applied as a decoder of `arithmetic` does;
// returns the sample.
constexpr int32_t ImaApply(ImaArithmetic arithmetic, ImaState& st, uint32_t code) {
  const int32_t diff =
      ImaDiff(arithmetic, adpcm::kStepTable[static_cast<size_t>(st.index)], code & 7);
  st.predictor = adpcm::ClampSample((code & 8) ? st.predictor - diff : st.predictor + diff);
  st.index = adpcm::ClampIndex(st.index + kImaIndexMove[code & 7]);
  return st.predictor;
}

// The IMA reference encoder, bit by bit from the top, as audioop's
// lin2adpcm runs it (shift-and-add arithmetic). `x` holds 16-bit values.
void ImaReferenceCodes(ImaState& st, const int32_t* x, size_t n, uint8_t* codes);

// The greedy code for one value: the reference encoder's under kShiftAdd,
// the nearest reconstruction under kProduct and, among the codes both
// read alike, under kEither.
uint32_t ImaGreedyCode(ImaArithmetic arithmetic, const ImaState& st, int32_t x);

// How the search starts: from a decoder state, or, at the head of an IMA
// WAV block, from a predictor the header stores exactly and any step index
// the header may name (the search picks it; `st.index` comes back as the
// chosen one and `st.predictor` unchanged).
enum class ImaStart { kFixed, kAnyIndex };

// Codes for `n` values of one channel chosen by a Viterbi search over the
// step index (three paths per index, the codec's pruning rule for 4 bits)
// under `arithmetic`; the horizon is the whole of `n`. `st` is the start
// (see ImaStart) and comes back as the decoder's state after the last code.
// With kAnyIndex, `*startIndex` receives the chosen header index. `path`
// picks the instruction set as for the codec's search (kAuto: the widest
// the processor has); every path gives the same codes.
void ImaSearchCodes(ImaArithmetic arithmetic, ImaStart start, ImaState& st, const int32_t* x,
                    size_t n, uint8_t* codes, int32_t* startIndex = nullptr,
                    adpcm::SearchPath path = adpcm::SearchPath::kAuto);

// Longest run the search decides at once in the buffer functions below:
// past it the gain levels off (docs/formats.md) and the backpointers stay
// small.
inline constexpr size_t kImaSearchHorizon = 4096;

// Nibble order of a raw IMA stream: kHighFirst (the first code in bits 7-4,
// as the codec's mode 0, sox's raw IMA and audioop write) or kLowFirst
// (the DVI/Intel order, as IMA WAV blocks hold it).
enum class NibbleOrder { kHighFirst, kLowFirst };

// kGreedy: the IMA reference encoder under kShiftAdd (audioop's codes), the
// nearest code under kProduct.
enum class ImaEncoder { kSearch, kGreedy };

// A raw IMA stream coded as its values come, in any amounts: the codes are
// interleaved as the values, two a byte, and how the values are cut never
// changes a byte. The search decides each channel's values in runs of
// kImaSearchHorizon; with a `delay` above 0 each run is searched together
// with the `delay` values that follow it (a code is committed only once
// that many follow it) and the next run starts from the decoder's state
// after the committed codes. Delay 0 is ImaEncodeRaw's run-by-run search;
// the greedy encoder commits each value at once and ignores the delay.
class ImaRawEncoder {
 public:
  ImaRawEncoder(ImaArithmetic arithmetic, NibbleOrder order, ImaEncoder encoder, uint32_t channels,
                size_t delay = 0, const std::array<ImaState, 2>& start = {});
  // Codes `count` more interleaved values (not necessarily whole frames);
  // appends the bytes that are whole.
  void Push(const int16_t* values, size_t count, std::vector<uint8_t>& out);
  // Codes every value left; a last lone code's byte has a zero second nibble.
  void Finish(std::vector<uint8_t>& out);
  // Per channel, the decoder's state after the codes committed so far.
  const std::array<ImaState, 2>& State() const { return state_; }

 private:
  void Commit(uint32_t channel, size_t n, std::vector<uint8_t>& out);
  void Emit(std::vector<uint8_t>& out);

  ImaArithmetic arithmetic_;
  int first_;  // the shift of a byte's first nibble
  ImaEncoder encoder_;
  uint32_t channels_;
  size_t delay_;
  std::array<ImaState, 2> state_;
  std::array<std::vector<int32_t>, 2> pending_;  // values not committed yet
  std::array<std::vector<uint8_t>, 2> codes_;    // committed, not yet interleaved
  std::array<size_t, 2> taken_{};
  std::vector<uint8_t> run_;
  uint32_t phaseIn_ = 0;   // the channel of the next value in
  uint32_t phaseOut_ = 0;  // the channel of the next code out
  int32_t nibble_ = -1;    // a byte's first code waiting for its second
};

// Decodes a raw IMA stream as its bytes come; every nibble is a value.
class ImaRawDecoder {
 public:
  ImaRawDecoder(ImaArithmetic arithmetic, NibbleOrder order, uint32_t channels,
                const std::array<ImaState, 2>& start = {})
      : arithmetic_(arithmetic),
        first_(order == NibbleOrder::kHighFirst ? 4 : 0),
        channels_(channels),
        state_(start) {}
  // Appends the 2·count values of `count` more bytes.
  void Push(const uint8_t* bytes, size_t count, std::vector<int16_t>& out);
  const std::array<ImaState, 2>& State() const { return state_; }

 private:
  ImaArithmetic arithmetic_;
  int first_;
  uint32_t channels_;
  std::array<ImaState, 2> state_;
  uint32_t phase_ = 0;
};

// A raw IMA stream of `frames` frames of `channels` (1 or 2) interleaved
// values, codes interleaved as the values, two per byte, from the states in
// `st` (0/0 for a fresh stream); an odd count's last byte has a zero
// second nibble. Returns the bytes written, ceil(frames·channels/2).
size_t ImaEncodeRaw(ImaArithmetic arithmetic, NibbleOrder order, ImaEncoder encoder,
                    uint32_t channels, std::array<ImaState, 2>& st, const int16_t* samples,
                    size_t frames, uint8_t* out);

// Decodes every nibble of `count` bytes: 2·count values, interleaved over
// `channels`. Returns the values written.
size_t ImaDecodeRaw(ImaArithmetic arithmetic, NibbleOrder order, uint32_t channels,
                    std::array<ImaState, 2>& st, const uint8_t* input, size_t count, int16_t* out);

}  // namespace nuv::codecs
