// The public stream API: every form of the conversion over the one stream
// core, with its result as values. Nothing here shows a message or keeps
// state between calls.
#define NUVAUDIO_BUILDING 1
#include "nuvaudio_api.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "nuv/convert/binding.h"
#include "nuv/convert/convert.h"
#include "nuv/convert/result.h"
#include "nuv/convert/stream.h"
#include "nuv/formats/byte_order.h"
#include "nuv/formats/container.h"
#include "nuv/formats/format_error.h"
#include "nuv/formats/wav.h"
#include "nuv/library/file_convert.h"
#include "nuv/library/messages.h"
#include "nuv/platform/platform.h"

#include "guarded.h"

namespace nuv {
namespace {

// The public numbers are the core's enumerations, value for value.
static_assert(NUV_OK == static_cast<int>(ConversionStatus::kConverted));
static_assert(NUV_ERROR_OPEN_INPUT == static_cast<int>(ConversionStatus::kCannotOpenInput));
static_assert(NUV_ERROR_CREATE_OUTPUT == static_cast<int>(ConversionStatus::kCannotCreateOutput));
static_assert(NUV_ERROR_INVALID_FORMAT == static_cast<int>(ConversionStatus::kInvalidFormat));
static_assert(NUV_ERROR_LOAD_LIBRARIES == static_cast<int>(ConversionStatus::kLoadLibraries));
static_assert(NUV_ERROR_FILE_ACCESS == static_cast<int>(ConversionStatus::kFileAccess));
static_assert(NUV_ERROR_INVALID_ARGUMENT == static_cast<int>(ConversionStatus::kInvalidArgument));
static_assert(NUV_ERROR_CANCELLED == static_cast<int>(ConversionStatus::kCancelled));
static_assert(NUV_REASON_SHORT_TAG == static_cast<int>(FormatError::kShortTag));
static_assert(NUV_REASON_DATA_BEFORE_FMT == static_cast<int>(FormatError::kDataBeforeFmt));
static_assert(NUV_REASON_CONTAINER_BIT_WIDTH == static_cast<int>(FormatError::kContainerBitWidth));
static_assert(NUV_DETAIL_READ_ERROR == static_cast<int>(FailureDetail::kReadError));
static_assert(NUV_DETAIL_SAME_FILE == static_cast<int>(FailureDetail::kSameFile));
static_assert(NUV_DETAIL_DECODER_ENTRY == static_cast<int>(FailureDetail::kDecoderEntry));
static_assert(NUV_DETAIL_NOT_SEEKABLE == static_cast<int>(FailureDetail::kNotSeekable));
static_assert(NUV_DETAIL_UNKNOWN_MODE == static_cast<int>(FailureDetail::kUnknownMode));
static_assert(NUV_DETAIL_NOT_CONTAINER == static_cast<int>(FailureDetail::kNotContainer));
static_assert(NUV_DETAIL_MISSING_ARGUMENT == static_cast<int>(FailureDetail::kMissingArgument));
static_assert(NUV_DETAIL_CHANNELS == static_cast<int>(FailureDetail::kChannels));
static_assert(NUV_DETAIL_UNKNOWN_FLAG == static_cast<int>(FailureDetail::kUnknownFlag));
static_assert(NUV_DETAIL_STRUCT_TOO_SMALL == static_cast<int>(FailureDetail::kStructTooSmall));
static_assert(NUV_KIND_WAV == static_cast<int>(InputKind::kWav));
static_assert(NUV_KIND_CONTAINER == static_cast<int>(InputKind::kContainer));
static_assert(NUV_DECISION_DELAY_MAX == kMostDecisionDelay);
// Whence returns the C library's SEEK_ numbers and CallbackSource hands them to the caller's seek
// callback, which knows the NUV_SEEK_ ones, so the two sets have to agree.
static_assert(NUV_SEEK_SET == SEEK_SET && NUV_SEEK_CUR == SEEK_CUR && NUV_SEEK_END == SEEK_END);

// The smallest options struct a caller may pass: `size` and the first member.
constexpr std::uint32_t kMinOptionsSize = offsetof(nuv_options, codec_mode) + sizeof(std::int32_t);

ConversionResult Refused(ConversionStatus status, FailureDetail detail = FailureDetail::kNone,
                         int osError = 0) {
  ConversionResult result;
  result.status = status;
  result.detail = detail;
  result.osError = osError;
  return result;
}

ConversionResult InvalidArgument(FailureDetail detail) {
  return Refused(ConversionStatus::kInvalidArgument, detail);
}

ConversionResult MissingArgument() { return InvalidArgument(FailureDetail::kMissingArgument); }

// Every call of this API reads WAV files as RIFF writers write them, pad
// bytes after odd chunks included; the four path functions keep theirs.
constexpr ChunkPadding kApiPadding = ChunkPadding::kRiff;

// The caller's options as far as its `size` reaches, the rest at defaults;
// false when `size` does not reach the first member.
bool ReadOptions(const nuv_options* given, StreamOptions& options) {
  // Starting from nuv_options_init, the memcpy overlays just the bytes both sides know. A shorter
  // struct leaves the later members zero, and a longer one has its tail ignored. A null pointer
  // means all defaults.
  nuv_options copy;
  nuv_options_init(&copy);
  if (given) {
    if (given->size < kMinOptionsSize) return false;
    std::memcpy(&copy, given, std::min<std::size_t>(given->size, sizeof copy));
  }
  options.codecMode = copy.codec_mode;
  options.decisionDelay = copy.decision_delay;
  options.padding = kApiPadding;
  options.codecDirectory = copy.codec_directory ? copy.codec_directory : "";
  if (copy.progress) {
    const nuv_progress_fn progress = copy.progress;
    void* const user = copy.progress_user;
    // The order of arguments and the sense of the answer both change here: the caller's function
    // takes user first, and its zero becomes true. The pointers are captured by value because copy
    // ends with this function.
    options.progress = [progress, user](std::uint64_t read, std::uint64_t declared) {
      return progress(user, read, declared) == 0;
    };
  }
  return true;
}

// A field's bit is set just when the field was seen, so a caller can tell a stored 0 from an
// absent field. The bits are ORed in, so out.fields must start at zero, which nuv_result_init sees
// to in Report.
void FillFields(nuv_result& out, const HeaderFields& seen) {
  const auto Take = [&out](const auto& field, std::uint32_t bit, std::uint32_t& into) {
    if (!field) return;
    out.fields |= bit;
    into = *field;
  };
  Take(seen.formatTag, NUV_FIELD_FORMAT_TAG, out.format_tag);
  Take(seen.subFormat, NUV_FIELD_SUB_FORMAT, out.sub_format);
  Take(seen.channels, NUV_FIELD_CHANNELS, out.channels);
  Take(seen.sampleRate, NUV_FIELD_SAMPLE_RATE, out.sample_rate);
  Take(seen.bitsPerSample, NUV_FIELD_BITS, out.bits_per_sample);
  Take(seen.formatCode, NUV_FIELD_FORMAT_CODE, out.format_code);
  Take(seen.dataLength, NUV_FIELD_DATA_LENGTH, out.data_length);
}

// Writes `result` into the caller's struct, no member past its `size`, and
// returns the status.
int Report(const ConversionResult& result, nuv_result* out) {
  const int status = static_cast<int>(result.status);
  if (!out) return status;
  nuv_result full;
  nuv_result_init(&full);
  full.status = status;
  full.reason = static_cast<std::int32_t>(result.detection.reason);
  full.detail = static_cast<std::int32_t>(result.detail);
  full.os_error = result.osError;
  full.kind = static_cast<std::int32_t>(result.detection.kind);
  FillFields(full, result.detection.seen);
  full.codec_mode = result.codecMode;
  full.bytes_read = result.payloadBytesIn;
  full.bytes_written = result.payloadBytesOut;
  // The caller's own size goes into the full struct before the memcpy, since size is among the
  // bytes copied; without this a shorter struct would come back claiming the library's length.
  const std::uint32_t size = out->size;
  full.size = size;
  std::memcpy(out, &full, std::min<std::size_t>(size, sizeof full));
  return status;
}

ConversionResult Escaped(bool noMemory) {
  return Refused(ConversionStatus::kFileAccess,
                 noMemory ? FailureDetail::kNoMemory : FailureDetail::kNone);
}

// Runs `body` for a call whose result goes to `out` (see GuardedCall).
template <class Body>
int Guarded(nuv_result* out, Body&& body) {
  return GuardedCall(out, Report, Escaped, std::forward<Body>(body));
}

// Guarded, for a call that takes options: they are read first, and a struct
// too small to hold them is refused.
template <class Body>
int GuardedWithOptions(nuv_result* out, const nuv_options* options, Body&& body) {
  // The options are read inside the guarded body, so an exception from copying the codec directory
  // string is handled like one from the conversion, and a refusal reaches the caller's result
  // struct. A struct too small is therefore reported ahead of the argument checks in body.
  return Guarded(out, [&] {
    StreamOptions streamOptions;
    if (!ReadOptions(options, streamOptions))
      return InvalidArgument(FailureDetail::kStructTooSmall);
    return body(streamOptions);
  });
}

// Returns the length of the whole text without its terminator, whatever was copied, so an answer
// of size or more means the text was cut. With size 4, "decoder" is stored as "dec" and 7 is
// returned. A null buffer or a size of 0 stores nothing and serves to ask for the length.
std::size_t CopyOut(const std::string& text, char* buffer, std::size_t size) {
  if (buffer && size > 0) {
    const std::size_t count = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
  }
  return text.size();
}

// The path form's texts break lines as its Windows message box does; on
// other systems a message goes to logs and terminals, which take bare line
// feeds.
std::string WithSystemLineBreaks(std::string text) {
#if !defined(_WIN32)
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.erase(at, 1);
#endif
  return text;
}

int Whence(SeekFrom from) {
  switch (from) {
    case SeekFrom::kStart: return SEEK_SET;
    case SeekFrom::kCurrent: return SEEK_CUR;
    case SeekFrom::kEnd: return SEEK_END;
  }
  return SEEK_SET;
}

// Largest piece handed to a caller's callback or a system call at once, so
// a count always fits the callback's signed result.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

// Reads through the caller's callbacks. io_ is a reference, so the nuv_io has to stay in place
// while the source is in use; the calls here keep the source within one API call.
class CallbackSource final : public ByteSource {
 public:
  explicit CallbackSource(const nuv_io& io) : io_(io) {}
  // A count past what was asked for is a callback that lies about its
  // buffer: refused as a failed read, never taken as bytes.
  std::int64_t Read(void* buffer, std::size_t size) override {
    const std::size_t asked = std::min(size, kMaxPiece);
    const std::int64_t n = io_.read(io_.user, buffer, asked);
    return n < 0 || static_cast<std::uint64_t>(n) > asked ? -1 : n;
  }
  std::int64_t Seek(std::int64_t offset, SeekFrom from) override {
    // A move by 0 from the current place is a question about the position, so tell answers it when
    // given, and a stream without seek can still say where it stands. With neither function the
    // answer is -1.
    if (from == SeekFrom::kCurrent && offset == 0 && io_.tell) return io_.tell(io_.user);
    return io_.seek ? io_.seek(io_.user, offset, Whence(from)) : -1;
  }

