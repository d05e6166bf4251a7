#include "library_wav.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <istream>
#include <memory>
#include <vector>

#include "nuv/formats/byte_stream.h"
#include "nuv/formats/detect.h"
#include "nuv/formats/wav_coded.h"
#include "nuv/formats/widen.h"
#include "nuv/prep/steps.h"
#include "nuv/tool/file_access.h"
#include "nuvaudio_api.h"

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

// The files read here. The walk takes the pad byte after an odd chunk as
// RIFF writers put it, as libsndfile would have.
enum class Form : std::uint8_t {
  kOther,  // libsndfile's to read
  kPcm4,   // a WAV the converter accepts, of 4-bit PCM
  // IMA ADPCM, Microsoft ADPCM and G.711 WAV, which the library's decoders
  // read as info and compare do: libsndfile plays an IMA file's last block
  // whole, past the frame count its "fact" chunk states.
  kCoded,
};

struct Found {
  Form form = Form::kOther;
  Detection detection;
};

Found Detect(std::istream& input) {
  Found found;
  found.detection = DetectInputFormat(input, ChunkPadding::kRiff);
  const Detection& d = found.detection;
  if (d.kind != InputKind::kWav) return found;
  if (d.accepted() && d.params.bitsPerSample == 4) found.form = Form::kPcm4;
  if (d.reason == FormatError::kFmtNotPcm && d.seen.formatTag &&
      IsLibraryDecodedWavTag(*d.seen.formatTag))
    found.form = Form::kCoded;
  return found;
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
  if (source.rate == 0) {
    result.status = ReadStatus::kCannotOpen;
    result.detail = kNoChannelsOrRate;
    return result;
  }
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

std::string CodedEncoding(std::uint32_t formatTag) {
  switch (formatTag) {
    case kWavTagImaAdpcm: return "IMA_ADPCM";
    case kWavTagMsAdpcm: return "MS_ADPCM";
    case kWavTagAlaw: return "ALAW";
    default: return "ULAW";
  }
}

// A coded WAV form through the library's decoder, from the stream's start.
class CodedReader {
 public:
  CodedReader() { nuv_decoder_create(&decoder_, NUV_FORMAT_AUTO, 0, 0, 0, nullptr); }
  ~CodedReader() { nuv_decoder_destroy(decoder_); }
  CodedReader(const CodedReader&) = delete;
  CodedReader& operator=(const CodedReader&) = delete;

  // False once the decoder refused the file.
  bool Push(const std::uint8_t* bytes, std::size_t size) {
    return decoder_ && nuv_decoder_push(decoder_, bytes, size) == NUV_OK;
  }
  bool Finish() { return decoder_ && nuv_decoder_finish(decoder_) == NUV_OK; }
  // The header's facts, once the decoder has read them.
  std::optional<SourceInfo> Header() const {
    const nuv_result r = Result();
    if (r.kind != NUV_KIND_WAV || (r.fields & NUV_FIELD_DATA_LENGTH) == 0 || r.channels == 0 ||
        r.bits_per_sample == 0)
      return std::nullopt;
    SourceInfo source;
    source.container = "WAV";
    source.encoding = CodedEncoding(r.format_tag);
    source.rate = r.sample_rate;
    source.channels = r.channels;
    // The data's codes at their width: an estimate, which the read's own
    // count replaces (it stops at the "fact" chunk's count).
    source.frames = std::uint64_t{r.data_length} * 8 / r.bits_per_sample / r.channels;
    source.exact16 = true;
    return source;
  }
  // Why the decoder refused the file, for a person.
  std::string Refusal() const {
    if (!decoder_) return nuv_detail_text(NUV_DETAIL_NO_MEMORY);
    const nuv_result r = Result();
    return r.reason != NUV_REASON_NONE ? nuv_reason_text(r.reason) : nuv_strerror(r.status);
  }
  // The values decoded so far, as floats at 1/32768 a step, in whole
  // frames of `channels`.
  template <typename Sink>
  void Drain(std::uint32_t channels, Sink&& sink) {
    values_.resize((1u << 15) / channels * channels);
    for (;;) {
      std::size_t count = 0;
      nuv_decoder_read(decoder_, values_.data(), values_.size(), &count);
      if (count == 0) return;
      floats_.resize(count);
      for (std::size_t i = 0; i < count; ++i)
        floats_[i] = static_cast<float>(values_[i]) / 32768.0f;
      sink(std::span<const float>(floats_.data(), count));
    }
  }

 private:
  nuv_result Result() const {
    nuv_result r;
    nuv_result_init(&r);
    if (decoder_) nuv_decoder_result(decoder_, &r);
    return r;
  }

  nuv_decoder* decoder_ = nullptr;
  std::vector<std::int16_t> values_;
  std::vector<float> floats_;
};

ReadResult StreamCoded(std::istream& input, const std::function<void(const SourceInfo&)>& begin,
                       const std::function<void(const float*, std::size_t)>& piece) {
  ReadResult result;
  SourceInfo& source = result.source;
  CodedReader reader;
  std::vector<std::uint8_t> bytes(1u << 16);
  bool begun = false;
  bool refused = false;
  float peak = 0;
  std::uint64_t values = 0;
  const auto give = [&](std::span<const float> decoded) {
    peak = std::max(peak, SamplePeak(decoded));
    piece(decoded.data(), decoded.size() / source.channels);
    values += decoded.size();
  };
  for (;;) {
    const std::size_t got = ReadBytes(input, bytes.data(), bytes.size());
    if (got == 0) break;
    if (!reader.Push(bytes.data(), got)) {
      refused = true;
      break;
    }
    if (!begun) {
      const std::optional<SourceInfo> header = reader.Header();
      if (!header) continue;
      source = *header;
      if (source.rate == 0) {
        result.status = ReadStatus::kCannotOpen;
        result.detail = kNoChannelsOrRate;
        return result;
      }
      begin(source);
      begun = true;
    }
    reader.Drain(source.channels, give);
  }
  if (!refused) refused = !reader.Finish();
  if (begun) reader.Drain(source.channels, give);
  result.audio.rate = source.rate;
  result.audio.channels = source.channels;
  source.peak = peak;
  source.frames = source.channels ? values / source.channels : 0;
  if (refused) {
    result.status = ReadStatus::kReadFailed;
    result.detail = reader.Refusal();
  } else if (input.bad()) {
    result.status = ReadStatus::kReadFailed;
    result.detail = "a read failed";
  } else if (source.frames == 0) {
    result.status = ReadStatus::kEmpty;
  }
  return result;
}

// What a coded WAV form's header says, as the library's decoder reads it.
std::optional<SourceInfo> ProbeCoded(std::istream& input) {
  CodedReader reader;
  std::uint8_t bytes[4096];
  for (;;) {
    const std::size_t got = ReadBytes(input, bytes, sizeof bytes);
    if (got == 0 || !reader.Push(bytes, got)) return std::nullopt;
    if (std::optional<SourceInfo> header = reader.Header()) return header;
  }
}

// Back to the start of a stream that can seek.
std::istream& Rewound(std::istream& input) {
  input.clear();
  input.seekg(0);
  return input;
}

}  // namespace

