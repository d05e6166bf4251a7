#include "conversion/conversion.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "common/args.h"
#include "common/text.h"
#include "conversion/explain.h"
#include "nuv/prep/read.h"
#include "nuv/tool/file_access.h"

namespace nuv::cli {
namespace {

// Reads a stream's next bytes, retrying a read a signal cut short.
ssize_t ReadStream(int fd, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The input with the bytes already taken from it in front, for a stream
// whose first bytes were read while planning.
struct HeadedInput {
  const OpenedInput* input;
  std::size_t served = 0;
};

int64_t NUV_CALL ReadHeaded(void* user, void* buffer, size_t size) {
  auto& in = *static_cast<HeadedInput*>(user);
  const std::string& head = in.input->head;
  if (in.served < head.size()) {
    const std::size_t count = std::min(size, head.size() - in.served);
    std::memcpy(buffer, head.data() + in.served, count);
    in.served += count;
    return static_cast<int64_t>(count);
  }
  return ReadStream(in.input->fd.get(), buffer, size);
}

// A regular file read through a window of its own. The library's
// descriptor form reads each chunk header with a call of its own, which
// for a file of a million small chunks before "fmt " costs seconds where
// its path form (buffered) takes a fraction of one; this reads 64 KiB at a
// time, seeks where the library skips, and leaves the descriptor where the
// library stopped reading, as the descriptor form does, so that standard
// input that is a regular file reads on from there.
class WindowedFile {
 public:
  explicit WindowedFile(int fd) : fd_(fd) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    position_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  }
  ~WindowedFile() { ::lseek(fd_, static_cast<off_t>(position_), SEEK_SET); }
  WindowedFile(const WindowedFile&) = delete;
  WindowedFile& operator=(const WindowedFile&) = delete;

  nuv_io Io() { return nuv_io{this, Read, nullptr, Seek, Tell}; }
  std::uint64_t position() const { return position_; }

 private:
  static constexpr std::size_t kWindow = 1 << 16;

  static int64_t NUV_CALL Read(void* user, void* buffer, size_t size) {
    auto& self = *static_cast<WindowedFile*>(user);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
      if (self.position_ < self.start_ || self.position_ >= self.start_ + self.held_) {
        // A long read goes straight to the caller's buffer.
        const bool direct = size - done >= kWindow;
        if (!direct) self.window_.resize(kWindow);
        std::uint8_t* into = direct ? out + done : self.window_.data();
        const std::size_t want = direct ? size - done : kWindow;
        const std::int64_t n = tool::ReadAt(self.fd_, into, want, self.position_);
        if (n < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
        if (n == 0) break;
        if (direct) {
          done += static_cast<std::size_t>(n);
          self.position_ += static_cast<std::uint64_t>(n);
          continue;
        }
        self.start_ = self.position_;
        self.held_ = static_cast<std::size_t>(n);
      }
      const std::size_t at = static_cast<std::size_t>(self.position_ - self.start_);
      const std::size_t count = std::min(size - done, self.held_ - at);
      std::memcpy(out + done, self.window_.data() + at, count);
      done += count;
      self.position_ += count;
    }
    return static_cast<int64_t>(done);
  }

  static int64_t NUV_CALL Seek(void* user, int64_t offset, int whence) {
    auto& self = *static_cast<WindowedFile*>(user);
    int64_t base = 0;
    if (whence == NUV_SEEK_CUR) base = static_cast<int64_t>(self.position_);
    if (whence == NUV_SEEK_END) {
      const auto facts = tool::FactsOfFd(self.fd_);
      if (!facts) return -1;
      base = static_cast<int64_t>(facts->size);
    }
    if (whence != NUV_SEEK_SET && whence != NUV_SEEK_CUR && whence != NUV_SEEK_END) return -1;
    if ((offset < 0 && base < -offset) ||
        (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset))
      return -1;
    self.position_ = static_cast<std::uint64_t>(base + offset);
    return static_cast<int64_t>(self.position_);
  }

  static int64_t NUV_CALL Tell(void* user) {
    return static_cast<int64_t>(static_cast<WindowedFile*>(user)->position_);
  }

  int fd_;
  std::uint64_t position_ = 0;  // where the library stands, from the file's start
  std::vector<std::uint8_t> window_;
  std::uint64_t start_ = 0;  // the window's first byte in the file
  std::size_t held_ = 0;     // bytes in the window
};

// The input as a probe reads it, every byte taken from the stream kept in
// `head`, so that the conversion reads the header again.
struct KeptInput {
  OpenedInput* input;
  std::size_t served = 0;
};

int64_t NUV_CALL ReadKept(void* user, void* buffer, size_t size) {
  auto& in = *static_cast<KeptInput*>(user);
  std::string& head = in.input->head;
  if (in.served < head.size()) {
    const std::size_t count = std::min(size, head.size() - in.served);
    std::memcpy(buffer, head.data() + in.served, count);
    in.served += count;
    return static_cast<int64_t>(count);
  }
  const ssize_t n = ReadStream(in.input->fd.get(), buffer, size);
  if (n > 0) {
    head.append(static_cast<const char*>(buffer), static_cast<std::size_t>(n));
    in.served += static_cast<std::size_t>(n);
  }
  return n;
}

// The library's probe of a stream's header, which the stream keeps.
nuv_result KeepingProbe(OpenedInput& input) {
  KeptInput kept{&input};
  const nuv_io source{&kept, ReadKept, nullptr, nullptr, nullptr};
  nuv_result result = EmptyResult();
  nuv_probe_io(&source, &result);
  return result;
}

// A stream in a coded WAV form, read as the 16-bit PCM WAV stream of the
// values the library's decoder gives: the stream form's header (sizes of
// 0xFFFFFFFF, which the conversion takes to the end) and the values, as
// the library's own PCM WAV encoder writes them. Only the header and the
// data chunk are read from the stream, the header a byte at a time until
// the decoder has it, so that what follows the data stays for the next
// reader; nothing is held but a piece of each.
class DecodedWavStream {
 public:
  explicit DecodedWavStream(OpenedInput& input) : input_(input) {
    nuv_decoder_create(&decoder_, NUV_FORMAT_AUTO, 0, 0, 0, nullptr);
  }
  ~DecodedWavStream() {
    nuv_decoder_destroy(decoder_);
    nuv_encoder_destroy(encoder_);
  }
  DecodedWavStream(const DecodedWavStream&) = delete;
  DecodedWavStream& operator=(const DecodedWavStream&) = delete;

