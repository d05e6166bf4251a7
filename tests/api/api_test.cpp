// The stream C API against the path form: every form of the conversion
// gives the path form's bytes, streams are read exactly as far as their
// header's length from where they stand, and failures come back as values.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "golden_cases.h"
#include "nuv/convert/convert.h"
#include "nuv/formats/format_error.h"
#include "nuv/library/file_convert.h"
#include "nuv/library/messages.h"
#include "nuvaudio_api.h"
#include "test_support.h"

namespace nuv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadFile;
using test::WriteFile;

// Closes a descriptor when it goes.
struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

void WriteAll(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0) << std::strerror(errno);
    done += static_cast<std::size_t>(n);
  }
}

Bytes ReadRest(int fd) {
  Bytes rest;
  std::uint8_t buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    rest.insert(rest.end(), buffer, buffer + n);
  return rest;
}

// A byte stream over memory, for the callback form; seeks can be switched
// off, and reads or writes made to fail after a number of bytes.
struct MemoryIo {
  Bytes bytes;
  std::size_t position = 0;
  bool seekable = true;
  std::size_t failAfter = SIZE_MAX;  // bytes moved before every further call fails
  std::size_t endAt = SIZE_MAX;      // where a seek to the end lands, when set

  static int64_t Read(void* user, void* buffer, size_t size) {
    auto& self = *static_cast<MemoryIo*>(user);
    if (self.position >= self.failAfter) return -1;
    const std::size_t count =
        std::min(size, self.bytes.size() - std::min(self.position, self.bytes.size()));
    std::memcpy(buffer, self.bytes.data() + self.position, count);
    self.position += count;
    return static_cast<int64_t>(count);
  }
  static int64_t Write(void* user, const void* buffer, size_t size) {
    auto& self = *static_cast<MemoryIo*>(user);
    if (self.position + size > self.failAfter) return -1;
    if (self.position + size > self.bytes.size()) self.bytes.resize(self.position + size);
    std::memcpy(self.bytes.data() + self.position, buffer, size);
    self.position += size;
    return static_cast<int64_t>(size);
  }
  static int64_t Seek(void* user, int64_t offset, int whence) {
    auto& self = *static_cast<MemoryIo*>(user);
    const int64_t base = whence == NUV_SEEK_SET ? 0
                         : whence == NUV_SEEK_CUR
                             ? static_cast<int64_t>(self.position)
                             : static_cast<int64_t>(std::min(self.endAt, self.bytes.size()));
    if (base + offset < 0) return -1;
    self.position = static_cast<std::size_t>(base + offset);
    return base + offset;
  }
  nuv_io io() { return {this, &Read, &Write, seekable ? &Seek : nullptr, nullptr}; }
};

class Api : public ::testing::Test {
 protected:
  Api() {
    nuv_options_init(&options);
    options.codec_directory = codecs.c_str();
    nuv_result_init(&result);
  }

  // The path form's output for `input`, or nothing when it refuses it.
  Bytes PathForm(const Bytes& input) {
    WriteFile(dir.file("path.in"), input);
    fs::remove(dir.file("path.out"));
    ConversionOptions pathOptions;
    pathOptions.codecDirectory = codecs;
    if (!nuv::Convert(dir.file("path.in").c_str(), dir.file("path.out").c_str(), pathOptions).ok())
      return {};
    return ReadFile(dir.file("path.out"));
  }

  Bytes ViaMemory(const Bytes& input, int expected = NUV_OK) {
    void* out = nullptr;
    size_t size = 0;
    EXPECT_EQ(nuv_convert_memory(input.data(), input.size(), &out, &size, &options, &result),
              expected);
    Bytes bytes(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + size);
    nuv_free(out);
    return bytes;
  }

  std::string codecs = test::BuildCodecDir();
  test::TempDir dir;
  nuv_options options;
  nuv_result result;
};

