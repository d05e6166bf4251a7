// The C API's properties under fuzzing: conversions through nuv_io
// callbacks that misbehave in every way a caller's stream can, and sample
// encoding in every mode.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "file_builders.h"
#include "fuzz_checks.h"
#include "nuvaudio_api.h"

namespace nuv::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The checks return an empty string for a pass, so any text built here is a failure report.
std::string Describe(const char* what, std::int64_t got, std::int64_t wanted) {
  return std::string(what) + ": got " + std::to_string(got) + ", wanted " + std::to_string(wanted);
}

// A small deterministic generator for counts and events.
struct Random {
  // The whole state is this one word, so two generators with the same seed give the same run of
  // numbers.
  std::uint32_t state;
  std::uint32_t Next(std::uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after few steps, so they are shifted out before the
    // modulo. A bound of 0 gives 0 and avoids a division by zero, but the state has still moved
    // on.
    return bound ? (state >> 8) % bound : 0;
  }
};

nuv_options OptionsFor(std::int32_t mode, const std::string& codecDirectory) {
  nuv_options options;
  nuv_options_init(&options);
  options.codec_mode = mode;
  // This stores a pointer into the caller's string, which must outlive the returned options.
  options.codec_directory = codecDirectory.c_str();
  return options;
}

// An input stream over the fuzz bytes that misbehaves as its behaviour says,
// and records every misbehaviour it committed.
struct Input {
  const Bytes& bytes;
  IoBehaviour behaviour;
  std::uint32_t eventCall;  // the read (or seek) call a one-off event happens at
  Random random;
  // May lie past the end after a seek. Read then finds nothing left and reports 0 bytes.
  std::size_t position = 0;
  std::uint32_t reads = 0, seeks = 0;
  // `lied` and `failed` are set at the moment a bad read is returned. The checks go by them and
  // not by the behaviour, since the event may be due at a call that never comes.
  bool lied = false, failed = false, sought = false;

  static int64_t Read(void* user, void* buffer, size_t size) {
    auto& self = *static_cast<Input*>(user);
    const std::uint32_t call = self.reads++;
    // The inner min keeps the subtraction from wrapping when the position is past the end.
    const std::size_t left = self.bytes.size() - std::min(self.position, self.bytes.size());
    std::size_t count = std::min(size, left);
    switch (self.behaviour) {
      case IoBehaviour::kShort:
        // Fewer bytes than asked, never none before the end.
        if (count > 1) count = 1 + self.random.Next(static_cast<std::uint32_t>(count));
        break;
      case IoBehaviour::kFailAt:
        // Fails at this call and at each later one, so a reader that tries again cannot get past
        // the error.
        if (call >= self.eventCall) {
          self.failed = true;
          return -1;
        }
        break;
      case IoBehaviour::kLongAt:
        if (call == self.eventCall) {
          // Delivers what it has but reports more than was asked for.
          if (count) std::memcpy(buffer, self.bytes.data() + self.position, count);
          self.position += count;
          self.lied = true;
          // For a request of 100 bytes this reports between 101 and 1048676, while at most 100
          // were written to the buffer.
          return static_cast<int64_t>(size) + 1 + self.random.Next(1u << 20);
        }
        break;
      case IoBehaviour::kRandom: {
        // Of 16 picks, one fails, one lies and the other 14 deliver a read of random length.
        const std::uint32_t pick = self.random.Next(16);
        if (pick == 0) {
          self.failed = true;
          return -1;
        }
        if (pick == 1) {
          self.lied = true;
          // Unlike kLongAt, this lie copies nothing and leaves the position where it was.
          return static_cast<int64_t>(size) + 1;
        }
        if (count > 1) count = 1 + self.random.Next(static_cast<std::uint32_t>(count));
        break;
      }
      default: break;
    }
    if (count) std::memcpy(buffer, self.bytes.data() + self.position, count);
    self.position += count;
    return static_cast<int64_t>(count);
  }