  nuv_io Io() { return nuv_io{this, Read, nullptr, nullptr, nullptr}; }
  // The decoder's or the encoder's refusal, when one refused the stream.
  const std::optional<nuv_result>& refusal() const { return refusal_; }
  int readError() const { return readError_; }

 private:
  static constexpr std::size_t kPiece = 1 << 16;

  static int64_t NUV_CALL Read(void* user, void* buffer, size_t size) {
    auto& self = *static_cast<DecodedWavStream*>(user);
    for (;;) {
      std::size_t ready = 0;
      if (self.encoder_) nuv_encoder_read(self.encoder_, buffer, size, &ready);
      if (ready > 0) return static_cast<int64_t>(ready);
      if (self.done_) return 0;
      if (!self.Pull()) return -1;
    }
  }

  // The head the probe read first, then the stream.
  ssize_t Take(std::uint8_t* into, std::size_t size) {
    const std::string& head = input_.head;
    if (served_ < head.size()) {
      const std::size_t count = std::min(size, head.size() - served_);
      std::memcpy(into, head.data() + served_, count);
      served_ += count;
      return static_cast<ssize_t>(count);
    }
    const ssize_t n = ReadStream(input_.fd.get(), into, size);
    if (n < 0) readError_ = errno;
    return n;
  }

