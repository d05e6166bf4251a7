// The streaming coders of the C API: delay 0 gives the bytes of
// nuv_encode_samples (the codec libraries' own), any cut gives the bytes of
// one push at every delay, the decoder gives nuv_decode_samples' values, and
// misuse comes back as a status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nuvaudio_api.h"
#include "test_support.h"

namespace {

// Checks the streaming encoder and decoder handles against the whole-buffer calls and the
// callback-driven converter, on synthetic signals with fixed seeds. Encode walks a handle through
// its life: create, push with reads between, finish, a last read, destroy. Its output is the
// reference for the cutting, decoding and conversion tests. The conversion tests drive
// nuv_convert_io through in-memory callbacks, whose state travels in the user pointer, and compare
// the result with Encode after dropping the 16-byte header.
constexpr int kModes[] = {0, 1, 2, 3, 4, 5, 13};

// Two tones and noise from -600 to 600, so the peak is at most 9000 + 4000 + 600 = 13600 and the
// cast to int16_t cannot overflow. The same seed gives the same signal again.
std::vector<int16_t> Tones(size_t values, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int16_t> v(values);
  for (size_t i = 0; i < values; ++i) {
    const double t = double(i);
    // The remainder becomes an int before 600 is taken off; an unsigned subtraction would wrap for
    // draws below 600.
    const double s = 9000 * std::sin(t * 0.043) * std::sin(t * 0.0007) + 4000 * std::sin(t * 0.31) +
                     double(int(rng() % 1201) - 600);
    v[i] = static_cast<int16_t>(std::lround(s));
  }
  return v;
}

// Reads until a call reports zero bytes, which means nothing more is ready now, not that the
// stream has ended. Encode therefore calls it after each push and again after finish.
std::vector<uint8_t> Drain(nuv_encoder* enc) {
  std::vector<uint8_t> out;
  uint8_t buf[37];  // an odd size, so reads end anywhere
  size_t got = 0;
  do {
    EXPECT_EQ(nuv_encoder_read(enc, buf, sizeof buf, &got), NUV_OK);
    out.insert(out.end(), buf, buf + got);
  } while (got > 0);
  return out;
}

// The stream's bytes, pushed in chunks of up to `most` values (0: one push),
// read as it goes.
std::vector<uint8_t> Encode(int mode, uint32_t channels, uint32_t delay,
                            const std::vector<int16_t>& pcm, std::mt19937* rng = nullptr,
                            size_t most = 0) {
  nuv_coder_options options;
  nuv_coder_options_init(&options);
  options.decision_delay = delay;
  nuv_encoder* enc = nullptr;
  // EXPECT rather than ASSERT, here and in the other helpers that return a value: a fatal
  // assertion needs a function returning void.
  EXPECT_EQ(nuv_encoder_create(&enc, NUV_FORMAT_PAYLOAD, mode, channels, 8000, &options), NUV_OK);
  std::vector<uint8_t> out;
  for (size_t i = 0; i < pcm.size();) {
    // With an rng, a chunk holds 1 to `most` values, capped by what is left; `most` must then be
    // above zero, as it is the divisor. Without one, the whole signal goes in at once and the loop
    // runs a single time.
    const size_t n = rng ? std::min(pcm.size() - i, 1 + (*rng)() % most) : pcm.size();
    EXPECT_EQ(nuv_encoder_push(enc, pcm.data() + i, n), NUV_OK);
    const auto got = Drain(enc);
    out.insert(out.end(), got.begin(), got.end());
    i += n;
  }
  EXPECT_EQ(nuv_encoder_finish(enc), NUV_OK);
  // Finish releases the codes still held back by the delay and the padded last byte, so without
  // this second drain the stream would lose its tail.
  const auto got = Drain(enc);
  out.insert(out.end(), got.begin(), got.end());
  nuv_encoder_destroy(enc);
  return out;
}

nuv_options LibraryOptions(int mode, const std::string& codecs) {
  nuv_options options;
  nuv_options_init(&options);
  options.codec_mode = mode;
  // Only the pointer is stored, so `codecs` must outlive the returned options. The tests keep the
  // string in a local for that reason; a temporary would leave the pointer dangling.
  options.codec_directory = codecs.c_str();
  return options;
}

TEST(Coders, DelayZeroGivesTheBytesOfTheSampleCallHoweverCut) {
  const std::string codecs = nuv::test::BuildCodecDir();
  std::mt19937 rng(3);
  for (int mode : kModes) {
    for (uint32_t channels : {1u, 2u}) {
      // 3554 values are whole frames for both channel counts, 3554 mono or 1777 stereo, so the
      // division by channels below drops nothing.
      const auto pcm = Tones(2 * 1777, 5);
      const nuv_options options = LibraryOptions(mode, codecs);
      void* want = nullptr;
      size_t wantSize = 0;
      ASSERT_EQ(nuv_encode_samples(pcm.data(), pcm.size() / channels, channels, 8000,
                                   NUV_PAYLOAD_ONLY, &options, &want, &wantSize, nullptr),
                NUV_OK);
      // Copied out first, because the library's buffer is released on the next line.
      const std::vector<uint8_t> library(static_cast<uint8_t*>(want),
                                         static_cast<uint8_t*>(want) + wantSize);
      nuv_free(want);
      EXPECT_EQ(Encode(mode, channels, 0, pcm), library) << mode << " " << channels;
      // The rng runs on across the modes, so the cuts differ from case to case yet repeat from run
      // to run. Odd chunk sizes split stereo frames between pushes.
      EXPECT_EQ(Encode(mode, channels, 0, pcm, &rng, 333), library) << mode << " " << channels;
    }
  }
}

TEST(Coders, AnyCutGivesTheBytesOfOnePushAtEveryDelay) {
  std::mt19937 rng(7);
  for (int mode : kModes) {
    for (uint32_t channels : {1u, 2u}) {
      const auto pcm = Tones(4001, 9);  // odd: stereo ends inside a frame
      for (uint32_t delay : {64u, NUV_DECISION_DELAY_BEST, 3000u}) {
        const auto whole = Encode(mode, channels, delay, pcm);
        // The codes are packed without gaps and only the last byte is padded. At 2 bits a code,
        // 4001 values take 8002 bits, and (8002 + 7) / 8 gives 1001 bytes.
        EXPECT_EQ(whole.size(), (pcm.size() * size_t(nuv_mode_bits(mode)) + 7) / 8);
        // A limit of 1 pushes single values, so in stereo each push ends or begins in the middle
        // of a frame.
        for (size_t most : {1u, 50u, 2000u})
          EXPECT_EQ(Encode(mode, channels, delay, pcm, &rng, most), whole)
              << "mode " << mode << " channels " << channels << " delay " << delay << " chunks "
              << most;
      }
    }
  }
}

TEST(Coders, TheDecoderGivesTheSampleCallsValuesHoweverCut) {
  const std::string codecs = nuv::test::BuildCodecDir();
  std::mt19937 rng(11);
  for (int mode : kModes) {
    for (uint32_t channels : {1u, 2u}) {
      // 3000 codes fill whole bytes at any code width, for example 3000 * 5 / 8 = 1875, so no
      // padding bits can be taken for an extra value.
      const auto bytes = Encode(mode, channels, NUV_DECISION_DELAY_BEST, Tones(3000, 13));
      const nuv_options options = LibraryOptions(mode, codecs);
      int16_t* want = nullptr;
      size_t frames = 0;
      ASSERT_EQ(nuv_decode_samples(bytes.data(), bytes.size(), channels, NUV_PAYLOAD_ONLY, &options,
                                   &want, &frames, nullptr),
                NUV_OK);
      nuv_decoder* dec = nullptr;
      ASSERT_EQ(nuv_decoder_create(&dec, NUV_FORMAT_PAYLOAD, mode, channels, 8000, nullptr),
                NUV_OK);
      std::vector<int16_t> got;
      for (size_t i = 0; i < bytes.size();) {
        // Chunks of 1 to 11 bytes cut through codes that straddle bytes, so the decoder has to
        // carry leftover bits from push to push. The size_t{1} gives both arguments of std::min
        // the same type.
        const size_t n = std::min(bytes.size() - i, size_t{1} + rng() % 11);
        ASSERT_EQ(nuv_decoder_push(dec, bytes.data() + i, n), NUV_OK);
        i += n;
        // Room for five values only, so a push often needs several reads before the count falls to
        // zero.
        int16_t buf[5];
        size_t count = 0;
        do {
          ASSERT_EQ(nuv_decoder_read(dec, buf, 5, &count), NUV_OK);
          got.insert(got.end(), buf, buf + count);
        } while (count > 0);
      }
      EXPECT_EQ(nuv_decoder_finish(dec), NUV_OK);
      nuv_decoder_destroy(dec);
      // The sample call counts whole frames of the values it decoded.
      ASSERT_GE(got.size(), frames * channels);
      // The check above must come first: resize would fill a short result with zeros and blur the
      // cause of the failure.
      got.resize(frames * channels);
      EXPECT_EQ(got, std::vector<int16_t>(want, want + frames * channels))
          << mode << " " << channels;
      nuv_free(want);
    }
  }
}

TEST(Coders, MisuseComesBackAsAStatus) {
  // A non-null marker that is never dereferenced: a refused create must overwrite it with null.
  nuv_encoder* enc = reinterpret_cast<nuv_encoder*>(1);
  nuv_coder_options options;
  nuv_coder_options_init(&options);
  EXPECT_EQ(options.size, sizeof options);
  EXPECT_EQ(options.decision_delay, 0u);
  struct Case {
    int format, mode;
    uint32_t channels, size, delay;
  };
  // Both the encoder and the decoder must refuse each row. AUTO is therefore paired with three
  // channels, since a decoder would take it with a valid count.
  const Case refused[] = {
      {NUV_FORMAT_IMA_RAW, 1, 1, sizeof options, 0},  // a standard format has no mode 1
      {NUV_FORMAT_IMA_WAV, 0, 3, sizeof options, 0},
      {NUV_FORMAT_AUTO, 0, 3, sizeof options, 0},
      {NUV_FORMAT_PAYLOAD + 2, 0, 1, sizeof options, 0},
      {-1, 0, 1, sizeof options, 0},
      {NUV_FORMAT_PAYLOAD, 6, 1, sizeof options, 0},  // no mode 6
      {NUV_FORMAT_PAYLOAD, 0, 0, sizeof options, 0},
      {NUV_FORMAT_PAYLOAD, 0, 3, sizeof options, 0},
      {NUV_FORMAT_PAYLOAD, 0, 1, 4, 0},  // size too small
      {NUV_FORMAT_PAYLOAD, 0, 1, sizeof options, NUV_DECISION_DELAY_MAX + 1},
  };
  for (const Case& c : refused) {
    options.size = c.size;
    options.decision_delay = c.delay;
    EXPECT_EQ(nuv_encoder_create(&enc, c.format, c.mode, c.channels, 8000, &options),
              NUV_ERROR_INVALID_ARGUMENT)
        << c.format << " " << c.mode << " " << c.channels << " " << c.size << " " << c.delay;
    EXPECT_EQ(enc, nullptr);
    // Set anew for each row, so the null found afterwards was written by this very call.
    nuv_decoder* dec = reinterpret_cast<nuv_decoder*>(1);
    EXPECT_EQ(nuv_decoder_create(&dec, c.format, c.mode, c.channels, 8000, &options),
              NUV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(dec, nullptr);
  }
  EXPECT_EQ(nuv_encoder_create(nullptr, 0, 0, 1, 8000, nullptr), NUV_ERROR_INVALID_ARGUMENT);
  // AUTO names no format to write; a decoder takes it for any WAV form.
  EXPECT_EQ(nuv_encoder_create(&enc, NUV_FORMAT_AUTO, 0, 1, 8000, nullptr),
            NUV_ERROR_INVALID_ARGUMENT);

  // A larger struct of a later header is read as far as this one knows it.
  struct {
    // Has to be the first member, so that its address is also that of the larger struct whose size
    // is announced below.
    nuv_coder_options known;
    uint32_t later;
  } grown{};
  nuv_coder_options_init(&grown.known);
  // Must follow the init call, which stores the size of the known struct. The delay set next is
  // the largest one accepted; one more is refused in the table above.
  grown.known.size = sizeof grown;
  grown.known.decision_delay = NUV_DECISION_DELAY_MAX;
  grown.later = 99;
  ASSERT_EQ(nuv_encoder_create(&enc, NUV_FORMAT_PAYLOAD, 13, 2, 8000, &grown.known), NUV_OK);
  const int16_t values[3] = {1000, -1000, 2000};
  EXPECT_EQ(nuv_encoder_push(enc, nullptr, 1), NUV_ERROR_INVALID_ARGUMENT);
  // A null pointer is refused only when the count says there is something to read from it.
  EXPECT_EQ(nuv_encoder_push(enc, nullptr, 0), NUV_OK);
  EXPECT_EQ(nuv_encoder_push(enc, values, 3), NUV_OK);
  // Starts at a value that is neither expected result, so the zero below must have been written by
  // the call.
  size_t ready = 7;
  // With no buffer and no room, a read only reports how much is ready and takes nothing out.
  EXPECT_EQ(nuv_encoder_read(enc, nullptr, 0, &ready), NUV_OK);
  EXPECT_EQ(ready, 0u);  // nothing committed before the delay's values or the end
  EXPECT_EQ(nuv_encoder_read(enc, nullptr, 4, &ready), NUV_ERROR_INVALID_ARGUMENT);
  uint8_t room[4];
  EXPECT_EQ(nuv_encoder_read(enc, room, sizeof room, nullptr), NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(nuv_encoder_finish(enc), NUV_OK);
  EXPECT_EQ(nuv_encoder_read(enc, nullptr, 0, &ready), NUV_OK);
  EXPECT_EQ(ready, 1u);  // three 2-bit codes, padded
  EXPECT_EQ(nuv_encoder_push(enc, values, 3), NUV_ERROR_INVALID_ARGUMENT);
  // Finishing twice is allowed, while pushing after the end is not.
  EXPECT_EQ(nuv_encoder_finish(enc), NUV_OK);
  nuv_encoder_destroy(enc);
  nuv_encoder_destroy(nullptr);
  nuv_decoder_destroy(nullptr);
  EXPECT_EQ(nuv_encoder_push(nullptr, values, 1), NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(nuv_encoder_finish(nullptr), NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(nuv_decoder_push(nullptr, values, 1), NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(nuv_decoder_read(nullptr, nullptr, 0, &ready), NUV_ERROR_INVALID_ARGUMENT);

  nuv_decoder* dec = nullptr;
  ASSERT_EQ(nuv_decoder_create(&dec, NUV_FORMAT_PAYLOAD, 1, 1, 8000, nullptr), NUV_OK);
  const uint8_t byte = 0x5A;
  EXPECT_EQ(nuv_decoder_push(dec, &byte, 1), NUV_OK);  // 8 bits: one 5-bit code, 3 left
  EXPECT_EQ(nuv_decoder_read(dec, nullptr, 0, &ready), NUV_OK);
  EXPECT_EQ(ready, 1u);
  // The three leftover bits are too few for a code and do not make finish fail.
  EXPECT_EQ(nuv_decoder_finish(dec), NUV_OK);
  EXPECT_EQ(nuv_decoder_push(dec, &byte, 1), NUV_ERROR_INVALID_ARGUMENT);
  nuv_decoder_destroy(dec);
}

// ---- The conversions of nuv_options with a decision delay ----------------

// A caller's input served in pieces of random sizes, as a pipe gives them.
struct Pieces {
  // Borrowed, so the bytes must outlive the reader.
  const nuv::test::Bytes* bytes;
  std::size_t at = 0;
  std::mt19937 rng{17};
};

int64_t NUV_CALL ReadPieces(void* user, void* buffer, size_t size) {
  auto& in = *static_cast<Pieces*>(user);
  // The random part is at least 1, so for a non-zero request the result is 0 only once the input
  // is used up, which marks its end.
  const std::size_t n =
      std::min({size, in.bytes->size() - in.at, std::size_t{1} + in.rng() % 5000});
  std::memcpy(buffer, in.bytes->data() + in.at, n);
  in.at += n;
  return static_cast<int64_t>(n);
}

// An output that can be rewritten: `at` is the write position and may lie before the end after a
// seek.
struct Grown {
  std::vector<uint8_t> bytes;
  std::size_t at = 0;
};

int64_t NUV_CALL WriteGrown(void* user, const void* buffer, size_t size) {
  auto& out = *static_cast<Grown*>(user);
  // Grows only when the write passes the end, so going back to patch keeps what follows. With 100
  // bytes held, a seek to 0 and a write of 16 leave the size at 100.
  if (out.at + size > out.bytes.size()) out.bytes.resize(out.at + size);
  std::memcpy(out.bytes.data() + out.at, buffer, size);
  out.at += size;
  return static_cast<int64_t>(size);
}

int64_t NUV_CALL SeekGrown(void* user, int64_t offset, int whence) {
  auto& out = *static_cast<Grown*>(user);
  // Besides absolute seeks, only the query for the current position is answered; other requests
  // fail with -1.
  if (whence != NUV_SEEK_SET) return whence == NUV_SEEK_CUR && offset == 0 ? int64_t(out.at) : -1;
  out.at = static_cast<std::size_t>(offset);
  return offset;
}

// nuv_convert_io over the pieces of `wav`; the status must be `want`.
std::vector<uint8_t> ConvertInPieces(const nuv::test::Bytes& wav, const nuv_options& options,
                                     int want = NUV_OK) {
  Pieces pieces{&wav};
  Grown grown;
  // The input has no seek callback, so the converter has to get by with reading forward once. The
  // output can seek.
  const nuv_io input{&pieces, ReadPieces, nullptr, nullptr, nullptr};
  const nuv_io output{&grown, nullptr, WriteGrown, SeekGrown, nullptr};
  nuv_result result;
  nuv_result_init(&result);
  EXPECT_EQ(nuv_convert_io(&input, &output, &options, &result), want);
  if (want == NUV_OK) {
    // The count in the result leaves out the 16 header bytes.
    EXPECT_EQ(result.bytes_written + 16, grown.bytes.size());
  }
  return grown.bytes;
}

std::vector<uint8_t> Payload(const std::vector<uint8_t>& container) {
  EXPECT_GE(container.size(), 16u);
  // The failed expectation above does not stop the test, so the minimum keeps the start iterator
  // within a container shorter than 16 bytes.
  return {container.begin() + std::min<std::ptrdiff_t>(16, std::ssize(container)), container.end()};
}

// The 16-bit values the converter encodes from a WAV payload of `bits`.
std::vector<int16_t> Widened(const nuv::test::Bytes& payload, int bits) {
  std::vector<int16_t> values;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // Narrow samples are unsigned around a midpoint and scaled to 16 bits: a nibble of 0 gives
    // -32768, 8 gives 0 and 15 gives 28672, the high nibble first; a byte of 255 gives 32512.
    // 16-bit values are little-endian pairs completed at odd indices, so an unpaired last byte is
    // dropped.
    const uint8_t b = payload[i];
    if (bits == 4) {
      values.push_back(static_cast<int16_t>(((b >> 4) - 8) * 4096));
      values.push_back(static_cast<int16_t>(((b & 15) - 8) * 4096));
    } else if (bits == 8) {
      values.push_back(static_cast<int16_t>((b - 128) * 256));
    } else if (i % 2 == 1) {
      values.push_back(static_cast<int16_t>(payload[i - 1] | (b << 8)));
    }
  }
  return values;
}

TEST(Coders, ConversionsWithADelayGiveTheStreamEncodersBytes) {
  const std::string codecs = nuv::test::BuildCodecDir();
  struct Case {
    int mode;
    uint32_t channels;
    uint16_t bits;
    uint32_t delay;
  };
  std::vector<Case> cases;
  for (int mode : kModes)
    for (uint32_t channels : {1u, 2u}) cases.push_back({mode, channels, 16, 128});
  cases.push_back({0, 1, 8, 128});
  cases.push_back({0, 2, 4, 128});
  cases.push_back({13, 2, 16, 1});
  cases.push_back({1, 1, 16, 3000});
  cases.push_back({0, 1, 16, NUV_DECISION_DELAY_MAX});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " channels " << c.channels << " bits "
                                    << c.bits << " delay " << c.delay);
    // Odd: a 16-bit payload with a last byte no value holds, a stereo
    // stream that ends inside a frame.
    const nuv::test::Bytes payload = nuv::test::SignalBytes(2 * 4001 + 1, c.mode + c.channels);
    const nuv::test::Bytes wav =
        nuv::test::WavFile(static_cast<uint16_t>(c.channels), 8000, c.bits, payload);
    nuv_options options = LibraryOptions(c.mode, codecs);
    options.decision_delay = c.delay;
    // The 8003 payload bytes become 4001 values at 16 bits, 8003 at 8 bits and 16006 at 4 bits,
    // all encoded in one push as the reference.
    const std::vector<uint8_t> streamed =
        Encode(c.mode, c.channels, c.delay, Widened(payload, c.bits));
    const std::vector<uint8_t> converted = ConvertInPieces(wav, options);
    EXPECT_EQ(Payload(converted), streamed);

    // The header is the one the blocked path writes for as many bytes.
    options.decision_delay = 0;
    const std::vector<uint8_t> entry = ConvertInPieces(wav, options);
    ASSERT_EQ(entry.size(), converted.size());
    EXPECT_TRUE(std::equal(entry.begin(), entry.begin() + 16, converted.begin()));
    // 8-bit codes leave the search too little to choose for the delay to
    // change this signal's bytes.
    if (nuv_mode_bits(c.mode) < 8) {
      // Without this, the equality above would also hold if neither path acted on the delay.
      EXPECT_NE(Payload(entry), streamed);
    }

    if (c.bits != 16) continue;
    // The sample call runs the same conversion.
    const std::vector<int16_t> values = Widened(payload, 16);
    // Set again, because the header comparison cleared it.
    options.decision_delay = c.delay;
    void* out = nullptr;
    size_t size = 0;
    ASSERT_EQ(nuv_encode_samples(values.data(), values.size() / c.channels, c.channels, 8000,
                                 NUV_PAYLOAD_ONLY, &options, &out, &size, nullptr),
              NUV_OK);
    // The sample call counts frames, so stereo loses its unpaired value: 4001 / 2 * 2 = 4000. The
    // conversion from WAV above encodes all 4001.
    const std::vector<int16_t> whole(
        values.begin(), values.begin() + std::ptrdiff_t(values.size() / c.channels * c.channels));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size),
              Encode(c.mode, c.channels, c.delay, whole));
    nuv_free(out);
  }
}

TEST(Coders, ConversionOptionsOfAnOlderSizeReadAsDelayZero) {
  const std::string codecs = nuv::test::BuildCodecDir();
  nuv_options options = LibraryOptions(0, codecs);
  EXPECT_EQ(options.size, sizeof options);
  EXPECT_EQ(options.decision_delay, 0u);
  const nuv::test::Bytes wav = nuv::test::WavFile(1, 8000, 16, nuv::test::SignalBytes(6000, 4));
  const std::vector<uint8_t> dll = ConvertInPieces(wav, options);

  options.decision_delay = NUV_DECISION_DELAY_BEST;
  const std::vector<uint8_t> delayed = ConvertInPieces(wav, options);
  // Shows that the delay changes the bytes of this signal; otherwise the comparison with the
  // shortened struct would prove nothing.
  EXPECT_NE(delayed, dll);
  // A 1.1 host's struct ends before the delay: what lies past it is not read.
  options.size = offsetof(nuv_options, decision_delay);
  // The delay field still holds the non-zero value here, and only the announced size keeps it from
  // being used.
  EXPECT_EQ(ConvertInPieces(wav, options), dll);

  // A delay past the most is refused by every call that takes options.
  options.size = sizeof options;
  options.decision_delay = NUV_DECISION_DELAY_MAX + 1;
  ConvertInPieces(wav, options, NUV_ERROR_INVALID_ARGUMENT);
  void* out = reinterpret_cast<void*>(1);
  size_t size = 1;
  const int16_t values[2] = {1, 2};
  // Zero frames must be refused too: the options are checked even when there is nothing to encode.
  for (size_t frames : {size_t{0}, size_t{2}})
    EXPECT_EQ(nuv_encode_samples(values, frames, 1, 8000, 0, &options, &out, &size, nullptr),
              NUV_ERROR_INVALID_ARGUMENT)
        << frames;
  EXPECT_EQ(out, nullptr);
}

}  // namespace
