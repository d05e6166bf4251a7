/*
 * Turns interleaved 16-bit samples into packed ADPCM bytes and back, with input cut at any point.
 * With no delay, the encoder gathers fixed blocks and codes each one whole; otherwise it splits
 * the values by channel, feeds one search per channel, and interleaves the codes they commit into
 * a bit stream. Codes still inside a search or a part-filled block come out only at Finish, which
 * also resets the encoder for a new stream. The decoder carries its state from one Push to the
 * next.
 */
#include "nuv/adpcm/stream.h"

#include <algorithm>

namespace nuv::adpcm {

StreamEncoder::StreamEncoder(const CodeFormat& format, uint32_t channels, size_t delay,
                             const SearchParams& params)
    : format_(format), channels_(channels), delay_(delay), params_(params) {
  // With delay 0 the search_ entries stay null, which is why HeldBytes tests them.
  if (delay_ > 0) {
    for (uint32_t c = 0; c < channels_; ++c)
      search_[c] = std::make_unique<DelayedSearch>(format_, ChannelState{}, delay_, params_);
  }
}

StreamEncoder::~StreamEncoder() = default;

void StreamEncoder::Push(const int16_t* values, size_t count, std::vector<uint8_t>& out) {
  if (delay_ == 0) {
    // The codec entry's blocks: EncodeBlock over each 64 values, which the
    // codec libraries call for the same values.
    while (count > 0) {
      const size_t n = std::min(count, kEntryBlockValues - held_);
      std::copy_n(values, n, block_.begin() + static_cast<ptrdiff_t>(held_));
      held_ += n;
      values += n;
      count -= n;
      if (held_ == kEntryBlockValues) {
        uint8_t bytes[kEntryBlockValues];
        const size_t made = EncodeBlock(format_, channels_, entry_, block_.data(), held_, bytes,
                                        EncoderKind::kSearch, params_);
        out.insert(out.end(), bytes, bytes + made);
        held_ = 0;
      }
    }
    return;
  }
  // Each channel's values to its own search, a bounded piece at a time.
  constexpr size_t kPiece = 4096;
  while (count > 0) {
    const size_t n = std::min(count, kPiece);
    split_.resize(n);
    for (uint32_t c = 0; c < channels_; ++c) {
      size_t m = 0;
      // Index of channel c's first value in this piece, given that a piece may start mid-frame.
      // With 2 channels and phaseIn_ 1, channel 0 starts at (0+2-1)%2 = 1 and channel 1 at 0.
      const size_t first = (c + channels_ - phaseIn_) % channels_;
      for (size_t i = first; i < n; i += channels_) split_[m++] = values[i];
      search_[c]->Push(split_.data(), m, committed_[c]);
    }
    phaseIn_ = static_cast<uint32_t>((phaseIn_ + n) % channels_);
    values += n;
    count -= n;
    Emit(out);
  }
}

void StreamEncoder::Emit(std::vector<uint8_t>& out) {
  const uint32_t mask = (1u << format_.bits) - 1;
  // Stops as soon as the channel due next has no code, even if another has some, since the output
  // order is fixed.
  while (taken_[phaseOut_] < committed_[phaseOut_].size()) {
    // Codes enter from the low end, so the earliest lands in a byte's top bits. With 3-bit codes
    // the third makes 9 bits: the upper 8 go out and 1 stays.
    acc_ = (acc_ << format_.bits) | (committed_[phaseOut_][taken_[phaseOut_]++] & mask);
    bits_ += format_.bits;
    if (bits_ >= 8) {
      bits_ -= 8;
      out.push_back(static_cast<uint8_t>(acc_ >> bits_));
      acc_ &= (1u << bits_) - 1;
    }
    phaseOut_ = (phaseOut_ + 1) % channels_;
  }
  // What every channel has handed over is dropped, so the queues hold no
  // more than one commit's codes.
  for (uint32_t c = 0; c < channels_; ++c) {
    committed_[c].erase(committed_[c].begin(),
                        committed_[c].begin() + static_cast<ptrdiff_t>(taken_[c]));
    taken_[c] = 0;
  }
}

void StreamEncoder::Finish(std::vector<uint8_t>& out) {
  if (delay_ == 0) {
    if (held_ > 0) {
      uint8_t bytes[kEntryBlockValues];
      const size_t made = EncodeBlock(format_, channels_, entry_, block_.data(), held_, bytes,
                                      EncoderKind::kSearch, params_);
      out.insert(out.end(), bytes, bytes + made);
    }
    held_ = 0;
    entry_ = {};
    return;
  }
  for (uint32_t c = 0; c < channels_; ++c) {
    search_[c]->Finish(committed_[c]);
    search_[c] = std::make_unique<DelayedSearch>(format_, ChannelState{}, delay_, params_);
  }
  Emit(out);
  // Left-aligns the leftover bits and pads with zeros: 6 bits held are shifted up by 2.
  if (bits_ > 0) out.push_back(static_cast<uint8_t>(acc_ << (8 - bits_)));
  acc_ = bits_ = 0;
  phaseIn_ = phaseOut_ = 0;
}

size_t StreamEncoder::HeldBytes() const {
  size_t bytes = sizeof block_ + split_.capacity() * sizeof(int32_t);
  for (uint32_t c = 0; c < channels_; ++c) {
    if (search_[c]) bytes += search_[c]->RowBytes();
    bytes += committed_[c].capacity();
  }
  return bytes;
}

void StreamDecoder::Push(const uint8_t* bytes, size_t count, std::vector<int16_t>& out) {
  // At most 4 values per byte, with a cut code's bits or without.
  constexpr size_t kPiece = 4096;
  while (count > 0) {
    const size_t n = std::min(count, kPiece);
    const size_t at = out.size();
    // Makes room for the most values possible, then trims to the number decoded.
    out.resize(at + 4 * n);
    const size_t made = DecodeBytes(format_, channels_, state_, bytes, n, out.data() + at, path_);
    out.resize(at + made);
    bytes += n;
    count -= n;
  }
}

}  // namespace nuv::adpcm