  bool Refuse(nuv_result result) {
    refusal_ = result;
    return false;
  }

  // One step: a byte of the header, or a piece of the data, decoded and
  // handed to the encoder; false on a failure.
  bool Pull() {
    if (!decoder_) return Refuse(FailureResult(NUV_ERROR_FILE_ACCESS, NUV_DETAIL_NO_MEMORY));
    const std::size_t want =
        !encoder_ ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(left_, kPiece));
    bytes_.resize(kPiece);
    const ssize_t n = want > 0 ? Take(bytes_.data(), want) : 0;
    if (n < 0) return false;
    const auto got = static_cast<std::size_t>(n);
    if (got > 0 && nuv_decoder_push(decoder_, bytes_.data(), got) != NUV_OK) return Refused();
    if (!encoder_ && got > 0) {
      nuv_result header = EmptyResult();
      nuv_decoder_result(decoder_, &header);
      if (header.kind != NUV_KIND_WAV || (header.fields & NUV_FIELD_DATA_LENGTH) == 0) return true;
      // The stream form's size reads to the end of the stream.
      left_ = header.data_length == 0xFFFFFFFFu ? UINT64_MAX : header.data_length;
      if (nuv_encoder_create(&encoder_, NUV_FORMAT_PCM_WAV, 0, header.channels, header.sample_rate,
                             nullptr) != NUV_OK) {
        header.status = NUV_ERROR_INVALID_FORMAT;
        header.reason = NUV_REASON_FMT_CHANNELS;
        return Refuse(header);
      }
      return true;
    }
    if (encoder_ && left_ != UINT64_MAX) left_ -= got;
    if (!Drain()) return false;
    if (got == 0 || (encoder_ && left_ == 0)) {
      if (nuv_decoder_finish(decoder_) != NUV_OK) return Refused();
      if (!Drain()) return false;
      if (encoder_) nuv_encoder_finish(encoder_);
      done_ = true;
    }
    return true;
  }

  // The values decoded so far, to the encoder.
  bool Drain() {
    if (!encoder_) return true;
    values_.resize(kPiece);
    for (;;) {
      std::size_t count = 0;
      nuv_decoder_read(decoder_, values_.data(), values_.size(), &count);
      if (count == 0) return true;
      if (nuv_encoder_push(encoder_, values_.data(), count) != NUV_OK)
        return Refuse(FailureResult(NUV_ERROR_FILE_ACCESS, NUV_DETAIL_NO_MEMORY));
    }
  }

  bool Refused() {
    nuv_result result = EmptyResult();
    nuv_decoder_result(decoder_, &result);
    return Refuse(result);
  }

  OpenedInput& input_;
  std::size_t served_ = 0;
  nuv_decoder* decoder_ = nullptr;
  nuv_encoder* encoder_ = nullptr;  // made once the decoder has the header
  std::uint64_t left_ = 0;          // data bytes still to read
  bool done_ = false;
  int readError_ = 0;
  std::optional<nuv_result> refusal_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::int16_t> values_;
};

int64_t NUV_CALL WriteFd(void* user, const void* buffer, size_t size) {
  return tool::WriteAll(*static_cast<int*>(user), buffer, size) ? static_cast<int64_t>(size) : -1;
}

int64_t NUV_CALL SeekFd(void* user, int64_t offset, int whence) {
  return ::lseek(*static_cast<int*>(user), offset, whence);
}

int NUV_CALL OnProgress(void* user, uint64_t read, uint64_t /*declared*/) {
  (*static_cast<const std::function<void(std::uint64_t)>*>(user))(read);
  return 0;
}

}  // namespace

nuv_result EmptyResult() {
  nuv_result result;
  nuv_result_init(&result);
  return result;
}

nuv_result FailureResult(nuv_status status, nuv_detail detail, int osError) {
  nuv_result result = EmptyResult();
  result.status = status;
  result.detail = detail;
  result.os_error = osError;
  return result;
}