 private:
  const nuv_io& io_;
};

// Written from where the caller's stream stands when the conversion starts.
class CallbackSink final : public ByteSink {
 public:
  // Without tell the starting position comes from seek, which has to be present; nuv_convert_io
  // refuses an output without it before making a sink. A negative answer makes Seekable false.
  explicit CallbackSink(const nuv_io& io) : io_(io) {
    origin_ = io_.tell ? io_.tell(io_.user) : io_.seek(io_.user, 0, NUV_SEEK_CUR);
  }
  bool Seekable() const { return origin_ >= 0; }
  // A piece written short fails the whole write, with no retry for the rest, so the callback has
  // to take all it is given.
  std::int64_t Write(const void* buffer, std::size_t size) override {
    const auto* at = static_cast<const std::uint8_t*>(buffer);
    for (std::size_t left = size; left > 0;) {
      const std::size_t piece = std::min(left, kMaxPiece);
      if (io_.write(io_.user, at, piece) != static_cast<std::int64_t>(piece)) return -1;
      at += piece;
      left -= piece;
    }
    return static_cast<std::int64_t>(size);
  }
  // Positions count from origin_, so output can start in the middle of a stream: with origin_ 100,
  // position 4 goes to 104. The first test keeps the sum within a signed 64-bit value and relies
  // on origin_ not being negative, which nuv_convert_io checks through Seekable.
  bool SeekTo(std::uint64_t position) override {
    if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - origin_))
      return false;
    const std::int64_t target = origin_ + static_cast<std::int64_t>(position);
    // The callback has to answer with the new absolute position; a plain 0 for success, as fseek
    // gives, would count as a failure unless the target is 0.
    return io_.seek(io_.user, target, NUV_SEEK_SET) == target;
  }

