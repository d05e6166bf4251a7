#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "nuv/codec/pipelines.h"
#include "nuv/formats/byte_stream.h"
#include "nuv/formats/widen.h"

namespace nuv {
namespace {

constexpr std::uint64_t kMaxHeaderLength = std::numeric_limits<std::uint32_t>::max();
// A WAV file's RIFF size counts the 36 header bytes after it besides the data.
constexpr std::uint64_t kWavHeaderOverhead = 36;

// A working buffer whose bytes the codec writes before anyone reads them, so
// it is not zero-filled: untouched pages cost no memory.
template <class T>
std::unique_ptr<T[]> TakeBuffer(std::uint64_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
  return std::make_unique_for_overwrite<T[]>(static_cast<std::size_t>(count ? count : 1));
}

// The next block of a run: 128 bytes, the rest when fewer are left, 0 at the end.
std::uint64_t NextBlock(std::uint64_t consumed, std::uint64_t total) {
  if (consumed + kCodecBlockBytes < total) return kCodecBlockBytes;
  return consumed >= total ? 0 : total - consumed;
}

[[noreturn]] void CodecFailure() {
  throw ConversionError("codec result outside the room it was given");
}

}  // namespace

std::uint64_t EncodeWavData(NuvAdpcmEntry encoder, std::istream& input, CodecMode codecMode,
                            std::int32_t bitsPerSample, std::int32_t channels,
                            std::uint32_t& dataLength, std::ostream& output,
                            const PayloadProgress& progress) {
  // A payload shorter than its header says is encoded as far as it goes.
  std::vector<std::uint8_t> payload = ReadUpTo(input, dataLength);
  const std::uint64_t read = payload.size();
  if (progress) progress(read);

  std::unique_ptr<std::uint8_t[]> encoded;
  std::unique_ptr<std::int16_t[]> widened;
  const void* samples = nullptr;
  std::uint64_t length = 0;  // bytes of 16-bit data
  switch (bitsPerSample) {
    case 4:
      length = 4 * read;
      encoded = TakeBuffer<std::uint8_t>(length);
      widened = TakeBuffer<std::int16_t>(2 * read);
      Widen4To16(payload.data(), payload.size(), widened.get());
      std::vector<std::uint8_t>().swap(payload);
      samples = widened.get();
      break;
    case 8:
      length = 2 * read;
      encoded = TakeBuffer<std::uint8_t>(length);
      widened = TakeBuffer<std::int16_t>(read);
      Widen8To16(payload.data(), payload.size(), widened.get());
      std::vector<std::uint8_t>().swap(payload);
      samples = widened.get();
      break;
    case 16:
      length = read;
      encoded = TakeBuffer<std::uint8_t>(length);
      if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i + 1 < payload.size(); i += 2) std::swap(payload[i], payload[i + 1]);
      }
      samples = payload.data();
      break;
    default:
      throw std::runtime_error("Bad format");
  }

  encoder(0, 0, 0, nullptr, 0, nullptr);
  const auto* base = static_cast<const std::uint8_t*>(samples);
  std::uint64_t consumed = 0;
  std::int64_t produced = 0;
  while (const std::uint64_t block = NextBlock(consumed, length)) {
    const std::int32_t result =
        encoder(4, channels, codecMode, base + consumed, static_cast<std::int32_t>(block / 2),
                encoded.get() + produced);
    if (result < 0 || static_cast<std::uint64_t>(result) > length - produced) CodecFailure();
    produced += result;
    consumed += block;
  }

  if (static_cast<std::uint64_t>(produced) > kMaxHeaderLength)
    throw ConversionError("ADPCM payload too long for the container header");
  if (produced > 0) WriteBytes(output, encoded.get(), static_cast<std::size_t>(produced));
  dataLength = static_cast<std::uint32_t>(produced);
  return read;
}

std::uint64_t DecodeContainerData(NuvAdpcmEntry decoder, std::istream& input,
                                  CodecMode codecMode, std::int32_t channels,
                                  std::uint32_t& dataLength, std::ostream& output,
                                  const PayloadProgress& progress) {
  // Memory follows the bytes present; a truncated payload decodes as far as
  // it goes and the header states what was produced.
  const std::vector<std::uint8_t> payload = ReadUpTo(input, dataLength);
  const std::uint64_t read = payload.size();
  if (progress) progress(read);
  const std::uint64_t room = 8 * read;  // four 16-bit values per payload byte
  std::unique_ptr<std::uint8_t[]> decoded = TakeBuffer<std::uint8_t>(room);

  decoder(0, 0, 0, nullptr, 0, nullptr);
  std::uint64_t consumed = 0;
  std::int64_t produced = 0;
  while (const std::uint64_t block = NextBlock(consumed, read)) {
    const std::int32_t result =
        decoder(4, channels, codecMode, payload.data() + consumed,
                static_cast<std::int32_t>(block), decoded.get() + produced);
    if (result < 0 || 2 * static_cast<std::uint64_t>(result) > room - produced) CodecFailure();
    consumed += block;
    produced += 2 * static_cast<std::int64_t>(result);
  }

  if (static_cast<std::uint64_t>(produced) + kWavHeaderOverhead > kMaxHeaderLength)
    throw ConversionError("PCM payload too long for a WAV header");
  if constexpr (std::endian::native == std::endian::big) {
    for (std::int64_t i = 0; i + 1 < produced; i += 2) std::swap(decoded[i], decoded[i + 1]);
  }
  if (produced > 0) WriteBytes(output, decoded.get(), static_cast<std::size_t>(produced));
  dataLength = static_cast<std::uint32_t>(produced);
  return read;
}

}  // namespace nuv