  static int64_t Seek(void* user, int64_t offset, int whence) {
    auto& self = *static_cast<Input*>(user);
    self.sought = true;
    const std::uint32_t call = self.seeks++;
    // Fails about half of the moves, drawn from the generator. Tell goes through Seek, so position
    // queries fail in the same way.
    if (self.behaviour == IoBehaviour::kSeekFails && self.random.Next(2) == 0) return -1;
    // Answers with a number from -2 to 65533 and does not move, so the reported place has nothing
    // to do with the real one.
    if (self.behaviour == IoBehaviour::kSeekLies && call >= self.eventCall)
      return static_cast<int64_t>(self.random.Next(1u << 16)) - 2;
    const int64_t base = whence == NUV_SEEK_SET   ? 0
                         : whence == NUV_SEEK_CUR ? static_cast<int64_t>(self.position)
                                                  : static_cast<int64_t>(self.bytes.size());
    // Tested before the addition, because signed overflow is undefined. A negative offset cannot
    // overflow, as the base is never negative.
    if (offset > 0 && base > INT64_MAX - offset) return -1;
    if (base + offset < 0) return -1;
    // The stored position is capped so that it fits a size_t, while the caller is told the offset
    // it asked for. Past the end the two read alike: there is nothing there.
    self.position = static_cast<std::size_t>(
        std::min<int64_t>(base + offset, static_cast<int64_t>(SIZE_MAX / 2)));
    return base + offset;
  }

  // Being a Seek call, a query also raises `seeks` and so counts towards eventCall.
  static int64_t Tell(void* user) { return Seek(user, 0, NUV_SEEK_CUR); }
};

// An output stream that keeps what is written, from an offset of its own,
// and misbehaves as its behaviour says.
struct Output {
  IoBehaviour behaviour;
  std::uint32_t eventCall;
  Bytes bytes;
  std::size_t position = 0;
  std::uint32_t writes = 0, seeks = 0;
  bool wrongWrite = false;    // a short, failed or lying write was returned
  // Tell and Seek share one counter, so the first query is call 0 whichever callback is used for
  // it.
  bool originFailed = false;  // the first position query failed
  bool seekFailed = false;    // a later move failed

  static int64_t Write(void* user, const void* buffer, size_t size) {
    auto& self = *static_cast<Output*>(user);
    const std::uint32_t call = self.writes++;
    // Only this one call misbehaves. Later writes succeed, so the conversion has to remember the
    // error and not rely on meeting it again.
    if (call == self.eventCall) {
      switch (self.behaviour) {
        case IoBehaviour::kFailAt: self.wrongWrite = true; return -1;
        case IoBehaviour::kShort:
          // No count is shorter than an empty write, so that call goes on as an honest one.
          if (size == 0) break;
          self.wrongWrite = true;
          // Nothing is stored, although the call reports all but one byte as written.
          return static_cast<int64_t>(size) - 1;
        case IoBehaviour::kLongAt: self.wrongWrite = true; return static_cast<int64_t>(size) + 7;
        default: break;
      }
    }
    // Grows the buffer only when the write passes its end, so a header written again at the start
    // replaces the old bytes and leaves the payload in place.
    if (self.position + size > self.bytes.size()) self.bytes.resize(self.position + size);
    if (size) std::memcpy(self.bytes.data() + self.position, buffer, size);
    self.position += size;
    return static_cast<int64_t>(size);
  }

  static int64_t Tell(void* user) { return Seek(user, 0, NUV_SEEK_CUR); }

  static int64_t Seek(void* user, int64_t offset, int whence) {
    auto& self = *static_cast<Output*>(user);
    const std::uint32_t call = self.seeks++;
    if (self.behaviour == IoBehaviour::kSeekFails && call == self.eventCall) {
      (call == 0 ? self.originFailed : self.seekFailed) = true;
      return -1;
    }
    const int64_t base = whence == NUV_SEEK_SET   ? 0
                         : whence == NUV_SEEK_CUR ? static_cast<int64_t>(self.position)
                                                  : static_cast<int64_t>(self.bytes.size());
    // The limit of 1 GiB keeps a stray offset from making the next Write resize the vector to an
    // enormous size.
    if (base + offset < 0 || base + offset > (1 << 30)) return -1;
    self.position = static_cast<std::size_t>(base + offset);
    return base + offset;
  }
};