 private:
  const nuv_io& io_;
  std::int64_t origin_ = -1;
};

class DescriptorSource final : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  std::int64_t Read(void* buffer, std::size_t size) override {
    return platform::ReadDescriptor(fd_, buffer, std::min(size, kMaxPiece), error_);
  }
  std::int64_t Seek(std::int64_t offset, SeekFrom from) override {
    // A seek that fails, as on a pipe, is not a failed read: its error goes to a local, so Error
    // keeps reporting what Read left there.
    int ignored = 0;
    return platform::SeekDescriptor(fd_, offset, Whence(from), ignored);
  }
  int Error() const override { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

class DescriptorSink final : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {
    // A descriptor opened for appending puts each write at the end whatever the position, so going
    // back to rewrite earlier bytes cannot work; it gets the same -1 as a descriptor that cannot
    // seek.
    origin_ = platform::AppendsOnly(fd) ? -1 : platform::SeekDescriptor(fd, 0, SEEK_CUR, error_);
  }
  bool Seekable() const { return origin_ >= 0; }
  std::int64_t Write(const void* buffer, std::size_t size) override {
    return platform::WriteDescriptor(fd_, buffer, size, error_);
  }
  bool SeekTo(std::uint64_t position) override {
    if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - origin_))
      return false;
    const std::int64_t target = origin_ + static_cast<std::int64_t>(position);
    return platform::SeekDescriptor(fd_, target, SEEK_SET, error_) == target;
  }
  int Error() const override { return error_; }

 private:
  int fd_;
  std::int64_t origin_ = -1;
  int error_ = 0;
};

// A buffer from malloc that grows as it is written and is handed to the
// caller whole, so no copy of the output is ever made.
class MallocSink final : public ByteSink {
 public:
  MallocSink() = default;
  MallocSink(const MallocSink&) = delete;
  MallocSink& operator=(const MallocSink&) = delete;
  // Frees the partial output of a failed conversion; after Release data_ is null, which free
  // ignores.
  ~MallocSink() { std::free(data_); }

