/*
 * Codes 16-bit values as raw IMA nibble streams and decodes them, one or two channels interleaved
 * code by code. Values wait per channel until Commit turns them into codes, greedily or by the
 * search, and moves the channel's state as a decoder would; Emit then takes the codes in turn and
 * packs them two a byte. The coders keep phase, state and any half-filled byte between calls, and
 * Finish must come last to flush them. The two whole-buffer functions at the end wrap these
 * coders.
 */
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "nuv/codecs/ima.h"

namespace nuv::codecs {

// Each difference is taken from the decoded predictor, not from the previous input, so coding
// errors do not pile up. With step 16 and a difference of 30, the steps 16, 8 and 4 are all taken
// (30, 14, 6 left before each), which gives code 7.
void ImaReferenceCodes(ImaState& st, const int32_t* x, size_t n, uint8_t* codes) {
  for (size_t t = 0; t < n; ++t) {
    int32_t step = adpcm::kStepTable[static_cast<size_t>(st.index)];
    int32_t diff = x[t] - st.predictor;
    uint32_t code = 0;
    if (diff < 0) {
      code = 8;
      diff = -diff;
    }
    // Bit by bit from the top, each compared with the step halved once
    // more; the move is then exactly the shift-and-add decoder's.
    for (uint32_t bit = 4; bit != 0; bit >>= 1, step >>= 1) {
      if (diff >= step) {
        code |= bit;
        diff -= step;
      }
    }
    codes[t] = static_cast<uint8_t>(code);
    ImaApply(ImaArithmetic::kShiftAdd, st, code);
  }
}

// Picks the code for one value without moving the caller's state; the caller applies it.
uint32_t ImaGreedyCode(ImaArithmetic arithmetic, const ImaState& st, int32_t x) {
  if (arithmetic == ImaArithmetic::kShiftAdd) {
    ImaState copy = st;
    uint8_t code = 0;
    ImaReferenceCodes(copy, &x, 1, &code);
    return code;
  }
  if (arithmetic == ImaArithmetic::kProduct) return adpcm::NearestCode(*adpcm::FindMode(0), st, x);
  const int32_t step = adpcm::kStepTable[static_cast<size_t>(st.index)];
  uint32_t best = 0;
  int64_t bestError = -1;
  for (uint32_t code = 0; code < 16; ++code) {
    // Only magnitudes that move both kinds of decoder alike may be used here. On equal errors the
    // lower code stays, since a later one must be strictly nearer.
    if (!ImaMovesAlike(step, code & 7)) continue;
    ImaState trial = st;
    const int64_t e = std::abs(int64_t{ImaApply(arithmetic, trial, code)} - x);
    if (bestError < 0 || e < bestError) {
      best = code;
      bestError = e;
    }
  }
  return best;
}

ImaRawEncoder::ImaRawEncoder(ImaArithmetic arithmetic, NibbleOrder order, ImaEncoder encoder,
                             uint32_t channels, size_t delay, const std::array<ImaState, 2>& start)
    : arithmetic_(arithmetic),
      first_(order == NibbleOrder::kHighFirst ? 4 : 0),
      encoder_(encoder),
      channels_(channels),
      delay_(delay),
      state_(start) {}

void ImaRawEncoder::Push(const int16_t* values, size_t count, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = phaseIn_;
    phaseIn_ = (phaseIn_ + 1) % channels_;
    std::vector<int32_t>& pending = pending_[c];
    pending.push_back(values[i]);
    if (encoder_ == ImaEncoder::kGreedy) {
      // The search waits for a horizon plus delay_ values but commits only the horizon; the rest
      // stay pending as look-ahead and are searched again in the next run.
      Commit(c, 1, out);
    } else if (pending.size() == kImaSearchHorizon + delay_) {
      Commit(c, kImaSearchHorizon, out);
    }
  }
  Emit(out);
}

void ImaRawEncoder::Finish(std::vector<uint8_t>& out) {
  for (uint32_t c = 0; c < channels_; ++c) {
    if (!pending_[c].empty()) Commit(c, pending_[c].size(), out);
  }
  Emit(out);
  // An odd number of codes leaves one waiting; it goes out in its usual nibble with the other
  // nibble zero.
  if (nibble_ >= 0) out.push_back(static_cast<uint8_t>(nibble_ << first_));
  nibble_ = -1;
}