nuv_result Convert(OpenedInput& input, int outputFd, const ConvertSettings& settings,
                   const std::function<void(std::uint64_t)>& progress) {
  nuv_options options;
  nuv_options_init(&options);
  options.codec_mode = settings.codecMode;
  options.decision_delay = settings.decisionDelay;
  if (progress) {
    options.progress = OnProgress;
    options.progress_user = const_cast<std::function<void(std::uint64_t)>*>(&progress);
  }
  nuv_result result = EmptyResult();
  int output = outputFd;
  const nuv_io sink{&output, nullptr, WriteFd, SeekFd, nullptr};
  if (!input.streamed) {
    WindowedFile file(input.fd.get());
    const nuv_io source = file.Io();
    nuv_convert_io(&source, &sink, &options, &result);
  } else if (settings.decodeCodedWav && IsCodedWavForm(KeepingProbe(input))) {
    DecodedWavStream decoded(input);
    const nuv_io source = decoded.Io();
    nuv_convert_io(&source, &sink, &options, &result);
    if (decoded.refusal()) {
      result = *decoded.refusal();
    } else if (result.detail == NUV_DETAIL_READ_ERROR && result.os_error == 0) {
      result.os_error = decoded.readError();
    }
  } else if (input.head.empty()) {
    nuv_convert_fd(input.fd.get(), outputFd, &options, &result);
    return result;
  } else {
    HeadedInput headed{&input};
    const nuv_io source{&headed, ReadHeaded, nullptr, nullptr, nullptr};
    nuv_convert_io(&source, &sink, &options, &result);
  }
  // A failed write through the callbacks leaves its errno behind.
  if (result.detail == NUV_DETAIL_WRITE_ERROR && result.os_error == 0) result.os_error = errno;
  return result;
}

bool IsCodedWavForm(const nuv_result& probe) {
  if (probe.status != NUV_ERROR_INVALID_FORMAT || probe.kind != NUV_KIND_WAV ||
      (probe.fields & NUV_FIELD_FORMAT_TAG) == 0)
    return false;
  return prep::IsLibraryDecodedWavTag(probe.format_tag);
}

nuv_result ProbePath(const std::string& path) {
  OpenedInput input;
  std::string error;
  if (OpenInput(path, input, error)) return Probe(input);
  nuv_result result = EmptyResult();
  result.status = NUV_ERROR_OPEN_INPUT;
  return result;
}

nuv_result Probe(OpenedInput& input) {
  nuv_result result = EmptyResult();
  if (!input.streamed) {
    WindowedFile file(input.fd.get());
    const nuv_io source = file.Io();
    nuv_probe_io(&source, &result);
    return result;
  }
  if (input.head.empty()) {
    nuv_probe_fd(input.fd.get(), &result);
    return result;
  }
  HeadedInput headed{&input};
  const nuv_io source{&headed, ReadHeaded, nullptr, nullptr, nullptr};
  nuv_probe_io(&source, &result);
  input.head.erase(0, headed.served);
  return result;
}

std::string LibraryMessage(const nuv_result& result, const std::string& input,
                           const std::string& output) {
  const std::string in = EscapeName(input), out = EscapeName(output);
  std::vector<char> buffer(256);
  std::size_t length = nuv_message(&result, in.c_str(), out.c_str(), buffer.data(), buffer.size());
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = nuv_message(&result, in.c_str(), out.c_str(), buffer.data(), buffer.size());
  }
  return std::string(buffer.data(), length);
}