  std::int64_t Write(const void* buffer, std::size_t size) override {
    // Testing against the maximum first keeps position_ + size from wrapping to a small number,
    // which Reserve would accept and the memcpy would overrun.
    if (size > std::numeric_limits<std::size_t>::max() - position_ || !Reserve(position_ + size))
      return -1;
    std::memcpy(data_ + position_, buffer, size);
    position_ += size;
    // Writing over earlier bytes must not shrink the data: with 1000 bytes held, 4 bytes written
    // at position 40 leave position_ at 44 and size_ at 1000.
    size_ = std::max(size_, position_);
    return static_cast<std::int64_t>(size);
  }
  bool SeekTo(std::uint64_t position) override {
    // The position may equal size_, where the next append goes, but not pass it, so no gap of
    // unset bytes can arise.
    if (position > size_) return false;
    position_ = static_cast<std::size_t>(position);
    return true;
  }
  int Error() const override { return error_; }

  // Drops the first `count` bytes and hands the rest over; the buffer is
  // never null on success, even when empty.
  bool Release(std::size_t count, void** output, std::size_t* outputSize) {
    count = std::min(count, size_);
    // Allocates when nothing was written, which is what makes the buffer non-null. It comes before
    // the outputs are set, so a failure leaves them unchanged and the data still with the sink.
    if (!Reserve(1)) return false;
    std::memmove(data_, data_ + count, size_ - count);
    *output = data_;
    *outputSize = size_ - count;
    // From here the caller owns the block and gives it back through nuv_free; clearing data_ keeps
    // the destructor from freeing it as well.
    data_ = nullptr;
    size_ = capacity_ = position_ = 0;
    return true;
  }

 private:
  bool Reserve(std::size_t needed) {
    if (needed <= capacity_) return true;
    // Growth normally at least doubles the capacity, so many small writes cost few reallocations.
    // From 4096, a need of 5000 gives 8192 and a need of 10000 gives 10000. The comparison with
    // half the maximum keeps 2 * capacity_ from overflowing, as grown is not below capacity_.
    std::size_t grown = std::max<std::size_t>(capacity_ < 4096 ? 4096 : capacity_, needed);
    if (grown < std::numeric_limits<std::size_t>::max() / 2 && grown < 2 * capacity_)
      grown = 2 * capacity_;
    void* moved = std::realloc(data_, grown);
    // A failed realloc leaves the old block valid, so data_ is replaced after this check and the
    // destructor can still free it.
    if (!moved) {
      error_ = ENOMEM;
      return false;
    }
    data_ = static_cast<std::uint8_t*>(moved);
    capacity_ = grown;
    return true;
  }

  // Between calls position_ <= size_ <= capacity_ holds, and data_ is null just while capacity_ is
  // 0.
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t position_ = 0;
  int error_ = 0;
};

// A header the caller did not write, followed by the caller's bytes.
class PrefixedSource final : public ByteSource {
 public:
  // header_ points at the caller's array, which must outlive the source. A headerSize of 0 makes
  // this a plain reader of the body that does not touch the header bytes.
  PrefixedSource(const std::uint8_t* header, std::size_t headerSize, const void* body,
                 std::size_t bodySize)
      : header_(header), headerSize_(headerSize), body_(body, bodySize) {}
  std::int64_t Read(void* buffer, std::size_t size) override {
    auto* at = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    // One read can cross from the header into the body: with 3 header bytes left and a size of 10,
    // 3 come from the header and up to 7 from body_. An answer of 0 or less from body_ adds
    // nothing to got.
    if (position_ < headerSize_) {
      got = std::min(size, headerSize_ - position_);
      std::memcpy(at, header_ + position_, got);
      position_ += got;
    }
    if (got < size) {
      const std::int64_t more = body_.Read(at + got, size - got);
      if (more > 0) got += static_cast<std::size_t>(more);
    }
    return static_cast<std::int64_t>(got);
  }

 private:
  const std::uint8_t* header_;
  std::size_t headerSize_;
  std::size_t position_ = 0;
  MemorySource body_;
};

// 16-bit values stored little-endian, as WAV holds them, from host order.
class SampleSource final : public ByteSource {
 public:
  SampleSource(const std::uint8_t* header, std::size_t headerSize, const std::int16_t* samples,
               std::size_t count)
      : header_(header), headerSize_(headerSize), samples_(samples), count_(count) {}
  // position_ runs through header and sample bytes as one sequence, so a read may stop in the
  // middle of a value and the next one goes on with its other byte.
  std::int64_t Read(void* buffer, std::size_t size) override {
    auto* at = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    for (; got < size && position_ < headerSize_; ++got) at[got] = header_[position_++];
    for (; got < size && position_ - headerSize_ < 2 * count_; ++got, ++position_) {
      const std::size_t byte = position_ - headerSize_;
      // Shifting picks bytes by value and not by memory, so hosts of either byte order give the
      // same stream: 0x1234 yields 0x34, then 0x12. The unsigned cast fixes the bit pattern of
      // negative samples: -2 is 0xFFFE, stored as FE FF.
      const auto value = static_cast<std::uint16_t>(samples_[byte / 2]);
      at[got] = static_cast<std::uint8_t>(byte % 2 ? value >> 8 : value);
    }
    return static_cast<std::int64_t>(got);
  }

 private:
  const std::uint8_t* header_;
  std::size_t headerSize_;
  const std::int16_t* samples_;
  std::size_t count_;
  std::size_t position_ = 0;
};

