#include "library_wav.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <istream>
#include <memory>
#include <vector>

#include "nuv/formats/byte_stream.h"
#include "nuv/formats/detect.h"
#include "nuv/formats/widen.h"
#include "nuv/prep/steps.h"
#include "nuv/tool/file_access.h"

namespace nuv::prep {
namespace {

// Bytes in memory as a seekable stream buffer.
class MemoryBuffer : public std::streambuf {
 public:
  explicit MemoryBuffer(std::span<const std::uint8_t> bytes) {
    // The get area is only read from.
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    setg(begin, begin, begin + bytes.size());
  }

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const off_type size = egptr() - eback();
    const off_type base = dir == std::ios_base::beg   ? 0
                          : dir == std::ios_base::cur ? gptr() - eback()
                                                      : size;
    if (offset < -base || offset > size - base) return pos_type(off_type(-1));
    setg(eback(), eback() + base + offset, egptr());
    return pos_type(base + offset);
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    return seekoff(off_type(position), std::ios_base::beg, which);
  }
};

// A file read front to back, each byte handed to a sink as it is read. It
// cannot seek, so the header walk reads past the chunks it skips and the
// sink sees them too.
class WatchedBuffer : public std::streambuf {
 public:
  WatchedBuffer(std::FILE* file, const ByteSink& sink) : file_(file), sink_(sink) {}
  std::uint64_t handed() const { return handed_; }
  // Where the next byte read comes from.
  std::uint64_t position() const { return handed_ - static_cast<std::uint64_t>(egptr() - gptr()); }
  bool failed() const { return std::ferror(file_) != 0; }
  // Reads the rest of the file for the sink alone.
  void Drain() {
    setg(buffer_, buffer_, buffer_);
    while (underflow() != traits_type::eof()) setg(buffer_, egptr(), egptr());
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::size_t got = std::fread(buffer_, 1, sizeof buffer_, file_);
    if (got == 0) return traits_type::eof();
    sink_(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer_), got));
    handed_ += got;
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::FILE* file_;
  const ByteSink& sink_;
  std::uint64_t handed_ = 0;
  char buffer_[1 << 16];
};

// The files read here: a WAV the converter accepts, of 4-bit PCM. The walk
// takes the pad byte after an odd chunk as RIFF writers put it, as
// libsndfile would have.
std::optional<Detection> DetectLibraryWav(std::istream& input) {
  const Detection detection = DetectInputFormat(input, ChunkPadding::kRiff);
  if (!detection.accepted() || detection.kind != InputKind::kWav ||
      detection.params.bitsPerSample != 4)
    return std::nullopt;
  return detection;
}

SourceInfo Describe(const AudioParams& p, std::optional<std::uint64_t> heldBytes) {
  SourceInfo source;
  source.container = "WAV";
  source.encoding = "PCM_4";
  source.rate = p.sampleRate;
  source.channels = static_cast<std::uint32_t>(p.channels);
  const std::uint64_t bytes = std::min<std::uint64_t>(p.dataLength, heldBytes.value_or(UINT64_MAX));
  // Two values a byte, so every byte holds whole frames of one or two.
  source.frames = bytes * 2 / source.channels;
  source.exact16 = true;
  return source;
}

// Bytes from the stream's position to its end, where it can tell.
std::optional<std::uint64_t> Held(std::istream& input) {
  std::uint64_t remaining = 0;
  return RemainingBytes(input, remaining) ? std::optional<std::uint64_t>(remaining) : std::nullopt;
}

// The payload that follows the header, widened as the encoder widens it.
ReadResult StreamPayload(std::istream& input, const Detection& detection,
                         std::optional<std::uint64_t> held,
                         const std::function<void(const SourceInfo&)>& begin,
                         const std::function<void(const float*, std::size_t)>& piece) {
  ReadResult result;
  SourceInfo& source = result.source;
  source = Describe(detection.params, held);
  result.audio.rate = source.rate;
  result.audio.channels = source.channels;
  begin(source);
  constexpr std::size_t kPieceBytes = 1u << 14;
  std::vector<std::uint8_t> bytes(kPieceBytes);
  std::vector<std::int16_t> values(2 * kPieceBytes);
  std::vector<float> frames(2 * kPieceBytes);
  std::uint64_t left = detection.params.dataLength;
  std::uint64_t read = 0;
  float peak = 0;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPieceBytes));
    const std::size_t got = ReadBytes(input, bytes.data(), want);
    if (got == 0) break;
    Widen4To16(bytes.data(), got, values.data());
    for (std::size_t i = 0; i < 2 * got; ++i) frames[i] = static_cast<float>(values[i]) / 32768.0f;
    const std::span<const float> span(frames.data(), 2 * got);
    peak = std::max(peak, SamplePeak(span));
    piece(frames.data(), 2 * got / source.channels);
    read += got;
    left -= got;
    if (got < want) break;
  }
  source.peak = peak;
  source.frames = read * 2 / source.channels;
  if (input.bad()) {
    result.status = ReadStatus::kReadFailed;
    result.detail = "a read failed";
  } else if (source.frames == 0) {
    result.status = ReadStatus::kEmpty;
  }
  return result;
}

}  // namespace

std::optional<SourceInfo> ProbeLibraryWav(const LibraryWavSource& source) {
  if (source.path) {
    std::ifstream input(tool::PathOf(*source.path), std::ios::binary);
    const std::optional<Detection> detection = DetectLibraryWav(input);
    if (!detection) return std::nullopt;
    return Describe(detection->params, Held(input));
  }
  MemoryBuffer buffer(source.bytes);
  std::istream input(&buffer);
  const std::optional<Detection> detection = DetectLibraryWav(input);
  if (!detection) return std::nullopt;
  return Describe(detection->params, Held(input));
}

std::optional<ReadResult> StreamLibraryWav(
    const LibraryWavSource& source, const std::function<void(const SourceInfo&)>& begin,
    const std::function<void(const float*, std::size_t)>& piece, const ByteSink& bytes) {
  if (!source.path) {
    MemoryBuffer buffer(source.bytes);
    std::istream input(&buffer);
    const std::optional<Detection> detection = DetectLibraryWav(input);
    if (!detection) return std::nullopt;
    return StreamPayload(input, *detection, Held(input), begin, piece);
  }
  if (!bytes) {
    std::ifstream input(tool::PathOf(*source.path), std::ios::binary);
    const std::optional<Detection> detection = DetectLibraryWav(input);
    if (!detection) return std::nullopt;
    return StreamPayload(input, *detection, Held(input), begin, piece);
  }
  // Asked first, on its own, so that a file read by libsndfile hands its
  // bytes over there, once.
  if (!ProbeLibraryWav(source)) return std::nullopt;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(tool::OpenStdio(*source.path, "rb"),
                                                             std::fclose);
  const auto facts = tool::FactsOfPath(*source.path);
  if (!file || !facts) return std::nullopt;
  WatchedBuffer buffer(file.get(), bytes);
  std::istream input(&buffer);
  const std::optional<Detection> detection = DetectLibraryWav(input);
  if (!detection) return std::nullopt;  // changed since it was asked
  const std::uint64_t at = buffer.position();
  ReadResult result =
      StreamPayload(input, *detection, facts->size > at ? facts->size - at : 0, begin, piece);
  buffer.Drain();
  result.sawEveryByte = !buffer.failed() && buffer.handed() == facts->size;
  return result;
}

}  // namespace nuv::prep
