/*
 * Converts between interleaved 16-bit PCM and IMA ADPCM blocks as WAV files lay them out. Each
 * block opens with a 4-byte header per channel, which carries that channel's first sample and step
 * index, followed by 4-byte groups of eight codes that alternate between channels. The encoder and
 * decoder take input in pieces of varying size, keep an incomplete block in held_ between Push
 * calls, and need a closing Finish to code what remains. The one-shot functions wrap the same
 * classes around a temporary vector.
 */
#include "nuv/codecs/ima_wav.h"

#include "block_gather.h"

#include <algorithm>
#include <vector>

namespace nuv::codecs {

// Zero marks a shape that cannot be coded: no channels, no room for codes after the headers, or a
// partial group. Mono with 256 bytes gives 252 * 2 + 1 = 505, the extra one being the header's
// sample.
uint32_t ImaWavSamplesPerBlock(uint32_t blockAlign, uint32_t channels) {
  if (channels == 0 || blockAlign <= 4 * channels || (blockAlign - 4 * channels) % (4 * channels))
    return 0;
  return (blockAlign - 4 * channels) * 2 / channels + 1;
}

// Inverse of ImaWavSamplesPerBlock: 505 mono samples give 4 + 504 / 2 = 256. The sum is 64-bit so
// that a large request reaches the 16-bit limit check without wrapping.
uint32_t ImaWavBlockAlign(uint32_t samplesPerBlock, uint32_t channels) {
  if (channels == 0 || samplesPerBlock < 9 || (samplesPerBlock - 1) % 8) return 0;
  const uint64_t align = uint64_t{4} * channels + uint64_t{samplesPerBlock - 1} / 2 * channels;
  return align > 0xFFFF ? 0 : static_cast<uint32_t>(align);
}

// Doubles the size for each doubling of the rate above 11025 Hz, up to 4096 bytes per channel:
// 44100 gives r = 4, then 2, hence 1024.
uint32_t ImaWavDefaultBlockAlign(uint32_t sampleRate, uint32_t channels) {
  uint32_t perChannel = 256;
  for (uint32_t r = sampleRate / 11025; r >= 2 && perChannel < 4096; r /= 2) perChannel *= 2;
  return perChannel * channels;
}

size_t ImaWavFramesIn(uint32_t channels, uint32_t blockAlign, size_t count) {
  const uint32_t spb = ImaWavSamplesPerBlock(blockAlign, channels);
  if (spb == 0) return 0;
  const size_t whole = count / blockAlign;
  const size_t rest = count % blockAlign;
  size_t frames = whole * spb;
  // Dividing before multiplying drops an incomplete group. For mono 256-byte blocks, 300 bytes
  // leave 44, which add 1 + 40 / 4 * 8 = 81 frames to the first block's 505.
  if (rest >= 4 * channels) frames += 1 + (rest - 4 * channels) / (4 * channels) * 8;
  return frames;
}

// x_ and codes_ are sized from spb_, so the class must declare spb_ before them.
ImaWavEncoder::ImaWavEncoder(ImaArithmetic arithmetic, ImaEncoder encoder, uint32_t channels,
                             uint32_t blockAlign)
    : arithmetic_(arithmetic),
      encoder_(encoder),
      channels_(channels),
      blockAlign_(blockAlign),
      spb_(ImaWavSamplesPerBlock(blockAlign, channels)),
      x_(spb_),
      codes_(spb_ > 0 ? spb_ - 1 : 0) {
  held_.reserve(size_t{spb_} * channels);
}

void ImaWavEncoder::Push(const int16_t* values, size_t count, std::vector<uint8_t>& out) {
  GatherBlocks(held_, size_t{spb_} * channels_, values, count, [&](const int16_t* block, size_t) {
    Block(block, spb_, out);
    return true;
  });
}

void ImaWavEncoder::Finish(std::vector<uint8_t>& out) {
  FinishBlocks(held_, channels_, [&](const int16_t* block, size_t size) {
    Block(block, static_cast<uint32_t>(size / channels_), out);
    return true;
  });
}

// Codes the block of the first `heldFrames` frames of `values`, the rest of it
// holding the last of them. A short last block searches only the frames it
// holds and codes its padding greedily: the padding is past the fact
// chunk's count, and searching it would make a few frames in a large block
// cost a whole block's search.
void ImaWavEncoder::Block(const int16_t* values, uint32_t heldFrames, std::vector<uint8_t>& out) {
  const size_t at = out.size();
  // Resize before taking the pointer, since growing may move the buffer.
  out.resize(at + blockAlign_);
  uint8_t* block = out.data() + at;
  for (uint32_t c = 0; c < channels_; ++c) {
    // heldFrames must be at least 1, or the subtraction wraps and the padding index runs past the
    // held values.
    for (uint32_t s = 0; s < spb_; ++s)
      x_[s] = values[size_t{std::min(s, heldFrames - 1)} * channels_ + c];
    ImaState st{x_[0], carried_[c].index};
    // The header needs the index the block starts from, while st moves on with each code, so it is
    // kept apart; a search may replace it.
    int32_t index = st.index;
    uint32_t greedyFrom = 1;
    if (encoder_ == ImaEncoder::kSearch && heldFrames > 1) {
      // With 505 samples per block and 100 held, the search covers 99 codes and the greedy loop
      // the other 405. A full block leaves that loop nothing.
      greedyFrom = std::min(heldFrames, spb_);
      ImaSearchCodes(arithmetic_, ImaStart::kAnyIndex, st, x_.data() + 1, greedyFrom - 1,
                     codes_.data(), &index);
    }
    for (uint32_t s = greedyFrom; s < spb_; ++s) {
      codes_[s - 1] = static_cast<uint8_t>(ImaGreedyCode(arithmetic_, st, x_[s]));
      ImaApply(arithmetic_, st, codes_[s - 1]);
    }
    // The next block of this channel starts from the index reached here.
    carried_[c] = st;
    uint8_t* header = block + 4 * c;
    const auto first = static_cast<uint16_t>(x_[0]);
    header[0] = static_cast<uint8_t>(first);
    header[1] = static_cast<uint8_t>(first >> 8);
    header[2] = static_cast<uint8_t>(index);
    header[3] = 0;
    for (uint32_t s = 0; s + 1 < spb_; s += 2) {
      const uint32_t group = s / 8;
      // The earlier code takes the low nibble. In stereo, codes 10 and 11 of channel 1 go to byte
      // 8 + (1 * 2 + 1) * 4 + 1 = 21.
      uint8_t* byte = block + 4 * channels_ + (group * channels_ + c) * 4 + (s % 8) / 2;
      *byte = static_cast<uint8_t>(codes_[s] | (codes_[s + 1] << 4));
    }
  }
  // Counts real frames only, without padding.
  frames_ += heldFrames;
}

// The caller must size `out` for whole blocks, as a short last one is padded to blockAlign.
size_t ImaWavEncode(ImaArithmetic arithmetic, ImaEncoder encoder, uint32_t channels,
                    uint32_t blockAlign, const int16_t* samples, size_t frames, uint8_t* out) {
  if (ImaWavSamplesPerBlock(blockAlign, channels) == 0) return 0;
  ImaWavEncoder coder(arithmetic, encoder, channels, blockAlign);
  std::vector<uint8_t> bytes;
  coder.Push(samples, frames * channels, bytes);
  coder.Finish(bytes);
  std::copy(bytes.begin(), bytes.end(), out);
  return bytes.size();
}

ImaWavDecoder::ImaWavDecoder(ImaArithmetic arithmetic, uint32_t channels, uint32_t blockAlign)
    : arithmetic_(arithmetic), channels_(channels), blockAlign_(blockAlign) {}

ImaWavDecodeStatus ImaWavDecoder::Push(const uint8_t* bytes, size_t count,
                                       std::vector<int16_t>& out) {
  // A bad index is final: later calls to Push or Finish are refused, while samples already
  // appended stay in `out`.
  if (bad_) return ImaWavDecodeStatus::kBadIndex;
  return GatherBlocks(held_, blockAlign_, bytes, count,
                      [&](const uint8_t* block, size_t size) {
                        return Block(block, size, out) == ImaWavDecodeStatus::kOk;
                      })
             ? ImaWavDecodeStatus::kOk
             : ImaWavDecodeStatus::kBadIndex;
}

ImaWavDecodeStatus ImaWavDecoder::Finish(std::vector<int16_t>& out) {
  if (bad_) return ImaWavDecodeStatus::kBadIndex;
  return FinishBlocks(held_, 4 * channels_,
                      [&](const uint8_t* block, size_t size) {
                        return Block(block, size, out) == ImaWavDecodeStatus::kOk;
                      })
             ? ImaWavDecodeStatus::kOk
             : ImaWavDecodeStatus::kBadIndex;
}

ImaWavDecodeStatus ImaWavDecoder::Block(const uint8_t* block, size_t size,
                                        std::vector<int16_t>& out) {
  // A short last block decodes only its whole groups, matching ImaWavFramesIn. `size` must cover
  // the headers or the subtraction wraps.
  const size_t groups = (size - 4 * channels_) / (4 * channels_);
  std::array<ImaState, 2> st{};
  for (uint32_t c = 0; c < channels_; ++c) {
    const uint8_t* header = block + 4 * c;
    // Every header is checked before `out` grows, so a rejected block adds no samples.
    if (header[2] > adpcm::kMaxIndex) {
      bad_ = true;
      return ImaWavDecodeStatus::kBadIndex;
    }
    st[c] = {static_cast<int16_t>(header[0] | (header[1] << 8)), header[2]};
  }
  const size_t at = out.size();
  out.resize(at + (1 + groups * 8) * channels_);
  int16_t* o = out.data() + at;
  for (uint32_t c = 0; c < channels_; ++c) o[c] = static_cast<int16_t>(st[c].predictor);
  for (size_t g = 0; g < groups; ++g) {
    for (uint32_t c = 0; c < channels_; ++c) {
      const uint8_t* bytes = block + 4 * channels_ + (g * channels_ + c) * 4;
      for (uint32_t k = 0; k < 8; ++k) {
        // Low nibble first, as the encoder packs them: k = 5 reads the high half of byte 2.
        const uint32_t code = (bytes[k / 2] >> ((k & 1) * 4)) & 15u;
        o[(1 + g * 8 + k) * channels_ + c] =
            static_cast<int16_t>(ImaApply(arithmetic_, st[c], code));
      }
    }
  }
  return ImaWavDecodeStatus::kOk;
}

ImaWavDecodeStatus ImaWavDecode(ImaArithmetic arithmetic, uint32_t channels, uint32_t blockAlign,
                                const uint8_t* input, size_t count, int16_t* out, size_t* frames) {
  *frames = 0;
  // An impossible block shape is reported as kOk with zero frames.
  if (ImaWavSamplesPerBlock(blockAlign, channels) == 0) return ImaWavDecodeStatus::kOk;
  ImaWavDecoder coder(arithmetic, channels, blockAlign);
  std::vector<int16_t> values;
  ImaWavDecodeStatus status = coder.Push(input, count, values);
  if (status == ImaWavDecodeStatus::kOk) status = coder.Finish(values);
  // Runs after a failure too, so the frames decoded ahead of a bad block are still delivered and
  // counted.
  std::copy(values.begin(), values.end(), out);
  *frames = values.size() / channels;
  return status;
}

}  // namespace nuv::codecs