bool ValidChannels(std::uint32_t channels) { return channels == 1 || channels == 2; }

// "Audi" and the container header, as a container file starts.
void ContainerFileHeader(std::uint8_t (&header)[4 + kContainerHeaderBytes], std::uint32_t length,
                         CodecMode mode, std::uint32_t channels, std::uint32_t sampleRate) {
  std::uint8_t fields[kContainerHeaderBytes];
  EncodeContainerHeader(fields, length, mode, static_cast<std::int32_t>(channels), sampleRate);
  std::memcpy(header, "Audi", 4);
  std::memcpy(header + 4, fields, sizeof fields);
}

ConversionResult ConvertDescriptors(int inputFd, int outputFd, const StreamOptions& options) {
  if (inputFd < 0 || outputFd < 0) return MissingArgument();
  // The same file on both sides is refused before the sink exists, since output would overwrite
  // input still to be read. It counts as a failure to create the output, not as an invalid
  // argument.
  if (platform::SameOpenFile(inputFd, outputFd))
    return Refused(ConversionStatus::kCannotCreateOutput, FailureDetail::kSameFile);
  DescriptorSink sink(outputFd);
  if (!sink.Seekable()) return InvalidArgument(FailureDetail::kNotSeekable);
  DescriptorSource source(inputFd);
  return ConvertStream(source, sink, options);
}

ConversionResult ConvertStdio(std::FILE* input, std::FILE* output, const StreamOptions& options) {
  if (!input || !output) return MissingArgument();
  // A stdio stream need not have a descriptor; a negative number here skips the checks that need
  // one, and the sink's own Seekable decides.
  const int inputFd = platform::StreamDescriptor(input);
  const int outputFd = platform::StreamDescriptor(output);
  if (inputFd >= 0 && outputFd >= 0 && platform::SameOpenFile(inputFd, outputFd))
    return Refused(ConversionStatus::kCannotCreateOutput, FailureDetail::kSameFile);
  StdioSink sink(output);
  if (!sink.Seekable() || (outputFd >= 0 && platform::AppendsOnly(outputFd)))
    return InvalidArgument(FailureDetail::kNotSeekable);
  StdioSource source(input);
  return ConvertStream(source, sink, options);
}

// The most sample bytes a WAV header can state: its RIFF size counts them
// and 36 header bytes in 32 bits.
constexpr std::uint64_t kMaxSampleBytes =
    std::numeric_limits<std::uint32_t>::max() - (kWavHeaderBytes - 8);

// Whether `frames` frames of `channels` 16-bit values fit a WAV header;
// tested by division, since the byte count itself may pass 64 bits.
bool SampleBytesFit(std::size_t frames, std::uint32_t channels) {
  // The divisor is the bytes of one frame, so channels must not be 0; nuv_encode_samples tests
  // ValidChannels first for that reason. The limit of 4294967259 bytes allows 1073741814 stereo
  // frames, the division dropping a partial frame.
  return frames <= kMaxSampleBytes / (2 * std::uint64_t{channels});
}

// A 16-bit PCM WAV input of `samples`, encoded into `sink`. The caller has
// checked that the samples fit a WAV header.
ConversionResult EncodeSamples(const std::int16_t* samples, std::size_t frames,
                               std::uint32_t channels, std::uint32_t sampleRate,
                               const StreamOptions& options, ByteSink& sink) {
  // The samples are presented as the WAV file they would have been, so ConvertStream encodes them
  // like other input. For 1000 stereo frames the header states 4000 bytes and the source gets 2000
  // values.
  const std::uint64_t bytes = 2 * std::uint64_t{channels} * frames;
  std::uint8_t header[kWavHeaderBytes];
  EncodeWavHeader(header, static_cast<std::uint32_t>(bytes), static_cast<std::int32_t>(channels),
                  sampleRate);
  SampleSource source(header, sizeof header, samples, static_cast<std::size_t>(bytes / 2));
  return ConvertStream(source, sink, options);
}

// An empty input: a container with no payload, which needs no codec.
ConversionResult EncodeNothing(std::uint32_t channels, std::uint32_t sampleRate,
                               const StreamOptions& options, ByteSink& sink) {
  std::uint8_t header[4 + kContainerHeaderBytes];
  ContainerFileHeader(header, 0, options.codecMode, channels, sampleRate);
  // No conversion runs here, so the result is filled by hand to look like that of a WAV input; its
  // status stays as constructed, which nuv_encode_samples takes as success.
  ConversionResult result;
  result.detection.kind = InputKind::kWav;
  result.codecMode = options.codecMode;
  if (sink.Write(header, sizeof header) != sizeof header)
    return Refused(ConversionStatus::kFileAccess, FailureDetail::kNoMemory, ENOMEM);
  return result;
}

// The header fields of an input the sample calls made themselves.
void DescribeInput(ConversionResult& result, std::uint32_t channels, std::uint32_t sampleRate,
                   std::uint32_t bits, std::uint64_t length) {
  // These four replace whatever the conversion reported, so empty and non-empty input are
  // described alike. The length fits 32 bits because SampleBytesFit has passed.
  HeaderFields& seen = result.detection.seen;
  seen.channels = channels;
  seen.sampleRate = sampleRate;
  seen.bitsPerSample = bits;
  seen.dataLength = static_cast<std::uint32_t>(length);
}

}  // namespace
}  // namespace nuv