// Fills the bytes before the output's starting offset, where any other value found later betrays a
// write in front of it.
constexpr std::uint8_t kPrefill = 0x5C;

std::string Summary(const nuv_result& r) {
  return "status " + std::to_string(r.status) + " reason " + std::to_string(r.reason) + " detail " +
         std::to_string(r.detail) + " kind " + std::to_string(r.kind) + " fields " +
         std::to_string(r.fields) + " length " + std::to_string(r.data_length) + " read " +
         std::to_string(r.bytes_read) + " written " + std::to_string(r.bytes_written);
}

}  // namespace

// Runs one conversion from memory and one through misbehaving callbacks, then compares them. A
// misbehaviour that took place must surface as its own error, and an honest stream must give the
// memory result. The return value is empty when all of this holds.
std::string CheckApiIo(const std::uint8_t* data, std::size_t size,
                       const std::string& codecDirectory) {
  // Too short to hold the control bytes, so there is nothing to test, and that counts as a pass.
  if (size < kApiIoPrefixBytes) return {};
  const Bytes file(data + kApiIoPrefixBytes, data + size);
  const std::uint8_t inFlags = data[0], outFlags = data[1];
  const auto inBehaviour = static_cast<IoBehaviour>((inFlags >> 2) % kIoBehaviours);
  // Bits 6 and 7 of this byte also choose Tell and the origin below. The modulo takes them in as
  // well, so changing either can change the behaviour too.
  const auto outBehaviour = static_cast<IoBehaviour>((outFlags >> 2) % kIoBehaviours);
  const bool inSeekable = inFlags & 1, inTell = inFlags & 2;
  const bool outTell = outFlags & 0x40;
  // An origin of 5 shows whether offsets are taken from where the output stood and not from 0.
  const std::size_t origin = outFlags >> 7 ? 5 : 0;
  const std::int32_t mode = kApiModes[data[2] % std::size(kApiModes)];
  // Events fall on calls 0 to 23. A short conversion may end before its event, and then nothing
  // has gone wrong.
  const std::uint32_t eventCall = data[3] % 24;
  const std::uint32_t seed = data[4] | (data[5] << 8);
  const nuv_options options = OptionsFor(mode, codecDirectory);

  // What the same bytes give from memory, where nothing misbehaves.
  nuv_result expected;
  nuv_result_init(&expected);
  void* memoryOut = nullptr;
  size_t memorySize = 0;
  const int memoryStatus =
      nuv_convert_memory(file.data(), file.size(), &memoryOut, &memorySize, &options, &expected);
  // Copied so that the library's buffer can be released at once, before any of the early returns
  // below.
  const Bytes memoryBytes(static_cast<std::uint8_t*>(memoryOut),
                          static_cast<std::uint8_t*>(memoryOut) + memorySize);
  nuv_free(memoryOut);

  Input in{file, inBehaviour, eventCall, Random{seed}};
  // The vector already holds `origin` bytes and the position starts behind them, as in a file that
  // was partly written before.
  Output out{outBehaviour, eventCall, Bytes(origin, kPrefill), origin};
  // A null callback stands for something the stream cannot do. The input may lack Seek, Tell or
  // both, while the output lacks at most Tell.
  const nuv_io input = {&in, &Input::Read, nullptr, inSeekable ? &Input::Seek : nullptr,
                        inTell ? &Input::Tell : nullptr};
  const nuv_io output = {&out, nullptr, &Output::Write, &Output::Seek,
                         outTell ? &Output::Tell : nullptr};
  nuv_result got;
  nuv_result_init(&got);
  const int status = nuv_convert_io(&input, &output, &options, &got);
  if (status != got.status) return Describe("returned and stored status", status, got.status);
  // Relies on the status codes forming one unbroken range from NUV_OK to NUV_ERROR_CANCELLED.
  if (status < NUV_OK || status > NUV_ERROR_CANCELLED) return Describe("status", status, 0);

  const bool readWrong = in.lied || in.failed;
  const bool writeWrong = out.wrongWrite || out.seekFailed;
  // A move back that fails after the move to the end (measuring a long
  // payload) loses the input's place: a read error, as the caller's stream
  // failed, which may come before a write failure is seen.
  const bool lostPlace = inBehaviour == IoBehaviour::kSeekFails &&
                         status == NUV_ERROR_FILE_ACCESS && got.detail == NUV_DETAIL_READ_ERROR;
  // The next test would catch this case too, but this message says what went wrong.
  if (in.lied && !in.failed && status == NUV_OK)
    return "a read callback that reported more than it was asked for was taken as bytes";
  // A read error outranks a write error: the write test below applies only when no read went
  // wrong.
  if (readWrong && !(status == NUV_ERROR_FILE_ACCESS && got.detail == NUV_DETAIL_READ_ERROR))
    return Describe("a failed or lying read ended with status", status, NUV_ERROR_FILE_ACCESS);
  // The output's position has to be known before any work starts, so this refusal must come with
  // no read made.
  if (out.originFailed) {
    if (status != NUV_ERROR_INVALID_ARGUMENT || got.detail != NUV_DETAIL_NOT_SEEKABLE)
      return Describe("an output that cannot tell its position gave", status,
                      NUV_ERROR_INVALID_ARGUMENT);
    if (in.reads != 0) return "the input was read although the output was refused";
  } else if (writeWrong && !readWrong && !lostPlace &&
             !(status == NUV_ERROR_FILE_ACCESS && got.detail == NUV_DETAIL_WRITE_ERROR)) {
    return Describe("a failed, short or lying write ended with status", status,
                    NUV_ERROR_FILE_ACCESS);
  }
  // Holds for failed conversions too, so it does not look at the status.
  if (!std::all_of(out.bytes.begin(), out.bytes.begin() + static_cast<std::ptrdiff_t>(origin),
                   [](std::uint8_t b) { return b == kPrefill; }))
    return "the output was written before where it stood";

  // A stream that only cuts its reads short, or whose moves fail, gives
  // exactly what memory gives: the reader reads past what it cannot skip.
  const bool honest = inBehaviour == IoBehaviour::kHonest || inBehaviour == IoBehaviour::kShort ||
                      inBehaviour == IoBehaviour::kSeekFails;
  // With a lie, a hard failure or a false position the two results may differ, so only the
  // harmless behaviours are compared.
  if (honest && !writeWrong && !out.originFailed && !lostPlace) {
    if (status != memoryStatus)
      return Describe("callback status against memory", status, memoryStatus);
    if (got.reason != expected.reason || got.detail != expected.detail ||
        got.kind != expected.kind || got.fields != expected.fields ||
        got.data_length != expected.data_length || got.bytes_read != expected.bytes_read ||
        got.bytes_written != expected.bytes_written)
      return "the callback result differs from the memory result: " + Summary(got) + " against " +
             Summary(expected);
    // Compares from the origin on, because the memory output has no bytes in front of it.
    if (status == NUV_OK && !std::equal(out.bytes.begin() + static_cast<std::ptrdiff_t>(origin),
                                        out.bytes.end(), memoryBytes.begin(), memoryBytes.end()))
      return "the callback output differs from the memory output";
    // Only as far as the header's length: a non-seekable input is never
    // read past the payload's end.
    if (status == NUV_OK && !inSeekable && got.kind == NUV_KIND_CONTAINER &&
        in.position != std::min<std::uint64_t>(file.size(), 16 + got.bytes_read))
      return Describe("container input position after the conversion",
                      static_cast<std::int64_t>(in.position),
                      static_cast<std::int64_t>(16 + got.bytes_read));
  }

  // The probe reads the header as the conversion does.
  Input probed{file, inBehaviour, eventCall, Random{seed}};
  // A fresh Input with the same seed and with its counters at zero misbehaves by the same rules as
  // the first, whose position and generator are used up.
  const nuv_io probeInput = {&probed, &Input::Read, nullptr, inSeekable ? &Input::Seek : nullptr,
                             inTell ? &Input::Tell : nullptr};
  nuv_result probe, memoryProbe;
  nuv_result_init(&probe);
  nuv_result_init(&memoryProbe);
  const int probeStatus = nuv_probe_io(&probeInput, &probe);
  const int memoryProbeStatus = nuv_probe_memory(file.data(), file.size(), &memoryProbe);
  // Looks only at what this stream did: a probe makes fewer reads, so the event may have struck
  // the conversion and not the probe.
  if ((probed.lied || probed.failed) && probeStatus != NUV_ERROR_FILE_ACCESS)
    return Describe("a failed or lying read in a probe gave", probeStatus, NUV_ERROR_FILE_ACCESS);
  if (honest && (probeStatus != memoryProbeStatus || probe.reason != memoryProbe.reason ||
                 probe.fields != memoryProbe.fields || probe.channels != memoryProbe.channels ||
                 probe.sample_rate != memoryProbe.sample_rate))
    return "the callback probe differs from the memory probe";
  return {};
}