namespace {

std::optional<SourceInfo> Probe(std::istream& input) {
  const Found found = Detect(input);
  switch (found.form) {
    case Form::kPcm4: return Describe(found.detection.params, Held(input));
    case Form::kCoded: return ProbeCoded(Rewound(input));
    case Form::kOther: break;
  }
  return std::nullopt;
}

// Reads a seekable stream of any of the forms read here.
std::optional<ReadResult> Stream(std::istream& input,
                                 const std::function<void(const SourceInfo&)>& begin,
                                 const std::function<void(const float*, std::size_t)>& piece) {
  const Found found = Detect(input);
  switch (found.form) {
    case Form::kPcm4: return StreamPayload(input, found.detection, Held(input), begin, piece);
    case Form::kCoded:
      // A header the library's decoders refuse is left to libsndfile.
      if (!ProbeCoded(Rewound(input))) return std::nullopt;
      return StreamCoded(Rewound(input), begin, piece);
    case Form::kOther: break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<SourceInfo> ProbeLibraryWav(const LibraryWavSource& source) {
  if (source.path) {
    std::ifstream input(tool::PathOf(*source.path), std::ios::binary);
    return Probe(input);
  }
  MemoryBuffer buffer(source.bytes);
  std::istream input(&buffer);
  return Probe(input);
}

std::optional<ReadResult> StreamLibraryWav(
    const LibraryWavSource& source, const std::function<void(const SourceInfo&)>& begin,
    const std::function<void(const float*, std::size_t)>& piece, const ByteSink& bytes) {
  if (!source.path) {
    MemoryBuffer buffer(source.bytes);
    std::istream input(&buffer);
    return Stream(input, begin, piece);
  }
  if (!bytes) {
    std::ifstream input(tool::PathOf(*source.path), std::ios::binary);
    return Stream(input, begin, piece);
  }
  // Asked first, on its own, so that a file read by libsndfile hands its
  // bytes over there, once.
  Form form = Form::kOther;
  {
    std::ifstream input(tool::PathOf(*source.path), std::ios::binary);
    form = Detect(input).form;
    if (form == Form::kCoded && !ProbeCoded(Rewound(input))) form = Form::kOther;
  }
  if (form == Form::kOther) return std::nullopt;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(tool::OpenStdio(*source.path, "rb"),
                                                             std::fclose);
  const auto facts = tool::FactsOfPath(*source.path);
  if (!file || !facts) return std::nullopt;
  WatchedBuffer buffer(file.get(), bytes);
  std::istream input(&buffer);
  ReadResult result;
  if (form == Form::kCoded) {
    result = StreamCoded(input, begin, piece);
  } else {
    const Found found = Detect(input);
    if (found.form != Form::kPcm4) return std::nullopt;  // changed since it was asked
    const std::uint64_t at = buffer.position();
    result = StreamPayload(input, found.detection, facts->size > at ? facts->size - at : 0, begin,
                           piece);
  }
  buffer.Drain();
  result.sawEveryByte = !buffer.failed() && buffer.handed() == facts->size;
  return result;
}

bool IsLibraryDecodedWavTag(std::uint32_t formatTag) {
  return formatTag == kWavTagImaAdpcm || formatTag == kWavTagMsAdpcm || formatTag == kWavTagAlaw ||
         formatTag == kWavTagUlaw;
}

}  // namespace nuv::prep