using nuv::ConversionResult;
using nuv::ConversionStatus;
using nuv::FailureDetail;

extern "C" {

NUV_EXPORT uint32_t NUV_CALL nuv_version(void) { return NUV_API_VERSION; }

// ReadOptions starts from these zeros, so a new member has to mean its default when it is 0 or
// null.
NUV_EXPORT void NUV_CALL nuv_options_init(nuv_options* options) {
  if (!options) return;
  std::memset(options, 0, sizeof *options);
  options->size = sizeof *options;
}

NUV_EXPORT void NUV_CALL nuv_result_init(nuv_result* result) {
  if (!result) return;
  std::memset(result, 0, sizeof *result);
  result->size = sizeof *result;
}

NUV_EXPORT int NUV_CALL nuv_convert_io(const nuv_io* input, const nuv_io* output,
                                       const nuv_options* options, nuv_result* result) {
  return nuv::GuardedWithOptions(result, options, [&](const nuv::StreamOptions& streamOptions) {
    // The input needs just read; its seek and tell are optional. The output needs write and seek,
    // and seek is tested before the sink is made because CallbackSink's constructor may call it.
    if (!input || !input->read || !output || !output->write) return nuv::MissingArgument();
    if (!output->seek) return nuv::InvalidArgument(FailureDetail::kNotSeekable);
    nuv::CallbackSink sink(*output);
    if (!sink.Seekable()) return nuv::InvalidArgument(FailureDetail::kNotSeekable);
    nuv::CallbackSource source(*input);
    return nuv::ConvertStream(source, sink, streamOptions);
  });
}

NUV_EXPORT int NUV_CALL nuv_convert_memory(const void* input, size_t input_size, void** output,
                                           size_t* output_size, const nuv_options* options,
                                           nuv_result* result) {
  // The outputs are cleared ahead of the checks, so after a failure the caller finds null and 0
  // and may still pass the pointer to nuv_free.
  if (output) *output = nullptr;
  if (output_size) *output_size = 0;
  return nuv::GuardedWithOptions(result, options, [&](const nuv::StreamOptions& streamOptions) {
    // A null input is accepted when its size is 0; ConvertStream then judges it as an empty input.
    if ((!input && input_size) || !output || !output_size) return nuv::MissingArgument();
    nuv::MemorySource source(input, input_size);
    nuv::MallocSink sink;
    ConversionResult converted = nuv::ConvertStream(source, sink, streamOptions);
    if (converted.ok() && !sink.Release(0, output, output_size))
      return nuv::Refused(ConversionStatus::kFileAccess, FailureDetail::kNoMemory, ENOMEM);
    return converted;
  });
}

NUV_EXPORT int NUV_CALL nuv_convert_fd(int input_fd, int output_fd, const nuv_options* options,
                                       nuv_result* result) {
  return nuv::GuardedWithOptions(result, options, [&](const nuv::StreamOptions& streamOptions) {
    return nuv::ConvertDescriptors(input_fd, output_fd, streamOptions);
  });
}

NUV_EXPORT int NUV_CALL nuv_convert_stdio(FILE* input, FILE* output, const nuv_options* options,
                                          nuv_result* result) {
  return nuv::GuardedWithOptions(result, options, [&](const nuv::StreamOptions& streamOptions) {
    return nuv::ConvertStdio(input, output, streamOptions);
  });
}

NUV_EXPORT int NUV_CALL nuv_convert_file(const char* input_path, const char* output_path,
                                         const nuv_options* options, nuv_result* result) {
  return nuv::GuardedWithOptions(result, options, [&](const nuv::StreamOptions& streamOptions) {
    return nuv::ConvertPaths(input_path, output_path, streamOptions);
  });
}

NUV_EXPORT int NUV_CALL nuv_probe_io(const nuv_io* input, nuv_result* result) {
  // Probing takes no options, so the padding rule is passed directly. It is the constant
  // ReadOptions sets too, so a probe and a conversion read the chunks of an input alike.
  return nuv::Guarded(result, [&] {
    if (!input || !input->read) return nuv::MissingArgument();
    nuv::CallbackSource source(*input);
    return nuv::ProbeStream(source, nuv::kApiPadding);
  });
}

NUV_EXPORT int NUV_CALL nuv_probe_memory(const void* input, size_t input_size, nuv_result* result) {
  return nuv::Guarded(result, [&] {
    if (!input && input_size) return nuv::MissingArgument();
    nuv::MemorySource source(input, input_size);
    return nuv::ProbeStream(source, nuv::kApiPadding);
  });
}

NUV_EXPORT int NUV_CALL nuv_probe_fd(int input_fd, nuv_result* result) {
  return nuv::Guarded(result, [&] {
    if (input_fd < 0) return nuv::MissingArgument();
    nuv::DescriptorSource source(input_fd);
    return nuv::ProbeStream(source, nuv::kApiPadding);
  });
}

NUV_EXPORT int NUV_CALL nuv_probe_file(const char* input_path, nuv_result* result) {
  return nuv::Guarded(result, [&] { return nuv::ProbeFile(input_path, nuv::kApiPadding); });
}

NUV_EXPORT int NUV_CALL nuv_encode_samples(const int16_t* samples, size_t frames, uint32_t channels,
                                           uint32_t sample_rate, uint32_t flags,
                                           const nuv_options* options, void** output,
                                           size_t* output_size, nuv_result* result) {
  if (output) *output = nullptr;
  if (output_size) *output_size = 0;
  return nuv::GuardedWithOptions(result, options, [&](const nuv::StreamOptions& streamOptions) {
    if ((!samples && frames) || !output || !output_size) return nuv::MissingArgument();
    if (!nuv::ValidChannels(channels)) return nuv::InvalidArgument(FailureDetail::kChannels);
    if (flags & ~NUV_PAYLOAD_ONLY) return nuv::InvalidArgument(FailureDetail::kUnknownFlag);
    // Mode and delay are tested here because EncodeNothing, the way for 0 frames, does not go
    // through ConvertStream; without the test a bad mode could end up in a container header.
    if (!nuv::IsCodecMode(streamOptions.codecMode))
      return nuv::InvalidArgument(FailureDetail::kUnknownMode);
    if (streamOptions.decisionDelay > nuv::kMostDecisionDelay)
      return nuv::Refused(ConversionStatus::kInvalidArgument);
    if (!nuv::SampleBytesFit(frames, channels))
      return nuv::InvalidArgument(FailureDetail::kTooLong);
    nuv::MallocSink sink;
    ConversionResult encoded =
        frames ? nuv::EncodeSamples(samples, frames, channels, sample_rate, streamOptions, sink)
               : nuv::EncodeNothing(channels, sample_rate, streamOptions, sink);
    if (!encoded.ok()) return encoded;
    // The part dropped is "Audi" and the container header, which the output starts with on both
    // ways. With 0 frames nothing is left, and the caller gets a non-null buffer of size 0.
    const std::size_t header = (flags & NUV_PAYLOAD_ONLY) ? 4 + nuv::kContainerHeaderBytes : 0;
    if (!sink.Release(header, output, output_size))
      return nuv::Refused(ConversionStatus::kFileAccess, FailureDetail::kNoMemory, ENOMEM);
    const std::uint64_t bytes = 2 * std::uint64_t{channels} * frames;
    nuv::DescribeInput(encoded, channels, sample_rate, 16, bytes);
    encoded.payloadBytesIn = bytes;
    return encoded;
  });
}

NUV_EXPORT int NUV_CALL nuv_decode_samples(const void* input, size_t input_size, uint32_t channels,
                                           uint32_t flags, const nuv_options* options,
                                           int16_t** samples, size_t* frames, nuv_result* result) {
  if (samples) *samples = nullptr;
  if (frames) *frames = 0;
  return nuv::GuardedWithOptions(result, options, [&](const nuv::StreamOptions& streamOptions) {
    if ((!input && input_size) || !samples || !frames) return nuv::MissingArgument();
    if (flags & ~NUV_PAYLOAD_ONLY) return nuv::InvalidArgument(FailureDetail::kUnknownFlag);

    const bool payloadOnly = (flags & NUV_PAYLOAD_ONLY) != 0;
    std::uint8_t header[4 + nuv::kContainerHeaderBytes];
    // A bare payload states neither channels, mode nor length, so the channels argument, the codec
    // mode of the options and input_size fill a header made here. Without the flag the input's own
    // header counts and channels is ignored.
    if (payloadOnly) {
      if (!nuv::ValidChannels(channels)) return nuv::InvalidArgument(FailureDetail::kChannels);
      if (!nuv::IsCodecMode(streamOptions.codecMode))
        return nuv::InvalidArgument(FailureDetail::kUnknownMode);
      // The length is passed on in 32 bits, so this comes before the cast, which would drop the
      // upper part: 4294967297 bytes would be stated as 1.
      if (input_size > std::numeric_limits<std::uint32_t>::max())
        return nuv::InvalidArgument(FailureDetail::kTooLong);
      nuv::ContainerFileHeader(header, static_cast<std::uint32_t>(input_size),
                               streamOptions.codecMode, channels, 0);
    } else {
      // Only a container decodes to samples: a WAV input would be encoded.
      nuv::MemorySource probe(input, input_size);
      ConversionResult probed = nuv::ProbeStream(probe, nuv::kApiPadding);
      if (!probed.ok()) return probed;
      if (!probed.detection.isContainer()) {
        // The probe's result is kept and just its status and detail change, so the caller still
        // sees which kind of input and which fields were found.
        probed.status = ConversionStatus::kInvalidArgument;
        probed.detail = FailureDetail::kNotContainer;
        return probed;
      }
    }

    // With a header size of 0 the source reads input alone, and the header array, left unset in
    // that case, is not read. The probe had its own source, so this one starts at the first byte.
    nuv::PrefixedSource source(header, payloadOnly ? sizeof header : 0, input, input_size);
    nuv::MallocSink sink;
    ConversionResult decoded = nuv::ConvertStream(source, sink, streamOptions);
    if (!decoded.ok()) return decoded;
    void* pcm = nullptr;
    std::size_t pcmBytes = 0;
    // Decoding writes a WAV file; dropping its header moves the samples to the start of the block,
    // where they are aligned for int16_t and the pointer is one that nuv_free can take.
    if (!sink.Release(nuv::kWavHeaderBytes, &pcm, &pcmBytes))
      return nuv::Refused(ConversionStatus::kFileAccess, FailureDetail::kNoMemory, ENOMEM);
    auto* values = static_cast<std::int16_t*>(pcm);
    // WAV holds little-endian values; the caller wants host order.
    auto* bytes = static_cast<std::uint8_t*>(pcm);
    // Each pair is rewritten in place; on a little-endian host the values stay as they are.
    // Comparing i + 1 leaves a single last byte alone and, unlike pcmBytes - 1, does not wrap for
    // an empty result.
    for (std::size_t i = 0; i + 1 < pcmBytes; i += 2) {
      const std::uint16_t value = nuv::LoadLE16(bytes + i);
      std::memcpy(bytes + i, &value, 2);
    }
    // The count comes from the decoded header and not from the argument: 4000 bytes are 2000
    // values, or 1000 stereo frames.
    const auto decodedChannels = static_cast<std::size_t>(decoded.detection.params.channels);
    *samples = values;
    *frames = pcmBytes / 2 / decodedChannels;
    return decoded;
  });
}

// Buffers handed out come from this library's realloc and have to go back to the same C runtime,
// which on Windows may differ from the caller's. Null is accepted.
NUV_EXPORT void NUV_CALL nuv_free(void* buffer) { std::free(buffer); }

NUV_EXPORT const char* NUV_CALL nuv_strerror(int status) {
  return nuv::DescribeStatus(status).text;
}

NUV_EXPORT const char* NUV_CALL nuv_reason_code(int reason) {
  if (reason < 0 || reason > 255) return "unknown";
  return nuv::DescribeFormatError(static_cast<nuv::FormatError>(reason)).code;
}

NUV_EXPORT const char* NUV_CALL nuv_reason_text(int reason) {
  if (reason < 0 || reason > 255) return "unknown error";
  return nuv::DescribeFormatError(static_cast<nuv::FormatError>(reason)).text;
}

NUV_EXPORT const char* NUV_CALL nuv_detail_text(int detail) { return nuv::DescribeDetail(detail); }

NUV_EXPORT size_t NUV_CALL nuv_message(const nuv_result* result, const char* input_name,
                                       const char* output_name, char* buffer, size_t buffer_size) {
  // Building the text can run out of memory, and an exception must not pass into a C caller, so a
  // failure gives the empty text.
  try {
    std::string text;
    if (result && result->size >= nuv::kMinResultSize && result->status != NUV_OK) {
      const int status = result->status;
      // Numbers from 1 to kCancelled are cast to ConversionStatus; other nonzero numbers a caller
      // may have stored take their text straight from DescribeStatus.
      if (status > 0 && status <= static_cast<int>(ConversionStatus::kCancelled)) {
        ConversionResult converted;
        converted.status = static_cast<ConversionStatus>(status);
        // Only the library's own text takes this system's line breaks; a
        // name it ends with is kept byte for byte.
        text = nuv::WithSystemLineBreaks(nuv::MessageFor(converted, "", ""));
        // MessageFor was given empty paths, so the name is added here; the status table says which
        // of the two belongs to the message, if either.
        const nuv::MessageNames names = nuv::DescribeStatus(status).names;
        if (names == nuv::MessageNames::kInput && input_name) text += input_name;
        if (names == nuv::MessageNames::kOutput && output_name) text += output_name;
      } else {
        text = nuv::DescribeStatus(status).text;
      }
    }
    return nuv::CopyOut(text, buffer, buffer_size);
  } catch (...) {
    return nuv::CopyOut({}, buffer, buffer_size);
  }
}

NUV_EXPORT int NUV_CALL nuv_mode_bits(int mode) {
  return nuv::IsCodecMode(mode) ? nuv::ContainerFormatForMode(mode).bitWidth : 0;
}

NUV_EXPORT int NUV_CALL nuv_mode_for_bits(int bits) {
  // 4 bits is mode 0 as well as mode 5; the default mode comes first.
  for (const int mode : nuv::kCodecModes)
    if (nuv::ContainerFormatForMode(mode).bitWidth == bits) return mode;
  // The answer for no match is -1, since 0 is itself a mode.
  return -1;
}

NUV_EXPORT size_t NUV_CALL nuv_codec_folder(const nuv_options* options, char* buffer,
                                            size_t buffer_size) {
  try {
    nuv::StreamOptions streamOptions;
    // This call has no nuv_result to carry a refusal, so options too small give an empty text and
    // a length of 0.
    if (!nuv::ReadOptions(options, streamOptions)) return nuv::CopyOut({}, buffer, buffer_size);
    return nuv::CopyOut(
        nuv::platform::LibraryFolder(nuv::kEncoderLibraryName, streamOptions.codecDirectory),
        buffer, buffer_size);
  } catch (...) {
    return nuv::CopyOut({}, buffer, buffer_size);
  }
}

}  // extern "C"
