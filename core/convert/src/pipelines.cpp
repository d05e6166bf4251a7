#include "nuv/convert/pipelines.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "nuv/adpcm/core.h"
#include "nuv/adpcm/stream.h"
#include "nuv/convert/convert.h"
#include "nuv/formats/byte_order.h"
#include "nuv/formats/byte_stream.h"
#include "nuv/formats/container.h"
#include "nuv/formats/widen.h"

namespace nuv {
namespace {

static_assert(kMostDecisionDelay == adpcm::kMostDecisionDelay);

constexpr std::uint64_t kMaxHeaderLength = std::numeric_limits<std::uint32_t>::max();
// A WAV file's RIFF size counts the 36 header bytes after it besides the data.
constexpr std::uint64_t kWavHeaderOverhead = 36;

// Payload bytes taken from the input per read; a multiple of the block, so
// only the input's end leaves a partial block behind.
constexpr std::size_t kReadChunkBytes = 64 * 1024;
// Output gathered before it is written.
constexpr std::size_t kOutputBufferBytes = 256 * 1024;
// The most one call can yield: 64 values of at most 8 bits for the encoder
// (kept at 2 bytes per value, as the whole-stream room was); four 16-bit
// values per payload byte for the decoder (2-bit codes, leftover bits of the
// last call included).
constexpr std::size_t kEncoderCallRoom = kCodecBlockBytes;
constexpr std::size_t kDecoderCallRoom = 8 * kCodecBlockBytes;

// Widened (16-bit) bytes per payload byte, by sample width.
unsigned WidenFactor(std::int32_t bitsPerSample) {
  switch (bitsPerSample) {
    case 4: return 4;
    case 8: return 2;
    case 16: return 1;
    default: return 0;
  }
}

[[noreturn]] void CodecFailure() {
  throw ConversionError(FailureDetail::kCodecContract,
                        "codec result outside the room it was given");
}

// Output bytes gathered in one fixed buffer and written whenever a call
// might not find the room it is owed.
class OutputBuffer {
 public:
  explicit OutputBuffer(std::ostream& output)
      : output_(output),
        data_(std::make_unique_for_overwrite<std::uint8_t[]>(kOutputBufferBytes)) {}

  // Where the next call writes; at least `room` bytes are free there.
  std::uint8_t* Reserve(std::size_t room) {
    if (kOutputBufferBytes - used_ < room) Flush();
    return data_.get() + used_;
  }
  std::size_t Free() const { return kOutputBufferBytes - used_; }
  void Commit(std::size_t bytes) { used_ += bytes; }

  // `swap16`: the bytes are 16-bit values in host order, stored little-endian.
  void Flush(bool swap16 = false) {
    if constexpr (std::endian::native == std::endian::big) {
      if (swap16)
        for (std::size_t i = 0; i + 1 < used_; i += 2) std::swap(data_[i], data_[i + 1]);
    }
    (void)swap16;
    WriteBytes(output_, data_.get(), used_);
    used_ = 0;
  }

 private:
  std::ostream& output_;
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t used_ = 0;
};

// One codec call writing at the output buffer, which is made to hold the
// `callRoom` bytes the call is owed. The call may use no more than the buffer
// holds free and the room of the stream so far (`streamRoom`, the room owed
// to every call up to this one) leaves after `produced`; its result
// counts `bytesPerResult` bytes each. Returns the bytes it produced.
template <class Call>
std::uint64_t CallInto(OutputBuffer& out, std::size_t callRoom, std::uint64_t streamRoom,
                       std::uint64_t produced, unsigned bytesPerResult, Call&& call) {
  std::uint8_t* at = out.Reserve(callRoom);
  const std::uint64_t room =
      std::min<std::uint64_t>(out.Free(), streamRoom - std::min(streamRoom, produced));
  const std::int32_t result = call(at);
  const std::uint64_t bytes = bytesPerResult * static_cast<std::uint64_t>(result);
  if (result < 0 || bytes > room) CodecFailure();
  out.Commit(static_cast<std::size_t>(bytes));
  return bytes;
}

// The payload as the pipelines take it: up to `declared` bytes, read a chunk
// at a time. A payload shorter in the file than its header says ends early.
class PayloadReader {
 public:
  PayloadReader(std::istream& input, std::uint32_t declared, const PayloadProgress& progress)
      : input_(input), declared_(declared), progress_(progress) {}

  // Reads up to `count` bytes into `buffer`; 0 once the payload has ended.
  std::size_t Read(std::uint8_t* buffer, std::size_t count) {
    if (ended_) return 0;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, declared_ - read_));
    const std::size_t got = ReadBytes(input_, buffer, wanted);
    read_ += got;
    ended_ = got < wanted || read_ == declared_;
    if (got && progress_ && !progress_(read_, declared_)) throw ConversionCancelled();
    return got;
  }
  bool ended() const { return ended_; }
  std::uint64_t read() const { return read_; }