std::string FailureReason(const nuv_result& result, const std::string& input, std::string* fix) {
  if (result.status == NUV_OK) return "";
  if (result.status == NUV_ERROR_INVALID_FORMAT) {
    const Rejection why = ExplainRejection(result, input);
    if (fix) *fix = why.fix;
    return why.reason;
  }
  // A failed read or write is best told by the system's own reason ("No
  // space left on device"); other details by the library's text.
  const bool systemSays = result.os_error != 0 && (result.detail == NUV_DETAIL_READ_ERROR ||
                                                   result.detail == NUV_DETAIL_WRITE_ERROR ||
                                                   result.detail == NUV_DETAIL_NONE);
  std::string reason;
  if (result.detail != NUV_DETAIL_NONE && !systemSays) reason = nuv_detail_text(result.detail);
  if (result.os_error != 0)
    reason += (reason.empty() ? "" : ": ") + tool::ErrorText(result.os_error);
  if (result.detail == NUV_DETAIL_ENCODER_LIBRARY || result.detail == NUV_DETAIL_DECODER_LIBRARY ||
      result.detail == NUV_DETAIL_ENCODER_ENTRY || result.detail == NUV_DETAIL_DECODER_ENTRY ||
      result.status == NUV_ERROR_LOAD_LIBRARIES) {
    nuv_options options;
    nuv_options_init(&options);
    std::vector<char> folder(4096);
    const std::size_t n = nuv_codec_folder(&options, folder.data(), folder.size());
    const std::string searched(folder.data(), std::min(n, folder.size() - 1));
    const bool encoder =
        result.detail == NUV_DETAIL_ENCODER_LIBRARY || result.detail == NUV_DETAIL_ENCODER_ENTRY;
#ifdef _WIN32
    const char* file = encoder ? "NuvAdpcmEnc.dll" : "NuvAdpcmDec.dll";
#else
    const char* file = encoder ? "libNuvAdpcmEnc.so" : "libNuvAdpcmDec.so";
#endif
    // Empty only when the library cannot tell where it is itself.
    reason += searched.empty() ? std::string(" (the library cannot tell its own folder)")
                               : " (looked for " + std::string(file) + " in " +
                                     tool::PathOf(searched).lexically_normal().string() + ")";
  }
  return reason;
}

std::string RateWarning(const nuv_result& result) {
  if (result.kind != NUV_KIND_WAV || result.reason != NUV_REASON_NONE ||
      (result.fields & NUV_FIELD_SAMPLE_RATE) == 0 || result.sample_rate <= 0xFFFF)
    return "";
  return RateWarningText(result.sample_rate);
}

std::string RateWarningText(std::uint32_t rate) {
  return Format("%u Hz will be stored as %u Hz (the container keeps 16 bits of the rate)", rate,
                rate & 0xFFFFu);
}

int ParseCodecMode(const std::string* mode, const std::string* bits, std::string& error) {
  unsigned value = 0;
  if (mode && bits) {
    error = "--mode and --bits cannot both be given";
    return -1;
  }
  if (mode) {
    if (!ParseCount(*mode, 0, 255, value) || nuv_mode_bits(static_cast<int>(value)) == 0) {
      error = "invalid codec mode '" + *mode + "' (expected 0, 1, 2, 3, 4, 5 or 13)";
      return -1;
    }
    return static_cast<int>(value);
  }
  if (bits) {
    const int found =
        ParseCount(*bits, 0, 255, value) ? nuv_mode_for_bits(static_cast<int>(value)) : -1;
    if (found < 0) error = "invalid bit width '" + *bits + "' (expected 2, 4, 5, 6, 7 or 8)";
    return found;
  }
  return 0;
}

long ParseDecisionDelay(const std::string* delay, bool dllCompatible, std::string& error) {
  unsigned value = dllCompatible ? 0 : NUV_DECISION_DELAY_BEST;
  if (!delay) return value;
  if (!ParseCount(*delay, 0, NUV_DECISION_DELAY_MAX, value)) {
    error = Format("invalid decision delay '%s' (expected 0 to %u)", delay->c_str(),
                   NUV_DECISION_DELAY_MAX);
    return -1;
  }
  if (dllCompatible && value != 0) {
    error =
        "--dll-compatible writes NuvAudio.dll's bytes (decision delay 0): no --decision-delay "
        "with it";
    return -1;
  }
  return value;
}

}  // namespace nuv::cli