// The line breaks nuv_message gives on Linux for a text of the path form.
std::string LinuxLineBreaks(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

Bytes SmallWav() { return test::WavFile(2, 22050, 16, test::SignalBytes(3001 * 4, 7)); }

// A file that grows while it is converted: at the start its end is a
// quarter of the way into the payload its header declares, yet every read
// finds more. The whole payload converts, as it would once written.
TEST_F(Api, InputThatGrowsWhileReadConvertsWhole) {
  const Bytes wav = test::WavFile(1, 8000, 16, test::SignalBytes(200000, 3));
  const Bytes container = PathForm(wav);
  ASSERT_FALSE(container.empty());
  for (const Bytes* input : {&wav, &container}) {
    const Bytes expected = PathForm(*input);
    MemoryIo in{*input}, out;
    in.endAt = 64 + (input->size() - 64) / 4;
    const nuv_io inIo = in.io(), outIo = out.io();
    EXPECT_EQ(nuv_convert_io(&inIo, &outIo, &options, &result), NUV_OK)
        << nuv_detail_text(result.detail);
    EXPECT_EQ(out.bytes, expected);
  }
}

TEST_F(Api, EveryFormGivesThePathFormsBytes) {
  for (const test::GoldenCase& c : test::GoldenCases()) {
    SCOPED_TRACE(c.name);
    const Bytes expected = PathForm(c.input);
    ASSERT_FALSE(expected.empty());

    EXPECT_EQ(ViaMemory(c.input), expected);
    EXPECT_EQ(result.bytes_written + (result.kind == NUV_KIND_WAV ? 16u : 44u), expected.size());

    // Callbacks, with and without a seekable input.
    for (const bool seekable : {true, false}) {
      MemoryIo in{c.input}, out;
      in.seekable = seekable;
      const nuv_io input = in.io(), output = out.io();
      EXPECT_EQ(nuv_convert_io(&input, &output, &options, &result), NUV_OK);
      EXPECT_EQ(out.bytes, expected);
    }

    // Descriptors and stdio streams of files.
    WriteFile(dir.file("in"), c.input);
    {
      Fd in(open(dir.file("in").c_str(), O_RDONLY));
      Fd out(open(dir.file("fd.out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
      EXPECT_EQ(nuv_convert_fd(in.fd, out.fd, &options, &result), NUV_OK);
    }
    EXPECT_EQ(ReadFile(dir.file("fd.out")), expected);
    std::FILE* in = std::fopen(dir.file("in").c_str(), "rb");
    std::FILE* out = std::fopen(dir.file("stdio.out").c_str(), "wb");
    EXPECT_EQ(nuv_convert_stdio(in, out, &options, &result), NUV_OK);
    std::fclose(in);
    std::fclose(out);
    EXPECT_EQ(ReadFile(dir.file("stdio.out")), expected);

    EXPECT_EQ(
        nuv_convert_file(dir.file("in").c_str(), dir.file("file.out").c_str(), &options, &result),
        NUV_OK);
    EXPECT_EQ(ReadFile(dir.file("file.out")), expected);
  }
}

TEST_F(Api, ResultTellsTheHeaderAndTheCounts) {
  const Bytes wav = SmallWav();
  const Bytes adp = ViaMemory(wav);
  EXPECT_EQ(result.kind, NUV_KIND_WAV);
  EXPECT_EQ(result.fields & (NUV_FIELD_FORMAT_TAG | NUV_FIELD_CHANNELS | NUV_FIELD_SAMPLE_RATE |
                             NUV_FIELD_BITS | NUV_FIELD_DATA_LENGTH),
            NUV_FIELD_FORMAT_TAG | NUV_FIELD_CHANNELS | NUV_FIELD_SAMPLE_RATE | NUV_FIELD_BITS |
                NUV_FIELD_DATA_LENGTH);
  EXPECT_EQ(result.format_tag, 1u);
  EXPECT_EQ(result.channels, 2u);
  EXPECT_EQ(result.sample_rate, 22050u);
  EXPECT_EQ(result.bits_per_sample, 16u);
  EXPECT_EQ(result.data_length, 3001u * 4);
  EXPECT_EQ(result.bytes_read, 3001u * 4);
  EXPECT_EQ(result.bytes_written, adp.size() - 16);
  EXPECT_EQ(result.codec_mode, 0);

  ViaMemory(adp);
  EXPECT_EQ(result.kind, NUV_KIND_CONTAINER);
  EXPECT_EQ(result.format_code, 0x8001u);
  EXPECT_EQ(result.bits_per_sample, 4u);
  EXPECT_EQ(result.bytes_read, adp.size() - 16);

  // A host built against a shorter struct gets nothing written past it.
  nuv_result old;
  std::memset(&old, 0xAB, sizeof old);
  old.size = offsetof(nuv_result, bytes_read);
  void* out = nullptr;
  size_t size = 0;
  EXPECT_EQ(nuv_convert_memory(wav.data(), wav.size(), &out, &size, &options, &old), NUV_OK);
  nuv_free(out);
  EXPECT_EQ(old.size, offsetof(nuv_result, bytes_read));
  EXPECT_EQ(old.status, NUV_OK);
  EXPECT_EQ(old.channels, 2u);
  EXPECT_EQ(old.bytes_read, 0xABABABABABABABABull);
  old.size = 4;
  EXPECT_EQ(nuv_convert_memory(wav.data(), wav.size(), &out, &size, &options, &old),
            NUV_ERROR_INVALID_ARGUMENT);
  nuv_options tiny = options;
  tiny.size = 4;
  EXPECT_EQ(nuv_convert_memory(wav.data(), wav.size(), &out, &size, &tiny, &result),
            NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(out, nullptr);
}

// The stream forms report what the path form shows as its message.
TEST_F(Api, FailuresMatchThePathFormsMessages) {
  WriteFile(dir.file("junk"), {'M', 'T', 'h', 'd', 0, 0});
  WriteFile(dir.file("wav"), SmallWav());
  WriteFile(dir.file("float"), test::WavFile(1, 8000, 32, Bytes(40, 0)));
  struct Case {
    std::string in, out, codecDirectory;
    int status, reason, detail;
  };
  const std::string none = dir.file("no-codecs");
  fs::create_directory(none);
  const Case cases[] = {
      {dir.file("missing"), dir.file("o"), codecs, NUV_ERROR_OPEN_INPUT, 0, 0},
      {dir.file("wav"), dir.file("no/such/o"), codecs, NUV_ERROR_CREATE_OUTPUT, 0, 0},
      {dir.file("wav"), dir.file("wav"), codecs, NUV_ERROR_CREATE_OUTPUT, 0, NUV_DETAIL_SAME_FILE},
      {dir.file("junk"), dir.file("o"), codecs, NUV_ERROR_INVALID_FORMAT, NUV_REASON_UNKNOWN_TAG,
       0},
      {dir.file("float"), dir.file("o"), codecs, NUV_ERROR_INVALID_FORMAT, NUV_REASON_FMT_BITS, 0},
      {dir.file("wav"), dir.file("o"), none, NUV_ERROR_LOAD_LIBRARIES, 0,
       NUV_DETAIL_ENCODER_LIBRARY},
      {dir.file("wav"), "/dev/full", codecs, NUV_ERROR_FILE_ACCESS, 0, NUV_DETAIL_WRITE_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " -> " + c.out);
    const std::vector<std::string> shown = test::ConvertMessages(c.in, c.out, c.codecDirectory);
    ASSERT_EQ(shown.size(), 1u);
    options.codec_directory = c.codecDirectory.c_str();
    EXPECT_EQ(nuv_convert_file(c.in.c_str(), c.out.c_str(), &options, &result), c.status);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(result.detail, c.detail);
    char text[512];
    const size_t length = nuv_message(&result, c.in.c_str(), c.out.c_str(), text, sizeof text);
    EXPECT_EQ(std::string(text, length), LinuxLineBreaks(shown[0]));
    EXPECT_EQ(shown[0].rfind(nuv_strerror(c.status), 0), 0u) << "the status text starts it";
  }
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(result.os_error, ENOSPC);
  }

  // Truncated into a small buffer, the full length is still told.
  result.status = NUV_ERROR_OPEN_INPUT;
  char small[8];
  EXPECT_EQ(nuv_message(&result, "in.wav", "", small, sizeof small),
            LinuxLineBreaks(kMsgCannotOpenInput).size() + 6);
  EXPECT_STREQ(small, "Cannot ");
  result.status = NUV_OK;
  EXPECT_EQ(nuv_message(&result, "a", "b", small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
}

// The path form shows its messages with Windows line breaks (its message
// box's); nuv_message gives a Linux log bare line feeds, and leaves the name
// it ends with as it is.
TEST_F(Api, MessagesBreakLinesAsLinuxDoes) {
  char text[512];
  result.status = NUV_ERROR_OPEN_INPUT;
  std::size_t length = nuv_message(&result, "in.wav", "out.adp", text, sizeof text);
  EXPECT_EQ(std::string(text, length), "Cannot open input file\n\nin.wav");
  result.status = NUV_ERROR_CREATE_OUTPUT;
  length = nuv_message(&result, "in.wav", "odd\r\nname", text, sizeof text);
  EXPECT_EQ(std::string(text, length), "Cannot create output file\n\nodd\r\nname");
  EXPECT_EQ(kMsgCannotOpenInput, "Cannot open input file\r\n\r\n") << "what the DLL shows";
}

// Every size the API is given or computes, at the edges of 32 and 64 bits:
// refused with a detail, never wrapped into a small count nor followed into
// memory the caller does not have.
TEST_F(Api, HugeSizesAreRefusedNotWrapped) {
  const std::int16_t samples[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  // 36 header bytes and the sample bytes must fit a 32-bit RIFF size.
  constexpr std::uint64_t kMonoLimit = (0xFFFFFFFFull - 36) / 2;
  struct Case {
    std::size_t frames;
    std::uint32_t channels;
  };
  const Case cases[] = {
      {(std::size_t{1} << 63) + 10, 1},  // 2 * frames wraps to 20 bytes
      {(std::size_t{1} << 63) + 10, 2},
      {kMax, 1},
      {kMax, 2},
      {kMax / 2 + 1, 1},
      {std::size_t{1} << 62, 2},  // 4 * frames wraps to 0
      {kMonoLimit + 1, 1},
      {kMonoLimit / 2 + 1, 2},
      {std::size_t{1} << 31, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames of " + std::to_string(c.channels));
    for (const std::uint32_t flags : {0u, static_cast<std::uint32_t>(NUV_PAYLOAD_ONLY)}) {
      void* out = reinterpret_cast<void*>(1);
      size_t size = 1;
      EXPECT_EQ(nuv_encode_samples(samples, c.frames, c.channels, 8000, flags, &options, &out,
                                   &size, &result),
                NUV_ERROR_INVALID_ARGUMENT);
      EXPECT_EQ(result.detail, NUV_DETAIL_TOO_LONG);
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(size, 0u);
    }
  }

  // A bare payload needs a container header, whose length field has 32 bits.
  for (const std::size_t size : {std::size_t{1} << 32, kMax, kMax / 2 + 1}) {
    int16_t* decoded = reinterpret_cast<int16_t*>(1);
    size_t frames = 1;
    EXPECT_EQ(nuv_decode_samples(samples, size, 1, NUV_PAYLOAD_ONLY, &options, &decoded, &frames,
                                 &result),
              NUV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(result.detail, NUV_DETAIL_TOO_LONG);
    EXPECT_EQ(decoded, nullptr);
    EXPECT_EQ(frames, 0u);
  }

  // Buffers said to be huge take the text and its NUL only; structs said to
  // be huge are read and written only as far as this library knows them.
  char text[64];
  std::memset(text, 'x', sizeof text);
  result.status = NUV_ERROR_FILE_ACCESS;
  const std::size_t length = nuv_message(&result, "a", "b", text, kMax);
  EXPECT_EQ(std::string(text), nuv_strerror(NUV_ERROR_FILE_ACCESS));
  EXPECT_EQ(text[length + 1], 'x');
  EXPECT_EQ(nuv_codec_folder(&options, text, kMax), codecs.size());
  struct {
    nuv_result result;
    std::uint8_t after[16];
  } big;
  std::memset(&big, 0xCD, sizeof big);
  big.result.size = 0xFFFFFFFFu;
  nuv_options wide = options;
  wide.size = 0xFFFFFFFFu;
  void* out = nullptr;
  size_t size = 0;
  EXPECT_EQ(nuv_encode_samples(samples, 4, 2, 8000, 0, &wide, &out, &size, &big.result), NUV_OK);
  EXPECT_EQ(big.result.bytes_read, 16u);
  EXPECT_EQ(big.after[0], 0xCD);
  nuv_free(out);
}

// Callbacks whose counts are out of bounds: more bytes than were asked for
// (a lie about the buffer), a negative count other than -1, and a huge one;
// each is a failed read or write, never bytes taken past the buffer.
TEST_F(Api, CallbackCountsOutOfBoundsAreFailures) {
  const Bytes wav = test::WavFile(1, 8000, 16, test::SignalBytes(5000, 5));
  struct Lying {
    MemoryIo io;
    std::int64_t excess;  // added to every count after the first `honest` calls
    int honest;
    int calls = 0;
    static int64_t Read(void* user, void* buffer, size_t size) {
      auto& self = *static_cast<Lying*>(user);
      const int64_t n = MemoryIo::Read(&self.io, buffer, size);
      return ++self.calls > self.honest ? Shift(n, self.excess) : n;
    }
    static int64_t Write(void* user, const void* buffer, size_t size) {
      auto& self = *static_cast<Lying*>(user);
      const int64_t n = MemoryIo::Write(&self.io, buffer, size);
      return ++self.calls > self.honest ? Shift(n, self.excess) : n;
    }
    static int64_t Seek(void* user, int64_t offset, int whence) {
      return MemoryIo::Seek(&static_cast<Lying*>(user)->io, offset, whence);
    }
    static int64_t Shift(int64_t n, int64_t excess) {
      return excess == std::numeric_limits<int64_t>::max() || excess < 0 ? excess : n + excess;
    }
  };
  for (const std::int64_t excess :
       {std::int64_t{1}, std::int64_t{4096}, std::numeric_limits<std::int64_t>::max(),
        std::int64_t{-2}, std::numeric_limits<std::int64_t>::min()}) {
    // Lies from the first call, and from the first call past the header
    // (five reads; the placeholder is the first write).
    for (const int honest : {0, 5}) {
      SCOPED_TRACE("excess " + std::to_string(excess) + " after " + std::to_string(honest));
      Lying in{{wav}, excess, honest};
      MemoryIo out;
      const nuv_io input = {&in, &Lying::Read, nullptr, &Lying::Seek, nullptr};
      nuv_io output = out.io();
      EXPECT_EQ(nuv_convert_io(&input, &output, &options, &result), NUV_ERROR_FILE_ACCESS);
      EXPECT_EQ(result.detail, NUV_DETAIL_READ_ERROR);
      Lying probed{{wav}, excess, honest};
      const nuv_io probeInput = {&probed, &Lying::Read, nullptr, &Lying::Seek, nullptr};
      EXPECT_EQ(nuv_probe_io(&probeInput, &result), honest ? NUV_OK : NUV_ERROR_FILE_ACCESS);

      MemoryIo source{wav};
      Lying sink{{}, excess, honest ? 1 : 0};
      const nuv_io fromMemory = source.io();
      output = {&sink, nullptr, &Lying::Write, &Lying::Seek, nullptr};
      EXPECT_EQ(nuv_convert_io(&fromMemory, &output, &options, &result), NUV_ERROR_FILE_ACCESS);
      EXPECT_EQ(result.detail, NUV_DETAIL_WRITE_ERROR);
    }
  }
}

TEST_F(Api, TextsComeFromTheTables) {
  const std::string messages[] = {kMsgCannotOpenInput, kMsgCannotCreateOutput, kMsgInvalidFormat,
                                  kMsgLoadLibraries, kMsgFileAccess};
  for (int status = NUV_ERROR_OPEN_INPUT; status <= NUV_ERROR_FILE_ACCESS; ++status)
    EXPECT_EQ(messages[status - 1].rfind(nuv_strerror(status), 0), 0u) << status;
  EXPECT_STREQ(nuv_strerror(NUV_ERROR_OPEN_INPUT), "Cannot open input file");
  EXPECT_STRNE(nuv_strerror(NUV_ERROR_CANCELLED), nuv_strerror(99));
  for (int reason = NUV_REASON_NONE; reason <= NUV_REASON_DATA_PREDICTOR; ++reason) {
    const FormatErrorInfo& info = DescribeFormatError(static_cast<FormatError>(reason));
    EXPECT_STREQ(nuv_reason_code(reason), info.code);
    EXPECT_STREQ(nuv_reason_text(reason), info.text);
  }
  EXPECT_STREQ(nuv_reason_code(NUV_REASON_FMT_BITS), "fmt-bits");
  for (const int outside : {-1, NUV_REASON_DATA_PREDICTOR + 1, 256, 100000}) {
    EXPECT_STREQ(nuv_reason_code(outside), "unknown");
    EXPECT_STRNE(nuv_strerror(outside), "");
    EXPECT_STRNE(nuv_detail_text(outside), "");
  }
  EXPECT_STRNE(nuv_detail_text(NUV_DETAIL_NOT_SEEKABLE), nuv_detail_text(NUV_DETAIL_NO_MEMORY));
}

TEST_F(Api, ModesAndWidths) {
  const int table[][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {4, 8}, {5, 4}, {13, 2}};
  for (const auto& [mode, bits] : table) EXPECT_EQ(nuv_mode_bits(mode), bits) << mode;
  for (const int none : {-1, 6, 12, 14}) EXPECT_EQ(nuv_mode_bits(none), 0) << none;
  const int widths[][2] = {{2, 13}, {4, 0}, {5, 1}, {6, 2}, {7, 3}, {8, 4}};
  for (const auto& [bits, mode] : widths) EXPECT_EQ(nuv_mode_for_bits(bits), mode) << bits;
  for (const int none : {0, 1, 3, 9, 16}) EXPECT_EQ(nuv_mode_for_bits(none), -1) << none;
  EXPECT_EQ(nuv_version(), static_cast<uint32_t>(NUV_API_VERSION));
}

double SnrDb(const std::vector<std::int16_t>& a, const int16_t* b, std::size_t n) {
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < n; ++i) {
    signal += double(a[i]) * a[i];
    noise += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

// Every mode through the sample calls, the container and the bare payload,
// and through a WAV converted with the mode in the options.
TEST_F(Api, EveryModeRoundTrips) {
  constexpr std::size_t kFrames = 20000;
  for (const std::uint32_t channels : {1u, 2u}) {
    std::vector<std::int16_t> samples(kFrames * channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::int16_t>(9000 * std::sin(0.03 * double(i / channels)) +
                                             3000 * std::sin(0.0017 * double(i)));
    Bytes wav;
    for (const std::int16_t s : samples) test::AppendLE16(wav, static_cast<std::uint16_t>(s));
    wav = test::WavFile(static_cast<std::uint16_t>(channels), 16000, 16, wav);

    double previousSnr = 0;
    for (const int mode : {13, 0, 1, 2, 3, 4}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", channels " + std::to_string(channels));
      options.codec_mode = mode;
      void* adp = nullptr;
      size_t adpSize = 0;
      ASSERT_EQ(nuv_encode_samples(samples.data(), kFrames, channels, 16000, 0, &options, &adp,
                                   &adpSize, &result),
                NUV_OK);
      const Bytes container(static_cast<std::uint8_t*>(adp),
                            static_cast<std::uint8_t*>(adp) + adpSize);
      nuv_free(adp);
      EXPECT_EQ(result.codec_mode, mode);
      ASSERT_GE(container.size(), 16u);
      EXPECT_EQ(container[4] << 8 | container[5], mode == 0 ? 0x8001 : 0x8000);
      EXPECT_EQ(container[6], channels);
      EXPECT_EQ(container[7], nuv_mode_bits(mode));
      EXPECT_EQ(container.size() - 16, (2 * kFrames * channels / 2 * nuv_mode_bits(mode) + 7) / 8);

      // The same bytes as converting the WAV file in that mode.
      EXPECT_EQ(ViaMemory(wav), container);

      int16_t* decoded = nullptr;
      size_t frames = 0;
      ASSERT_EQ(nuv_decode_samples(container.data(), container.size(), 0, 0, &options, &decoded,
                                   &frames, &result),
                NUV_OK);
      EXPECT_EQ(result.channels, channels);
      EXPECT_EQ(result.sample_rate, 16000u);
      EXPECT_EQ(result.codec_mode, mode);
      ASSERT_GE(frames, kFrames);
      const double snr = SnrDb(samples, decoded, samples.size());
      nuv_free(decoded);
      // More bits, less noise; two bits still keep the signal.
      EXPECT_GT(snr, mode == 13 ? 3.0 : 12.0);
      if (mode != 13 && mode != 0) {
        EXPECT_GT(snr, previousSnr - 1.0);
      }
      previousSnr = snr;

      void* payload = nullptr;
      size_t payloadSize = 0;
      ASSERT_EQ(nuv_encode_samples(samples.data(), kFrames, channels, 16000, NUV_PAYLOAD_ONLY,
                                   &options, &payload, &payloadSize, &result),
                NUV_OK);
      const Bytes bare(static_cast<std::uint8_t*>(payload),
                       static_cast<std::uint8_t*>(payload) + payloadSize);
      nuv_free(payload);
      EXPECT_EQ(bare, Bytes(container.begin() + 16, container.end()));
      int16_t* again = nullptr;
      size_t againFrames = 0;
      ASSERT_EQ(nuv_decode_samples(bare.data(), bare.size(), channels, NUV_PAYLOAD_ONLY, &options,
                                   &again, &againFrames, &result),
                NUV_OK);
      EXPECT_EQ(againFrames, frames);
      EXPECT_GT(SnrDb(samples, again, samples.size()), snr - 0.001);
      nuv_free(again);
    }
  }
}

TEST_F(Api, SampleCallsRefuseWhatTheyCannotCode) {
  const std::int16_t samples[4] = {1, 2, 3, 4};
  void* out = nullptr;
  size_t size = 0;
  for (const std::uint32_t channels : {0u, 3u})
    EXPECT_EQ(nuv_encode_samples(samples, 2, channels, 8000, 0, &options, &out, &size, &result),
              NUV_ERROR_INVALID_ARGUMENT);
  for (const int mode : {-1, 6, 14}) {
    options.codec_mode = mode;
    EXPECT_EQ(nuv_encode_samples(samples, 2, 1, 8000, 0, &options, &out, &size, &result),
              NUV_ERROR_INVALID_ARGUMENT);
    const Bytes wav = SmallWav();
    EXPECT_EQ(nuv_convert_memory(wav.data(), wav.size(), &out, &size, &options, &result),
              NUV_ERROR_INVALID_ARGUMENT);
    // The path form refuses it before touching the output.
    WriteFile(dir.file("in.wav"), wav);
    WriteFile(dir.file("kept.adp"), {1, 2, 3});
    EXPECT_EQ(nuv_convert_file(dir.file("in.wav").c_str(), dir.file("kept.adp").c_str(), &options,
                               &result),
              NUV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ReadFile(dir.file("kept.adp")), (Bytes{1, 2, 3}));
  }
  options.codec_mode = 0;
  EXPECT_EQ(nuv_encode_samples(samples, 2, 1, 8000, 0x80, &options, &out, &size, &result),
            NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(size, 0u);

  // No samples: a container without payload, which decodes to no samples.
  ASSERT_EQ(nuv_encode_samples(nullptr, 0, 1, 8000, 0, &options, &out, &size, &result), NUV_OK);
  EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + size),
            test::ContainerHeader(0x8001, 1, 4, 8000, 0));
  int16_t* decoded = nullptr;
  size_t frames = 1;
  EXPECT_EQ(nuv_decode_samples(out, size, 0, 0, &options, &decoded, &frames, &result), NUV_OK);
  EXPECT_EQ(frames, 0u);
  nuv_free(decoded);
  nuv_free(out);

  // A WAV file is no input for decoding; junk says why it is refused.
  const Bytes wav = SmallWav();
  EXPECT_EQ(nuv_decode_samples(wav.data(), wav.size(), 0, 0, &options, &decoded, &frames, &result),
            NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(result.kind, NUV_KIND_WAV);
  const Bytes junk = {'A', 'u', 'd', 'i', 1};
  EXPECT_EQ(
      nuv_decode_samples(junk.data(), junk.size(), 0, 0, &options, &decoded, &frames, &result),
      NUV_ERROR_INVALID_FORMAT);
  EXPECT_EQ(result.reason, NUV_REASON_CONTAINER_TRUNCATED);
  EXPECT_EQ(decoded, nullptr);
  EXPECT_EQ(frames, 0u);
}

// Every refused argument says which it was.
TEST_F(Api, InvalidArgumentsNameTheirCause) {
  const std::int16_t samples[4] = {1, 2, 3, 4};
  const Bytes wav = SmallWav();
  const Bytes adp = ViaMemory(wav);
  void* out = nullptr;
  size_t size = 0;
  int16_t* decoded = nullptr;
  size_t frames = 0;
  nuv_options mode7 = options;
  mode7.codec_mode = 7;
  nuv_options tiny = options;
  tiny.size = 4;
  MemoryIo sink;
  const nuv_io output = sink.io();
  const nuv_io noRead = {nullptr, nullptr, nullptr, nullptr, nullptr};
  struct Case {
    const char* what;
    std::function<int()> call;
    int detail;
  };
  const Case cases[] = {
      {"encode in mode 7",
       [&] { return nuv_encode_samples(samples, 2, 1, 8000, 0, &mode7, &out, &size, &result); },
       NUV_DETAIL_UNKNOWN_MODE},
      {"convert in mode 7",
       [&] { return nuv_convert_memory(wav.data(), wav.size(), &out, &size, &mode7, &result); },
       NUV_DETAIL_UNKNOWN_MODE},
      {"a path in mode 7", [&] { return nuv_convert_file("in.wav", "out.adp", &mode7, &result); },
       NUV_DETAIL_UNKNOWN_MODE},
      {"decode a bare payload in mode 7",
       [&] {
         return nuv_decode_samples(adp.data(), adp.size(), 1, NUV_PAYLOAD_ONLY, &mode7, &decoded,
                                   &frames, &result);
       },
       NUV_DETAIL_UNKNOWN_MODE},
      {"decode a WAV file",
       [&] {
         return nuv_decode_samples(wav.data(), wav.size(), 0, 0, &options, &decoded, &frames,
                                   &result);
       },
       NUV_DETAIL_NOT_CONTAINER},
      {"3 channels",
       [&] { return nuv_encode_samples(samples, 1, 3, 8000, 0, &options, &out, &size, &result); },
       NUV_DETAIL_CHANNELS},
      {"a bare payload of 0 channels",
       [&] {
         return nuv_decode_samples(adp.data(), adp.size(), 0, NUV_PAYLOAD_ONLY, &options, &decoded,
                                   &frames, &result);
       },
       NUV_DETAIL_CHANNELS},
      {"an unknown flag",
       [&] {
         return nuv_encode_samples(samples, 2, 1, 8000, 0x80, &options, &out, &size, &result);
       },
       NUV_DETAIL_UNKNOWN_FLAG},
      {"options of 4 bytes",
       [&] { return nuv_convert_memory(wav.data(), wav.size(), &out, &size, &tiny, &result); },
       NUV_DETAIL_STRUCT_TOO_SMALL},
      {"no samples pointer",
       [&] { return nuv_encode_samples(nullptr, 2, 1, 8000, 0, &options, &out, &size, &result); },
       NUV_DETAIL_MISSING_ARGUMENT},
      {"no output pointer",
       [&] {
         return nuv_convert_memory(wav.data(), wav.size(), nullptr, &size, &options, &result);
       },
       NUV_DETAIL_MISSING_ARGUMENT},
      {"a negative descriptor", [&] { return nuv_convert_fd(-1, 1, &options, &result); },
       NUV_DETAIL_MISSING_ARGUMENT},
      {"a probe without read", [&] { return nuv_probe_io(&noRead, &result); },
       NUV_DETAIL_MISSING_ARGUMENT},
      {"a conversion without read",
       [&] { return nuv_convert_io(&noRead, &output, &options, &result); },
       NUV_DETAIL_MISSING_ARGUMENT},
      {"no stdio streams", [&] { return nuv_convert_stdio(nullptr, nullptr, &options, &result); },
       NUV_DETAIL_MISSING_ARGUMENT},
  };
  for (const Case& c : cases) {
    nuv_result_init(&result);
    EXPECT_EQ(c.call(), NUV_ERROR_INVALID_ARGUMENT) << c.what;
    EXPECT_EQ(result.detail, c.detail) << c.what;
    EXPECT_STRNE(nuv_detail_text(result.detail), nuv_detail_text(NUV_DETAIL_NONE)) << c.what;
  }
  EXPECT_EQ(result.kind, NUV_KIND_UNKNOWN);
  // The path form refuses mode 7 before it touches either file.
  EXPECT_FALSE(fs::exists("out.adp"));
}

// WAV files as RIFF writers write them: a zero pad byte after each odd
// chunk. Every form of this API reads them, as it reads the same file
// without pads; the path form of nuvaudio.h keeps its walk and refuses them.
TEST_F(Api, OddChunksPaddedAsRiffWritersPadThem) {
  const Bytes payload = test::SignalBytes(2000, 3);
  const Bytes unpadded =
      test::Riff(test::Join({test::Chunk("LIST", Bytes(7, 'i')), test::FmtChunk(1, 16000, 16),
                             test::Chunk("junk", Bytes(3, 1)), test::Chunk("data", payload)}));
  const Bytes padded = test::Riff(
      test::Join({test::Chunk("LIST", Bytes(7, 'i')), Bytes(1, 0), test::FmtChunk(1, 16000, 16),
                  test::Chunk("junk", Bytes(3, 1)), Bytes(1, 0), test::Chunk("data", payload)}));
  const Bytes expected = ViaMemory(unpadded);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ViaMemory(padded), expected);
  EXPECT_EQ(nuv_probe_memory(padded.data(), padded.size(), &result), NUV_OK);
  EXPECT_EQ(result.data_length, 2000u);

  WriteFile(dir.file("padded.wav"), padded);
  EXPECT_EQ(nuv_convert_file(dir.file("padded.wav").c_str(), dir.file("padded.adp").c_str(),
                             &options, &result),
            NUV_OK);
  EXPECT_EQ(ReadFile(dir.file("padded.adp")), expected);
  EXPECT_EQ(nuv_probe_file(dir.file("padded.wav").c_str(), &result), NUV_OK);
  // A pipe cannot seek back over a byte it has read: the pad test reads one
  // byte ahead and hands it on when it is the next id.
  for (const Bytes* file : {&padded, &unpadded}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Fd readEnd(fds[0]);
    {
      Fd writeEnd(fds[1]);
      WriteAll(writeEnd.fd, *file);
    }
    Fd out(open(dir.file("piped.adp").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    EXPECT_EQ(nuv_convert_fd(readEnd.fd, out.fd, &options, &result), NUV_OK);
    EXPECT_EQ(ReadFile(dir.file("piped.adp")), expected);
  }

  EXPECT_TRUE(PathForm(padded).empty()) << "the path functions' walk is unchanged";
  EXPECT_EQ(PathForm(unpadded), expected);
}

TEST_F(Api, ProbesReadOnlyTheHeader) {
  const Bytes wav = SmallWav();
  EXPECT_EQ(nuv_probe_memory(wav.data(), wav.size(), &result), NUV_OK);
  EXPECT_EQ(result.kind, NUV_KIND_WAV);
  EXPECT_EQ(result.channels, 2u);
  EXPECT_EQ(result.data_length, 3001u * 4);

  const Bytes adp = test::ContainerFile(0x8000, 1, 6, 11025, 300, Bytes(300, 1));
  WriteFile(dir.file("x.adp"), adp);
  EXPECT_EQ(nuv_probe_file(dir.file("x.adp").c_str(), &result), NUV_OK);
  EXPECT_EQ(result.kind, NUV_KIND_CONTAINER);
  EXPECT_EQ(result.codec_mode, 2);
  EXPECT_EQ(result.sample_rate, 11025u);
  {
    Fd fd(open(dir.file("x.adp").c_str(), O_RDONLY));
    EXPECT_EQ(nuv_probe_fd(fd.fd, &result), NUV_OK);
    EXPECT_EQ(lseek(fd.fd, 0, SEEK_CUR), 16) << "left at the first payload byte";
  }
  MemoryIo in{test::WavFile(1, 8000, 24, Bytes(30, 0))};
  const nuv_io io = in.io();
  EXPECT_EQ(nuv_probe_io(&io, &result), NUV_ERROR_INVALID_FORMAT);
  EXPECT_EQ(result.reason, NUV_REASON_FMT_BITS);
  EXPECT_EQ(result.bits_per_sample, 24u);
  EXPECT_EQ(nuv_probe_file(dir.file("none").c_str(), &result), NUV_ERROR_OPEN_INPUT);
  EXPECT_EQ(result.os_error, ENOENT);
}

// An endless writer behind a FIFO: the conversion stops at the header's
// length and leaves no scratch file anywhere.
TEST_F(Api, FifoWithAnEndlessWriterStopsAtTheHeadersLength) {
  constexpr std::uint32_t kDeclared = 32u << 20;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string scratch = dir.file("tmp");
  fs::create_directory(scratch);
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous ? previous : "";
  setenv("TMPDIR", scratch.c_str(), 1);

  std::signal(SIGPIPE, SIG_IGN);
  std::atomic<std::uint64_t> sent{0};
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const Bytes header = test::WavHeader(1, 8000, 16, kDeclared);
    Bytes block = test::SignalBytes(1 << 16, 3);
    if (write(fd, header.data(), header.size()) == ssize_t(header.size()))
      for (ssize_t n; (n = write(fd, block.data(), block.size())) > 0;) sent += std::uint64_t(n);
    close(fd);
  });
  {
    Fd in(open(fifo.c_str(), O_RDONLY));
    Fd out(open(dir.file("out.adp").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    const std::string good = test::TestCodecDir("good");
    options.codec_directory = good.c_str();
    EXPECT_EQ(nuv_convert_fd(in.fd, out.fd, &options, &result), NUV_OK);
    EXPECT_EQ(result.bytes_read, kDeclared);
    EXPECT_EQ(result.bytes_written, kDeclared / 2);
    EXPECT_TRUE(fs::is_empty(scratch)) << "a scratch file was made";
  }  // closing the FIFO ends the writer
  writer.join();
  if (previous)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_GE(sent.load(), std::uint64_t{kDeclared}) << "the writer was ahead of the reader";
  EXPECT_EQ(fs::file_size(dir.file("out.adp")), 16u + kDeclared / 2);
}

// Sockets: an input socket is read exactly as far as the file's length, and
// the bytes after it stay for the next reader; an output socket cannot seek.
TEST_F(Api, SocketsOnBothEnds) {
  const Bytes wav = SmallWav();
  const Bytes expected = PathForm(wav);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Fd near(pair[0]), far(pair[1]);
  Bytes sent = wav;
  const Bytes trailer = {'n', 'e', 'x', 't'};
  test::Append(sent, trailer);
  std::thread writer([&] {
    WriteAll(far.fd, sent);
    shutdown(far.fd, SHUT_WR);
  });

  // Output socket: refused before anything is read.
  int out[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, out), 0);
  Fd outNear(out[0]), outFar(out[1]);
  EXPECT_EQ(nuv_convert_fd(near.fd, outNear.fd, &options, &result), NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(result.detail, NUV_DETAIL_NOT_SEEKABLE);

  // Input socket into a file, then into memory through callbacks.
  Fd file(open(dir.file("out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
  EXPECT_EQ(nuv_convert_fd(near.fd, file.fd, &options, &result), NUV_OK);
  writer.join();
  EXPECT_EQ(ReadFile(dir.file("out")), expected);
  EXPECT_EQ(ReadRest(near.fd), trailer);
}

// Two conversions from one stream, one after the other, each from where the
// stream stands: a file at a non-zero offset, a pipe, and stdio on both.
TEST_F(Api, OneStreamTwoConversionsFromItsOffset) {
  const Bytes first = SmallWav();
  const Bytes second = test::WavFile(1, 8000, 8, test::SignalBytes(777, 9));  // odd length
  const Bytes expected[] = {PathForm(first), PathForm(second)};
  Bytes stream = {'s', 'k', 'i', 'p'};
  test::Append(stream, first);
  test::Append(stream, second);
  WriteFile(dir.file("stream"), stream);

  const auto Outputs = [&](auto&& convert) {
    for (int i = 0; i < 2; ++i) {
      Fd out(open(dir.file("o").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
      EXPECT_EQ(convert(out.fd), NUV_OK) << i;
      EXPECT_EQ(ReadFile(dir.file("o")), expected[i]) << i;
    }
  };

  {  // A file read from its current offset, which each conversion advances.
    Fd in(open(dir.file("stream").c_str(), O_RDONLY));
    ASSERT_EQ(lseek(in.fd, 4, SEEK_SET), 4);
    Outputs([&](int out) { return nuv_convert_fd(in.fd, out, &options, &result); });
    EXPECT_EQ(lseek(in.fd, 0, SEEK_CUR), off_t(stream.size()));
  }
  {  // A pipe: the first conversion reads nothing of the second file.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    std::thread writer([&] {
      WriteAll(writeEnd.fd, stream);
      close(writeEnd.fd);
      writeEnd.fd = -1;
    });
    std::uint8_t skip[4];
    ASSERT_EQ(read(readEnd.fd, skip, 4), 4);
    Outputs([&](int out) { return nuv_convert_fd(readEnd.fd, out, &options, &result); });
    writer.join();
    EXPECT_TRUE(ReadRest(readEnd.fd).empty());
  }
  {  // stdio: the stream's own buffer is where the next conversion reads.
    std::FILE* in = std::fopen(dir.file("stream").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char skip[4];
    ASSERT_EQ(std::fread(skip, 1, 4, in), 4u);
    Outputs([&](int out) {
      std::FILE* file = fdopen(dup(out), "wb");
      const int status = nuv_convert_stdio(in, file, &options, &result);
      std::fclose(file);
      return status;
    });
    EXPECT_EQ(std::fgetc(in), EOF);
    std::fclose(in);
  }
}

TEST_F(Api, OutputsThatCannotMoveBackAreRefused) {
  const Bytes wav = SmallWav();
  WriteFile(dir.file("in"), wav);
  Fd in(open(dir.file("in").c_str(), O_RDONLY));
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  WriteFile(dir.file("appended"), {1, 2, 3});
  Fd appended(open(dir.file("appended").c_str(), O_WRONLY | O_APPEND));
  for (const int out : {writeEnd.fd, appended.fd}) {
    EXPECT_EQ(nuv_convert_fd(in.fd, out, &options, &result), NUV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(result.detail, NUV_DETAIL_NOT_SEEKABLE);
  }
  EXPECT_EQ(lseek(in.fd, 0, SEEK_CUR), 0) << "nothing was read";
  EXPECT_EQ(ReadFile(dir.file("appended")), (Bytes{1, 2, 3}));

  std::FILE* pipeOut = fdopen(dup(writeEnd.fd), "wb");
  std::FILE* input = std::fopen(dir.file("in").c_str(), "rb");
  EXPECT_EQ(nuv_convert_stdio(input, pipeOut, &options, &result), NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(result.detail, NUV_DETAIL_NOT_SEEKABLE);
  std::fclose(pipeOut);
  std::fclose(input);

  MemoryIo source{wav}, sink;
  sink.seekable = false;
  const nuv_io inIo = source.io(), outIo = sink.io();
  EXPECT_EQ(nuv_convert_io(&inIo, &outIo, &options, &result), NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(result.detail, NUV_DETAIL_NOT_SEEKABLE);
  EXPECT_EQ(source.position, 0u);

  // One file as input and output, whatever the descriptors.
  Fd same(open(dir.file("in").c_str(), O_RDWR));
  EXPECT_EQ(nuv_convert_fd(in.fd, same.fd, &options, &result), NUV_ERROR_CREATE_OUTPUT);
  EXPECT_EQ(result.detail, NUV_DETAIL_SAME_FILE);
  EXPECT_EQ(ReadFile(dir.file("in")), wav);

  EXPECT_EQ(nuv_convert_fd(-1, appended.fd, &options, &result), NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(nuv_convert_io(nullptr, &outIo, &options, &result), NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(nuv_convert_stdio(nullptr, nullptr, &options, &result), NUV_ERROR_INVALID_ARGUMENT);
}

TEST_F(Api, CallbacksThatFail) {
  const Bytes wav = test::WavFile(1, 8000, 16, test::SignalBytes(400000, 5));
  struct Case {
    std::size_t readFailsAfter, writeFailsAfter;
    int detail;
  };
  const Case cases[] = {
      {20, SIZE_MAX, NUV_DETAIL_READ_ERROR},      // inside the header
      {100000, SIZE_MAX, NUV_DETAIL_READ_ERROR},  // inside the payload
      {SIZE_MAX, 8, NUV_DETAIL_WRITE_ERROR},      // the placeholder
      {SIZE_MAX, 70000, NUV_DETAIL_WRITE_ERROR},  // the payload
  };
  for (const Case& c : cases) {
    MemoryIo in{wav}, out;
    in.failAfter = c.readFailsAfter;
    out.failAfter = c.writeFailsAfter;
    const nuv_io input = in.io(), output = out.io();
    EXPECT_EQ(nuv_convert_io(&input, &output, &options, &result), NUV_ERROR_FILE_ACCESS);
    EXPECT_EQ(result.detail, c.detail);
  }
}

// An input with tell and no seek, as the header allows: its payload is read
// whole. (The move to its end, to measure it, failed and used to leave the
// stream failed, so both directions converted an empty payload with NUV_OK.)
TEST_F(Api, InputThatTellsButCannotMove) {
  const Bytes wav = test::WavFile(2, 8000, 16, test::SignalBytes(4000, 9));
  const Bytes adp = ViaMemory(wav);
  for (const Bytes* file : {&wav, &adp}) {
    MemoryIo in{*file}, out;
    in.seekable = false;
    nuv_io input = in.io();
    input.tell = [](void* user) {
      return static_cast<int64_t>(static_cast<MemoryIo*>(user)->position);
    };
    const nuv_io output = out.io();
    ASSERT_EQ(nuv_convert_io(&input, &output, &options, &result), NUV_OK);
    EXPECT_EQ(out.bytes, ViaMemory(*file));
    EXPECT_EQ(result.bytes_read, file->size() - (file == &wav ? 44 : 16));
  }
}

// A container that claims more than its PCM could fill in a WAV header is
// measured: a move to its end, and back. An input that goes to its end but
// cannot come back has lost its place, which is a failed read, never an
// empty payload converted with NUV_OK.
TEST_F(Api, InputThatCannotMoveBackFromItsEnd) {
  struct OneWay {
    MemoryIo io;
    static int64_t Seek(void* user, int64_t offset, int whence) {
      auto& self = static_cast<OneWay*>(user)->io;
      if (whence == NUV_SEEK_SET) return -1;
      return MemoryIo::Seek(&self, offset, whence);
    }
  };
  OneWay in{{test::ContainerFile(0x8001, 1, 4, 8000, 0xFFFFFFFFu, Bytes(3000, 0x5A))}};
  MemoryIo out;
  const nuv_io input = {&in.io, &MemoryIo::Read, nullptr, &OneWay::Seek, nullptr};
  const nuv_io output = out.io();
  EXPECT_EQ(nuv_convert_io(&input, &output, &options, &result), NUV_ERROR_FILE_ACCESS);
  EXPECT_EQ(result.detail, NUV_DETAIL_READ_ERROR);
}

TEST_F(Api, ProgressTellsAndCancels) {
  const Bytes wav = test::WavFile(1, 8000, 16, test::SignalBytes(300000, 5));
  struct Seen {
    std::vector<std::uint64_t> read;
    std::uint64_t declared = 0;
    std::size_t stopAt = SIZE_MAX;
  } seen;
  options.progress = [](void* user, uint64_t read, uint64_t declared) {
    auto& s = *static_cast<Seen*>(user);
    s.read.push_back(read);
    s.declared = declared;
    return s.read.size() >= s.stopAt ? 1 : 0;
  };
  options.progress_user = &seen;
  ViaMemory(wav);
  ASSERT_FALSE(seen.read.empty());
  EXPECT_TRUE(std::is_sorted(seen.read.begin(), seen.read.end()));
  EXPECT_EQ(seen.read.back(), 300000u);
  EXPECT_EQ(seen.declared, 300000u);

  seen = {};
  seen.stopAt = 2;
  EXPECT_TRUE(ViaMemory(wav, NUV_ERROR_CANCELLED).empty());
  EXPECT_EQ(seen.read.size(), 2u);
  EXPECT_EQ(result.status, NUV_ERROR_CANCELLED);
}

TEST_F(Api, CodecFolderFollowsTheOptions) {
  char folder[4096];
  EXPECT_EQ(nuv_codec_folder(&options, folder, sizeof folder), codecs.size());
  EXPECT_EQ(std::string(folder), codecs);
  // Without a folder: the private folder the search starts from, named
  // from this program's own place, whether or not it holds the pair.
  ASSERT_GT(nuv_codec_folder(nullptr, folder, sizeof folder), 0u);
  EXPECT_EQ(folder[0], '/') << folder;
  EXPECT_EQ(fs::path(folder).filename(), "nuvaudio") << folder;
  EXPECT_EQ(nuv_codec_folder(&options, nullptr, 0), codecs.size());
}

}  // namespace
}  // namespace nuv