  // The payload bytes the input holds, when a seekable input can tell.
  bool Present(std::uint64_t& present) const {
    std::uint64_t left = 0;
    if (!RemainingBytes(input_, left)) return false;
    present = std::min<std::uint64_t>(left, declared_);
    return true;
  }

 private:
  std::istream& input_;
  const std::uint64_t declared_;
  const PayloadProgress& progress_;
  std::uint64_t read_ = 0;
  bool ended_ = false;
};

// Hands `data[0, pending)` to `call` in blocks of kCodecBlockBytes and keeps
// the rest for the next round: a partial block, and a full one too while
// more input may follow, so every block but the stream's last is full and
// the last holds 1 to 128 bytes, exactly as cutting the whole stream gives.
template <class Call>
void CutBlocks(std::uint8_t* data, std::size_t& pending, bool last, Call&& call) {
  std::size_t offset = 0;
  while (pending - offset > kCodecBlockBytes || (last && pending > offset)) {
    const std::size_t block = std::min<std::size_t>(kCodecBlockBytes, pending - offset);
    call(data + offset, block);
    offset += block;
  }
  std::memmove(data, data + offset, pending - offset);
  pending -= offset;
}

// Reads the whole payload and widens it to 16 bits, handing `consume` the
// 16-bit bytes gathered so far (`pending` of them from `pcm`, which it
// lowers by what it took) and whether the payload has ended. Widened values
// are in host order; 16-bit input stays as the file stores it.
template <class Consume>
void ReadWidened(PayloadReader& payload, unsigned widen, Consume&& consume) {
  // A carried rest of fewer than 2 blocks, then one chunk widened. Held as
  // 16-bit values so the widened samples and the encoder's input are aligned.
  constexpr std::size_t kPcmBytes = 4 * kReadChunkBytes + 2 * kCodecBlockBytes;
  const auto pcmValues = std::make_unique_for_overwrite<std::int16_t[]>(kPcmBytes / 2);
  auto* pcm = reinterpret_cast<std::uint8_t*>(pcmValues.get());
  const auto raw =
      widen == 1 ? nullptr : std::make_unique_for_overwrite<std::uint8_t[]>(kReadChunkBytes);
  std::size_t pending = 0;
  while (!payload.ended()) {
    std::uint8_t* chunk = pcm + pending;
    if (widen == 1) {
      pending += payload.Read(chunk, kReadChunkBytes);
    } else {
      // Whole samples only: pending is even after widening, so the widened
      // values land aligned.
      const std::size_t got = payload.Read(raw.get(), kReadChunkBytes);
      auto* values = reinterpret_cast<std::int16_t*>(chunk);
      if (widen == 4)
        Widen4To16(raw.get(), got, values);
      else
        Widen8To16(raw.get(), got, values);
      pending += widen * got;
    }
    consume(pcm, pending, payload.ended());
  }
}

void CheckPayloadLength(std::uint64_t produced) {
  if (produced > kMaxHeaderLength)
    throw ConversionError(FailureDetail::kTooLong,
                          "ADPCM payload too long for the container header");
}

}  // namespace

PipelineCounts EncodeWavData(NuvAdpcmEntry encoder, std::istream& input, CodecMode codecMode,
                             std::int32_t bitsPerSample, std::int32_t channels,
                             std::uint32_t dataLength, std::ostream& output,
                             const PayloadProgress& progress) {
  const unsigned widen = WidenFactor(bitsPerSample);
  if (widen == 0) throw std::runtime_error("Bad format");

  PayloadReader payload(input, dataLength, progress);
  OutputBuffer out(output);

  encoder(0, 0, 0, nullptr, 0, nullptr);
  std::uint64_t produced = 0;
  // The room is counted from the blocks handed over, not from the input's
  // size at the start: a file that grows while it is read is owed room for
  // every block it yields.
  std::uint64_t streamRoom = 0;
  const auto encodeBlock = [&](std::uint8_t* block, std::size_t bytes) {
    streamRoom += bytes;  // 2 bytes per 16-bit value
    if constexpr (std::endian::native == std::endian::big) {
      // Blocks start at even offsets of the stream, so pairs stay pairs.
      for (std::size_t i = 0; i + 1 < bytes; i += 2) std::swap(block[i], block[i + 1]);
    }
    produced += CallInto(out, kEncoderCallRoom, streamRoom, produced, 1, [&](std::uint8_t* at) {
      return encoder(4, channels, codecMode, block, static_cast<std::int32_t>(bytes / 2), at);
    });
    CheckPayloadLength(produced);
  };
  ReadWidened(payload, widen, [&](std::uint8_t* pcm, std::size_t& pending, bool last) {
    CutBlocks(pcm, pending, last, encodeBlock);
  });

  out.Flush();
  return {payload.read(), static_cast<std::uint32_t>(produced)};
}