// Commits the first `n` pending values of `channel`: the greedy code of the
// one value, or the search's codes over every value pending, of which the
// first `n` are kept and replayed into the decoder's state.
void ImaRawEncoder::Commit(uint32_t channel, size_t n, std::vector<uint8_t>& out) {
  std::vector<int32_t>& pending = pending_[channel];
  std::vector<uint8_t>& codes = codes_[channel];
  ImaState& st = state_[channel];
  if (encoder_ == ImaEncoder::kGreedy) {
    const auto code = static_cast<uint8_t>(ImaGreedyCode(arithmetic_, st, pending[0]));
    ImaApply(arithmetic_, st, code);
    codes.push_back(code);
  } else {
    run_.resize(pending.size());
    // The search moves its state past every pending value, look-ahead included, so it works on a
    // copy; st advances only over the codes kept.
    ImaState searched = st;
    ImaSearchCodes(arithmetic_, ImaStart::kFixed, searched, pending.data(), pending.size(),
                   run_.data());
    for (size_t i = 0; i < n; ++i) ImaApply(arithmetic_, st, run_[i]);
    codes.insert(codes.end(), run_.begin(), run_.begin() + static_cast<std::ptrdiff_t>(n));
  }
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
  // Mono codes have no other channel to wait for, so they are packed at once and codes_ stays
  // short during a long Push.
  if (channels_ == 1) Emit(out);
}

// Interleaves the committed codes in the values' order, two a byte.
void ImaRawEncoder::Emit(std::vector<uint8_t>& out) {
  // Stops at the first channel with no code ready, even if the other has some, because the order
  // of the values must hold.
  while (taken_[phaseOut_] < codes_[phaseOut_].size()) {
    const uint8_t code = codes_[phaseOut_][taken_[phaseOut_]++];
    phaseOut_ = (phaseOut_ + 1) % channels_;
    if (nibble_ < 0) {
      nibble_ = code;
    } else {
      // With first_ at 4, codes 3 and 10 give 0x3A; with first_ at 0 they give 0xA3.
      out.push_back(static_cast<uint8_t>((nibble_ << first_) | (code << (4 - first_))));
      nibble_ = -1;
    }
  }
  // A queue is emptied only once all of it is taken; until then taken_ marks where the next call
  // goes on.
  for (uint32_t c = 0; c < channels_; ++c) {
    if (taken_[c] == codes_[c].size()) {
      codes_[c].clear();
      taken_[c] = 0;
    }
  }
}

// Every byte yields two values, so the padding nibble of an odd-length stream is decoded as a
// value too, and the caller must drop it.
void ImaRawDecoder::Push(const uint8_t* bytes, size_t count, std::vector<int16_t>& out) {
  const size_t at = out.size();
  out.resize(at + 2 * count);
  int16_t* o = out.data() + at;
  for (size_t i = 0; i < 2 * count; ++i) {
    const uint32_t code = (bytes[i / 2] >> ((i & 1) ? 4 - first_ : first_)) & 15u;
    o[i] = static_cast<int16_t>(ImaApply(arithmetic_, state_[phase_], code));
    phase_ = (phase_ + 1) % channels_;
  }
}

size_t ImaEncodeRaw(ImaArithmetic arithmetic, NibbleOrder order, ImaEncoder encoder,
                    uint32_t channels, std::array<ImaState, 2>& st, const int16_t* samples,
                    size_t frames, uint8_t* out) {
  // With no delay, each search run is committed whole, without look-ahead. As Finish flushes a
  // half-filled byte, a later call that continues from st starts on a new byte.
  ImaRawEncoder coder(arithmetic, order, encoder, channels, 0, st);
  std::vector<uint8_t> bytes;
  coder.Push(samples, frames * channels, bytes);
  coder.Finish(bytes);
  std::copy(bytes.begin(), bytes.end(), out);
  st = coder.State();
  return bytes.size();
}

size_t ImaDecodeRaw(ImaArithmetic arithmetic, NibbleOrder order, uint32_t channels,
                    std::array<ImaState, 2>& st, const uint8_t* input, size_t count, int16_t* out) {
  ImaRawDecoder coder(arithmetic, order, channels, st);
  std::vector<int16_t> values;
  coder.Push(input, count, values);
  std::copy(values.begin(), values.end(), out);
  st = coder.State();
  return values.size();
}

}  // namespace nuv::codecs