// Encodes samples directly and checks the result three ways: its size, its equality with
// converting the same samples as a WAV file, and the counts and header fields found on decoding
// it. Sample values are not compared after decoding.
std::string CheckEncodeSamples(const std::uint8_t* data, std::size_t size,
                               const std::string& codecDirectory) {
  if (size < kEncodePrefixBytes) return {};
  constexpr std::int32_t kModes[] = {0, 1, 2, 3, 4, 5, 13, 6, 7, -1, 14};
  // The first seven entries of kModes must be the valid ones, as the index alone decides whether a
  // refusal is expected.
  constexpr std::size_t kValidModes = 7;
  // Eight entries, so three bits index the table without a modulo. The last two, 0 and 3, must be
  // refused.
  constexpr std::uint32_t kChannels[] = {1, 2, 1, 2, 1, 2, 0, 3};
  const std::size_t modeIndex = data[0] % std::size(kModes);
  const std::int32_t mode = kModes[modeIndex];
  const std::uint32_t channels = kChannels[data[1] & 7];
  const bool payloadOnly = data[1] & 8;
  // The shifted byte lies wholly above bit 15, to show what a 16-bit rate field drops. With
  // data[2] = 4 and data[3] = 1 the rate is 73536, and its low 16 bits are 8000.
  const std::uint32_t rate = 4000u + 1000u * data[2] + (data[3] << 16);
  const nuv_options options = OptionsFor(mode, codecDirectory);

  // The rest as host-order 16-bit values, whole frames of them.
  const std::size_t values = (size - kEncodePrefixBytes) / 2;
  const std::size_t frames = channels ? values / channels : values;
  // Never empty, so data() points at real storage even when there are no frames. With 0 channels
  // the vector is sized as if for one.
  std::vector<std::int16_t> pcm(std::max<std::size_t>(1, frames * std::max(channels, 1u)));
  // Copies no more than the vector holds: 7 values in stereo make 3 frames, and the seventh value
  // is dropped.
  std::memcpy(pcm.data(), data + kEncodePrefixBytes, 2 * std::min(values, pcm.size()));
  const std::size_t count = frames * channels;

  void* out = nullptr;
  size_t outSize = 0;
  nuv_result result;
  nuv_result_init(&result);
  const int status =
      nuv_encode_samples(pcm.data(), frames, channels, rate, payloadOnly ? NUV_PAYLOAD_ONLY : 0,
                         &options, &out, &outSize, &result);
  const Bytes encoded(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + outSize);
  nuv_free(out);
  // Tested before the mode, so a call that is wrong in both has to name the channels.
  if (channels != 1 && channels != 2) {
    if (status != NUV_ERROR_INVALID_ARGUMENT || result.detail != NUV_DETAIL_CHANNELS)
      return Describe("channels refused with", status, NUV_ERROR_INVALID_ARGUMENT);
    return {};
  }
  if (modeIndex >= kValidModes) {
    if (status != NUV_ERROR_INVALID_ARGUMENT || result.detail != NUV_DETAIL_UNKNOWN_MODE)
      return Describe("an unknown mode refused with", status, NUV_ERROR_INVALID_ARGUMENT);
    return {};
  }
  if (status != NUV_OK) return Describe("encoding status", status, NUV_OK);

  // The encoder ends on a byte boundary: ceil(count * k / 8) bytes.
  const std::uint64_t bits = static_cast<std::uint64_t>(nuv_mode_bits(mode));
  // Three values of 5 bits are 15 bits, and (15 + 7) / 8 = 2 bytes.
  const std::uint64_t payload = (count * bits + 7) / 8;
  const std::size_t header = payloadOnly ? 0 : 16;
  if (encoded.size() != header + payload)
    return Describe("encoded bytes", static_cast<std::int64_t>(encoded.size()),
                    static_cast<std::int64_t>(header + payload));
  // bytes_written counts the payload without the 16-byte header, and bytes_read counts two bytes a
  // value.
  if (result.bytes_written != payload || result.bytes_read != 2 * count)
    return "the result's counts disagree with the samples";

  // The same samples as a WAV file convert to the same container.
  Bytes wavPayload(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint16_t>(pcm[i]);
    // Split by shifts, so the WAV payload is little-endian on any host.
    wavPayload[2 * i] = static_cast<std::uint8_t>(v);
    wavPayload[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  const Bytes wav = test::WavFile(static_cast<std::uint16_t>(channels), rate, 16, wavPayload);
  void* converted = nullptr;
  size_t convertedSize = 0;
  // The WAV reader refuses an empty "data" chunk, so without samples there is no file to compare.
  if (count > 0) {
    if (nuv_convert_memory(wav.data(), wav.size(), &converted, &convertedSize, &options, nullptr) !=
        NUV_OK)
      return "the same samples as a WAV file do not convert";
    const Bytes container(static_cast<std::uint8_t*>(converted),
                          static_cast<std::uint8_t*>(converted) + convertedSize);
    nuv_free(converted);
    // Without a header of its own, `encoded` is compared from byte 16 of the container. With one,
    // the comparison starts at byte 0.
    if (!std::equal(encoded.begin(), encoded.end(), container.begin() + 16 - header,
                    container.end()))
      return "nuv_encode_samples and the WAV file's conversion give different bytes";
  }

  // And decode back to every value, plus what the last byte's padding bits
  // make: floor(8 * bytes / k) values.
  int16_t* decoded = nullptr;
  size_t decodedFrames = 0;
  nuv_result back;
  nuv_result_init(&back);
  if (nuv_decode_samples(encoded.data(), encoded.size(), channels,
                         payloadOnly ? NUV_PAYLOAD_ONLY : 0, &options, &decoded, &decodedFrames,
                         &back) != NUV_OK)
    return "the encoded samples do not decode";
  // Only the frame count is checked below, so the samples can go at once.
  nuv_free(decoded);
  // Two values of 2 bits fill half a byte, yet that byte decodes to 8 / 2 = 4 values. The frame
  // count may therefore exceed the one encoded.
  const std::uint64_t decodedValues = 8 * payload / bits;
  if (decodedFrames != decodedValues / channels || decodedValues < count)
    return Describe("decoded frames", static_cast<std::int64_t>(decodedFrames),
                    static_cast<std::int64_t>(decodedValues / channels));
  if (!payloadOnly && (back.channels != channels || back.sample_rate != (rate & 0xFFFFu) ||
                       back.codec_mode != mode))
    return "the container does not carry the channels, rate and mode encoded";
  return {};
}

}  // namespace nuv::fuzz