PipelineCounts EncodeWavDataDelayed(CodecMode codecMode, std::size_t decisionDelay,
                                    std::istream& input, std::int32_t bitsPerSample,
                                    std::int32_t channels, std::uint32_t dataLength,
                                    std::ostream& output, const PayloadProgress& progress) {
  const unsigned widen = WidenFactor(bitsPerSample);
  const adpcm::CodeFormat* format = adpcm::FindMode(codecMode);
  if (widen == 0 || !format || (channels != 1 && channels != 2) || decisionDelay == 0 ||
      decisionDelay > adpcm::kMostDecisionDelay)
    throw std::runtime_error("Bad format");

  PayloadReader payload(input, dataLength, progress);
  adpcm::StreamEncoder encoder(*format, static_cast<std::uint32_t>(channels), decisionDelay);
  // The bytes one chunk's values commit, written out before the next chunk:
  // at most a byte per value and the codes the search held back before.
  std::vector<std::uint8_t> bytes;
  std::uint64_t produced = 0;
  const auto Write = [&] {
    produced += bytes.size();
    CheckPayloadLength(produced);
    WriteBytes(output, bytes.data(), bytes.size());
    bytes.clear();
  };
  ReadWidened(payload, widen, [&](std::uint8_t* pcm, std::size_t& pending, bool) {
    // Whole values only: an odd last byte of 16-bit input waits for its
    // pair, and at the payload's end is never coded, as in the blocked path.
    const std::size_t values = pending / 2;
    auto* samples = reinterpret_cast<std::int16_t*>(pcm);
    if constexpr (std::endian::native == std::endian::big) {
      if (widen == 1)
        for (std::size_t i = 0; i < values; ++i)
          samples[i] = static_cast<std::int16_t>(LoadLE16(pcm + 2 * i));
    }
    encoder.Push(samples, values, bytes);
    std::memmove(pcm, pcm + 2 * values, pending - 2 * values);
    pending -= 2 * values;
    Write();
  });
  encoder.Finish(bytes);
  Write();
  return {payload.read(), static_cast<std::uint32_t>(produced)};
}

PipelineCounts DecodeContainerData(NuvAdpcmEntry decoder, std::istream& input, CodecMode codecMode,
                                   std::int32_t channels, std::uint32_t dataLength,
                                   std::ostream& output, const PayloadProgress& progress) {
  PayloadReader payload(input, dataLength, progress);
  // The decoder turns every whole k-bit code into one 16-bit value, so the
  // PCM's length follows from the payload alone; a WAV header that could not
  // hold it is refused before any decoding. Only a declared length past that
  // bound needs the input measured, which moves it to its end and back: most
  // inputs are never moved.
  const std::uint64_t codeBits = ContainerFormatForMode(codecMode).bitWidth;
  const auto PcmBytes = [codeBits](std::uint64_t bytes) { return 2 * (8 * bytes / codeBits); };
  std::uint64_t present = dataLength;
  if (PcmBytes(dataLength) + kWavHeaderOverhead > kMaxHeaderLength && payload.Present(present) &&
      PcmBytes(present) + kWavHeaderOverhead > kMaxHeaderLength)
    throw ConversionError(FailureDetail::kTooLong, "PCM payload too long for a WAV header");

  const auto chunk =
      std::make_unique_for_overwrite<std::uint8_t[]>(kReadChunkBytes + 2 * kCodecBlockBytes);
  OutputBuffer out(output);

  decoder(0, 0, 0, nullptr, 0, nullptr);
  std::size_t pending = 0;
  std::uint64_t produced = 0;
  // Four values per payload byte handed over, counted as the blocks go, so a
  // file that grows while it is read is owed room for all of it.
  std::uint64_t streamRoom = 0;
  const auto decodeBlock = [&](std::uint8_t* block, std::size_t bytes) {
    streamRoom += 8 * bytes;
    // The decoder counts 16-bit values, two bytes each.
    produced += CallInto(out, kDecoderCallRoom, streamRoom, produced, 2, [&](std::uint8_t* at) {
      return decoder(4, channels, codecMode, block, static_cast<std::int32_t>(bytes), at);
    });
    if (produced + kWavHeaderOverhead > kMaxHeaderLength)
      throw ConversionError(FailureDetail::kTooLong, "PCM payload too long for a WAV header");
  };

  while (!payload.ended()) {
    pending += payload.Read(chunk.get() + pending, kReadChunkBytes);
    CutBlocks(chunk.get(), pending, payload.ended(), decodeBlock);
  }

  out.Flush(true);
  return {payload.read(), static_cast<std::uint32_t>(produced)};
}

}  // namespace nuv
