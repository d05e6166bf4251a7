// The streaming coders over the standard formats: for every format, both
// channel counts and odd lengths, a stream pushed in random pieces is one
// push, is nuv_format_encode's file once its final header is written over
// the stream header, and decodes (whole or cut anywhere) to
// nuv_format_decode's values; malformed headers are refused with
// nuv_format_decode's reasons, however the bytes are cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nuvaudio_api.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Values = std::vector<int16_t>;

// Builds the same values for the same seed, so an encode and a stream of one case can be compared.
// The count is in interleaved values, not frames, so the two channels of a stereo case take
// alternate points of one curve.
Values Tones(size_t values, uint32_t seed) {
  std::mt19937 rng(seed);
  Values v(values);
  for (size_t i = 0; i < values; ++i) {
    const double t = double(i);
    // The two sine terms and the noise of -1000..1000 sum to at most 17000 in size, so the clamp
    // below never bites with these amplitudes; full scale comes from the step alone.
    const double s = 11000 * std::sin(t * 0.043) * std::sin(t * 0.0011) +
                     5000 * std::sin(t * 0.37) + double(int(rng() % 2001) - 1000);
    v[i] = static_cast<int16_t>(std::lround(std::clamp(s, -32768.0, 32767.0)));
  }
  // The guard keeps both writes inside the vector: with one value, the second would land past its
  // end. With 4099 values the step sits at 1366 and 1367.
  if (values > 3) v[values / 3] = 32767, v[values / 3 + 1] = -32768;  // a full-scale step
  return v;
}

// One case of the tables below. Only the format has no default, so a brace list may stop after it;
// a block size of 0 leaves the choice to the library.
struct Options {
  int format;
  int arithmetic = NUV_IMA_DEFAULT;
  int encoder = NUV_ENCODER_SEARCH;
  uint32_t blockAlign = 0;
  uint32_t delay = 0;
};

// Starts from the library's own initialiser, so a field not assigned here keeps its default.
nuv_coder_options CoderOptions(const Options& o) {
  nuv_coder_options c;
  nuv_coder_options_init(&c);
  c.arithmetic = o.arithmetic;
  c.encoder = o.encoder;
  c.block_align = o.blockAlign;
  c.decision_delay = o.delay;
  return c;
}

// The whole-file options are given no delay. The first test can therefore compare a delayed stream
// with this file only for formats on which the delay has no effect.
nuv_format_options FormatOptions(const Options& o) {
  nuv_format_options f;
  nuv_format_options_init(&f);
  f.format = o.format;
  f.arithmetic = o.arithmetic;
  f.encoder = o.encoder;
  f.block_align = o.blockAlign;
  return f;
}

// Decides whether Stream is asked for a final header, whether sizes are sealed into the stream and
// whether a decoder may take its channel count from the bytes. The automatic format counts as no
// WAV here.
bool IsWav(int format) {
  return format == NUV_FORMAT_PCM_WAV || format == NUV_FORMAT_IMA_WAV ||
         format == NUV_FORMAT_ULAW_WAV || format == NUV_FORMAT_ALAW_WAV ||
         format == NUV_FORMAT_MS_WAV;
}

// Reads until nothing is ready, which means nothing for now and not the end of the stream, so it
// runs after each push and again after the finish. It returns void because ASSERT_EQ leaves the
// function with a bare return.
void Drain(nuv_encoder* enc, Bytes& out) {
  // A small odd size makes reads stop inside headers, samples and blocks.
  uint8_t buf[61];
  size_t got = 0;
  do {
    ASSERT_EQ(nuv_encoder_read(enc, buf, sizeof buf, &got), NUV_OK);
    out.insert(out.end(), buf, buf + got);
  } while (got > 0);
}

// The stream of `pcm` pushed in pieces of 1..most values (0: one push),
// read as it goes; `header` receives the final header of a WAV form.
Bytes Stream(const Options& o, uint32_t channels, const Values& pcm, std::mt19937* rng, size_t most,
             Bytes* header = nullptr, uint64_t* dataLength = nullptr) {
  const nuv_coder_options options = CoderOptions(o);
  nuv_encoder* enc = nullptr;
  EXPECT_EQ(nuv_encoder_create(&enc, o.format, 0, channels, 11025, &options), NUV_OK);
  if (!enc) return {};
  Bytes out;
  // Empty input makes no push at all, so that case goes straight from create to finish.
  for (size_t i = 0; i < pcm.size();) {
    // Pieces are counted in values, so in stereo a push may end between the two channels of a
    // frame; with a limit of 1 each push does so or completes one. The limit is used only with a
    // generator, which is why one push may pass 0.
    const size_t n = rng ? std::min(pcm.size() - i, 1 + (*rng)() % most) : pcm.size();
    EXPECT_EQ(nuv_encoder_push(enc, pcm.data() + i, n), NUV_OK);
    Drain(enc, out);
    i += n;
  }
  // The finish can release bytes held for a block that was not yet full, hence the second drain.
  EXPECT_EQ(nuv_encoder_finish(enc), NUV_OK);
  Drain(enc, out);
  // Asked for after the finish, when the sizes are known. The first call, with no buffer, only
  // gives the length to allocate. Raw formats refuse this call, so their callers pass no header
  // pointer.
  if (header) {
    size_t size = 0;
    EXPECT_EQ(nuv_encoder_header(enc, nullptr, 0, &size), NUV_OK);
    header->resize(size);
    EXPECT_EQ(nuv_encoder_header(enc, header->data(), size, &size), NUV_OK);
  }
  if (dataLength) {
    nuv_result r;
    nuv_result_init(&r);
    EXPECT_EQ(nuv_encoder_result(enc, &r), NUV_OK);
    // Input is counted in bytes over all channels: 3 stereo frames are 6 values and 12 bytes.
    EXPECT_EQ(r.bytes_read, pcm.size() * 2);
    *dataLength = r.bytes_written;
  }
  nuv_encoder_destroy(enc);
  return out;
}

// What either way of decoding gives, in one shape, so that status, reason and values can be
// compared field by field.
struct Decoded {
  int status = NUV_OK;
  int reason = NUV_REASON_NONE;
  Values values;
};

// `bytes` through a decoder in pieces of 1..most bytes (0: one push).
Decoded StreamDecode(int format, int arithmetic, uint32_t channels, const Bytes& bytes,
                     std::mt19937* rng, size_t most) {
  nuv_coder_options options;
  nuv_coder_options_init(&options);
  options.arithmetic = arithmetic;
  nuv_decoder* dec = nullptr;
  Decoded d;
  EXPECT_EQ(nuv_decoder_create(&dec, format, 0, channels, 0, &options), NUV_OK);
  if (!dec) return d;
  // Also run after a refused push, so the values decoded ahead of the fault are kept and can be
  // compared between cuts. The odd buffer size splits stereo frames between reads.
  auto take = [&] {
    int16_t buf[53];
    size_t got = 0;
    do {
      EXPECT_EQ(nuv_decoder_read(dec, buf, 53, &got), NUV_OK);
      d.values.insert(d.values.end(), buf, buf + got);
    } while (got > 0);
  };
  for (size_t i = 0; i < bytes.size() && d.status == NUV_OK;) {
    const size_t n = rng ? std::min(bytes.size() - i, 1 + (*rng)() % most) : bytes.size() - i;
    d.status = nuv_decoder_push(dec, bytes.data() + i, n);
    take();
    i += n;
  }
  // Finishing only while nothing has failed keeps the first refusal's status. Input that is merely
  // too short, such as three bytes of a tag, is refused here, since until the end more bytes could
  // still come.
  if (d.status == NUV_OK) d.status = nuv_decoder_finish(dec);
  take();
  nuv_result r;
  nuv_result_init(&r);
  // The result call repeats the status of the call that failed, and the reason is read from the
  // same struct.
  EXPECT_EQ(nuv_decoder_result(dec, &r), d.status);
  d.reason = r.reason;
  nuv_decoder_destroy(dec);
  return d;
}

// The one-call decoder, the yardstick for StreamDecode. No samples come back on a refusal that
// leaves the pointer null, and the values then stay empty.
Decoded WholeDecode(int format, int arithmetic, uint32_t channels, const Bytes& bytes) {
  nuv_format_options f;
  nuv_format_options_init(&f);
  f.format = format;
  f.arithmetic = arithmetic;
  int16_t* samples = nullptr;
  size_t frames = 0;
  nuv_result r;
  nuv_result_init(&r);
  Decoded d;
  d.status = nuv_format_decode(bytes.data(), bytes.size(), channels, &f, &samples, &frames, &r);
  d.reason = r.reason;
  // Frames hold one value per channel, so the copy needs the true count: a WAV's own header gives
  // it, as callers may pass 0, while raw data has only the caller's word.
  const uint32_t ch = r.kind == NUV_KIND_WAV ? r.channels : channels;
  if (samples) d.values.assign(samples, samples + frames * ch);
  nuv_free(samples);
  return d;
}

// The one-push stream is the middle term: the streams in pieces must equal it, and it must equal
// the file once sealed. Only then are the file and the unsealed stream decoded, whole and in
// pieces.
TEST(FormatCoders, PiecesAreOnePushAreTheFileAndDecodeAsTheFile) {
  const Options kCases[] = {
      {NUV_FORMAT_PCM_WAV},
      {NUV_FORMAT_ULAW_WAV},
      {NUV_FORMAT_ALAW_WAV},
      {NUV_FORMAT_ULAW},
      {NUV_FORMAT_ALAW},
      {NUV_FORMAT_IMA_WAV},
      {NUV_FORMAT_IMA_WAV, NUV_IMA_PRODUCT, NUV_ENCODER_GREEDY},
      {NUV_FORMAT_IMA_WAV, NUV_IMA_EITHER, NUV_ENCODER_SEARCH, 0, 300},  // delay: no effect
      {NUV_FORMAT_IMA_RAW},
      {NUV_FORMAT_IMA_RAW_LE, NUV_IMA_SHIFT_ADD},
      {NUV_FORMAT_IMA_RAW, NUV_IMA_SHIFT_ADD, NUV_ENCODER_GREEDY},
      {NUV_FORMAT_MS_WAV},
      {NUV_FORMAT_MS_WAV, NUV_MS_TRUNCATE, NUV_ENCODER_GREEDY, 0, 64},
      {NUV_FORMAT_MS_WAV, NUV_IMA_EITHER, NUV_ENCODER_SEARCH, 0},
  };
  // A fixed seed makes the cuts repeatable from run to run; the generator runs on through the
  // cases, so each gets different cuts.
  std::mt19937 rng(11);
  for (const Options& o : kCases) {
    for (uint32_t channels : {1u, 2u}) {
      // Odd block sizes make an odd data chunk, which a file pads.
      Options c = o;
      // A mono MS ADPCM block of 77 bytes has 7 of header and 70 of codes, so it holds 2 + 140 =
      // 142 frames. 4099 frames take 29 blocks, 2233 bytes, an odd length. The stereo size of 142
      // is even and needs no pad.
      if (o.format == NUV_FORMAT_MS_WAV && o.encoder == NUV_ENCODER_SEARCH &&
          o.arithmetic == NUV_IMA_DEFAULT)
        c.blockAlign = channels == 1 ? 77 : 142;
      for (size_t frames : {0u, 1u, 3u, 255u, 4099u}) {
        SCOPED_TRACE(testing::Message()
                     << "format " << c.format << " arithmetic " << c.arithmetic << " encoder "
                     << c.encoder << " ch " << channels << " frames " << frames);
        const Values pcm = Tones(frames * channels, uint32_t(frames + channels));
        const nuv_format_options fo = FormatOptions(c);
        void* out = nullptr;
        size_t size = 0;
        ASSERT_EQ(nuv_format_encode(pcm.data(), frames, channels, 11025, &fo, &out, &size, nullptr),
                  NUV_OK);
        const Bytes file(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
        nuv_free(out);

        Bytes header;
        uint64_t dataLength = 0;
        // For raw formats the header stays empty, so the length check below then compares the data
        // length with the whole stream.
        const Bytes one =
            Stream(c, channels, pcm, nullptr, 0, IsWav(c.format) ? &header : nullptr, &dataLength);
        for (size_t most : {1u, 7u, 1000u}) {
          EXPECT_EQ(Stream(c, channels, pcm, &rng, most), one) << "pieces of up to " << most;
        }
        Bytes sealed = one;
        if (IsWav(c.format)) {
          // An assertion that stops the test, because the copy below would otherwise write past
          // the end of the stream.
          ASSERT_LE(header.size(), one.size());
          // The stream header states no sizes; the final one as long.
          EXPECT_EQ(std::memcmp(one.data() + 4, "\xFF\xFF\xFF\xFF", 4), 0);
          EXPECT_EQ(std::memcmp(one.data() + header.size() - 4, "\xFF\xFF\xFF\xFF", 4), 0);
          std::copy(header.begin(), header.end(), sealed.begin());
          // RIFF pads an odd chunk to an even length without counting the pad in its size. The
          // stream leaves that byte out, so 2233 bytes of data become 2234 in the file.
          if (dataLength & 1) sealed.push_back(0);
        }
        EXPECT_EQ(dataLength, one.size() - header.size());
        EXPECT_EQ(sealed, file);

        // IMA data is read with the default arithmetic whichever one encoded it; the other formats
        // are read with the case's own, so MS ADPCM coded with the truncating division is decoded
        // with it too.
        const int readAs = c.format == NUV_FORMAT_IMA_WAV || c.format == NUV_FORMAT_IMA_RAW ||
                                   c.format == NUV_FORMAT_IMA_RAW_LE
                               ? NUV_IMA_DEFAULT
                               : c.arithmetic;
        const Decoded whole = WholeDecode(c.format, readAs, channels, file);
        // Without this stop, two failed decodes would compare as equal empty values.
        ASSERT_EQ(whole.status, NUV_OK);
        for (size_t most : {0u, 1u, 13u, 4096u}) {
          // A WAV is given 0 channels, to be taken from its header; raw data must be told.
          const Decoded cut = StreamDecode(c.format, readAs, IsWav(c.format) ? 0 : channels, file,
                                           most ? &rng : nullptr, most);
          EXPECT_EQ(cut.status, NUV_OK);
          EXPECT_EQ(cut.values, whole.values) << "pieces of up to " << most;
        }
        if (IsWav(c.format)) {
          // What a pipe carries: read whole and in pieces alike, the frames
          // coded first, then (blocks) the last block's padding, which no
          // frame count trims.
          const Decoded piped = WholeDecode(NUV_FORMAT_AUTO, readAs, 0, one);
          ASSERT_EQ(piped.status, NUV_OK);
          EXPECT_EQ(StreamDecode(NUV_FORMAT_AUTO, readAs, channels, one, &rng, 29).values,
                    piped.values);
          // Must hold before the comparison below, which walks as many piped values as the file
          // has.
          ASSERT_GE(piped.values.size(), whole.values.size());
          EXPECT_TRUE(std::equal(whole.values.begin(), whole.values.end(), piped.values.begin()));
          if (c.format != NUV_FORMAT_IMA_WAV && c.format != NUV_FORMAT_MS_WAV) {
            EXPECT_EQ(piped.values.size(), whole.values.size());
          }
        }
      }
    }
  }
}

TEST(FormatCoders, ADelayedRawImaSearchIsCutFreeAndAsClose) {
  std::mt19937 rng(5);
  for (uint32_t channels : {1u, 2u}) {
    // Mono gets 18002 values; stereo gets 36005, which is 18002 frames and one left value over.
    const Values pcm = Tones(2 * 9001 * channels + (channels - 1), 77);  // a partial frame too
    Options zero{NUV_FORMAT_IMA_RAW};
    Options delayed = zero;
    delayed.delay = 512;
    const Bytes a = Stream(zero, channels, pcm, nullptr, 0);
    const Bytes b = Stream(delayed, channels, pcm, nullptr, 0);
    // A delayed choice looks at values still to come, so it must wait for them across pushes and
    // not settle at the end of a piece.
    EXPECT_EQ(Stream(delayed, channels, pcm, &rng, 3000), b);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(a, b);  // the runs' ends are chosen with what follows them
    // The sum of squared differences from the input. Comparing only the shorter length allows for
    // a decode that does not end exactly where the input does.
    auto error = [&](const Bytes& bytes) {
      const Decoded d = WholeDecode(NUV_FORMAT_IMA_RAW, NUV_IMA_DEFAULT, channels, bytes);
      double e = 0;
      for (size_t i = 0; i < std::min(d.values.size(), pcm.size()); ++i)
        e += std::pow(double(d.values[i]) - pcm[i], 2);
      return e;
    };
    // The runs' ends move little: the gain is a few thousandths of a dB
    // on recordings (docs/formats.md), and not a loss of note here.
    EXPECT_LT(error(b), error(a) * 1.005);
  }
}

// A mono IMA WAV of a few blocks, for the refusals to spoil.
Bytes SmallImaWav(uint32_t channels) {
  // At 256 bytes per channel an IMA block holds 505 frames in mono and in stereo, so 3000 frames
  // take six blocks, the last one partly filled.
  const Values pcm = Tones(3000 * channels, 9);
  nuv_format_options fo;
  nuv_format_options_init(&fo);
  fo.block_align = 256 * channels;
  void* out = nullptr;
  size_t size = 0;
  EXPECT_EQ(nuv_format_encode(pcm.data(), 3000, channels, 8000, &fo, &out, &size, nullptr), NUV_OK);
  Bytes file(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
  nuv_free(out);
  return file;
}

TEST(FormatCoders, MalformedHeadersAreRefusedWithTheirReasonHoweverCut) {
  const Bytes good = SmallImaWav(1);
  // Header offsets of the IMA WAV: fmt at 12 (body at 20), fact at 40, data at 52.
  struct Case {
    const char* what;
    int format;
    uint32_t channels;
    Bytes bytes;
    int reason;
  };
  // Overwrites bytes of a copy without changing its length; the base stays intact for the next
  // case, and the patch must fit inside it.
  auto with = [&](size_t at, std::initializer_list<uint8_t> patch, const Bytes& base) {
    Bytes b = base;
    std::copy(patch.begin(), patch.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  auto cut = [&](size_t n) {
    return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
  };
  // Renaming the fmt chunk makes a data chunk the first one met.
  const Bytes dataFirst = with(12, {'d', 'a', 't', 'a'}, good);
  // A LIST chunk of 100001 bytes and its pad byte between RIFF and fmt.
  Bytes listed(good.size() + 8 + 100002, uint8_t{0x55});
  std::copy_n(good.begin(), 12, listed.begin());
  // The size is stored low byte first: 0x000186A1 is 100001.
  const uint8_t list[8] = {'L', 'I', 'S', 'T', 0xA1, 0x86, 0x01, 0};
  std::copy_n(list, 8, listed.begin() + 12);
  // The RIFF size still states the shorter file, so this case also needs a reader that does not
  // stop looking for data there.
  std::copy(good.begin() + 12, good.end(), listed.begin() + 20 + 100002);
  // Samples start at 60, after the data chunk's 8 header bytes. A block opens with a 16-bit
  // predictor and then the step index, hence the + 2; valid indices are 0 to 88, and 60 + 256 + 2
  // is the second block's. The patched block align is 0x0103 = 259, not a multiple of 4. The short
  // block keeps 9 bytes, enough for its 4-byte header to be read.
  const Case kCases[] = {
      {"three bytes", NUV_FORMAT_AUTO, 0, cut(3), NUV_REASON_SHORT_TAG},
      {"not RIFF", NUV_FORMAT_AUTO, 0, with(0, {'R', 'I', 'F', 'X'}, good), NUV_REASON_UNKNOWN_TAG},
      {"RIFF cut", NUV_FORMAT_AUTO, 0, cut(9), NUV_REASON_RIFF_TRUNCATED},
      {"not WAVE", NUV_FORMAT_AUTO, 0, with(8, {'W', 'A', 'V', 'X'}, good), NUV_REASON_NOT_WAVE},
      {"data before fmt", NUV_FORMAT_AUTO, 0, dataFirst, NUV_REASON_DATA_BEFORE_FMT},
      {"fmt of 10 bytes", NUV_FORMAT_AUTO, 0, with(16, {10, 0, 0, 0}, good),
       NUV_REASON_FMT_TRUNCATED},
      {"cut in fmt", NUV_FORMAT_AUTO, 0, cut(30), NUV_REASON_FMT_TRUNCATED},
      {"cut before data", NUV_FORMAT_AUTO, 0, cut(50), NUV_REASON_NO_DATA_CHUNK},
      {"no data chunk", NUV_FORMAT_AUTO, 0, with(52, {'d', 'a', 't', 'x'}, good),
       NUV_REASON_NO_DATA_CHUNK},
      {"unknown tag", NUV_FORMAT_AUTO, 0, with(20, {0x55, 0}, good), NUV_REASON_FMT_CODEC},
      {"a PCM reader", NUV_FORMAT_PCM_WAV, 0, good, NUV_REASON_FMT_CODEC},
      {"three channels", NUV_FORMAT_AUTO, 0, with(22, {3, 0}, good), NUV_REASON_FMT_CHANNELS},
      {"mono asked, stereo given", NUV_FORMAT_IMA_WAV, 1, SmallImaWav(2), NUV_REASON_FMT_CHANNELS},
      {"3 bits", NUV_FORMAT_AUTO, 0, with(34, {3, 0}, good), NUV_REASON_FMT_BITS},
      {"block align", NUV_FORMAT_AUTO, 0, with(32, {0x03, 0x01}, good), NUV_REASON_FMT_BLOCK_ALIGN},
      {"step index 89 in block 2", NUV_FORMAT_AUTO, 0, with(60 + 256 + 2, {89}, good),
       NUV_REASON_DATA_STEP_INDEX},
      {"step index 200 in a short last block", NUV_FORMAT_AUTO, 0, with(60 + 2, {200}, cut(60 + 9)),
       NUV_REASON_DATA_STEP_INDEX},
      {"a long chunk passed over", NUV_FORMAT_AUTO, 0, listed, NUV_REASON_NONE},
  };
  std::mt19937 rng(2);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Decoded whole = WholeDecode(c.format, NUV_IMA_DEFAULT, 0, c.bytes);
    // The one-call decode above is given 0 channels, so it cannot show a case that depends on
    // asking for a certain count.
    if (c.channels == 0) {
      EXPECT_EQ(whole.reason, c.reason);
    }
    Values first;
    // The 0 must stay first: its single push sets the values that the later cuts are compared
    // with.
    for (size_t most : {0u, 1u, 37u}) {
      const Decoded d =
          StreamDecode(c.format, NUV_IMA_DEFAULT, c.channels, c.bytes, most ? &rng : nullptr, most);
      EXPECT_EQ(d.status, c.reason ? NUV_ERROR_INVALID_FORMAT : NUV_OK);
      EXPECT_EQ(d.reason, c.reason);
      // Values are compared with the one-call decode for accepted input only, as a stream may hand
      // out values before it meets the fault.
      if (c.channels == 0 && c.reason == NUV_REASON_NONE) {
        EXPECT_EQ(d.values, whole.values);
      }
      // Before a refused block, the same values however cut.
      if (most == 0) first = d.values;
      EXPECT_EQ(d.values, first) << "pieces of up to " << most;
    }
  }
  // A refusal known from the first bytes comes at once, and stays.
  nuv_decoder* dec = nullptr;
  ASSERT_EQ(nuv_decoder_create(&dec, NUV_FORMAT_AUTO, 0, 0, 0, nullptr), NUV_OK);
  EXPECT_EQ(nuv_decoder_push(dec, "RIFX", 4), NUV_ERROR_INVALID_FORMAT);
  // A well-formed file pushed afterwards does not restart the decoder.
  EXPECT_EQ(nuv_decoder_push(dec, good.data(), good.size()), NUV_ERROR_INVALID_FORMAT);
  EXPECT_EQ(nuv_decoder_finish(dec), NUV_ERROR_INVALID_FORMAT);
  nuv_decoder_destroy(dec);
}

TEST(FormatCoders, HeadersAndResultsOfTheObjects) {
  nuv_encoder* enc = nullptr;
  size_t size = 0;
  ASSERT_EQ(nuv_encoder_create(&enc, NUV_FORMAT_IMA_RAW, 0, 1, 8000, nullptr), NUV_OK);
  // A raw format has no header, so even the length query is refused.
  EXPECT_EQ(nuv_encoder_header(enc, nullptr, 0, &size), NUV_ERROR_INVALID_ARGUMENT);
  nuv_encoder_destroy(enc);

  nuv_coder_options options;
  nuv_coder_options_init(&options);
  EXPECT_EQ(options.arithmetic, NUV_IMA_DEFAULT);
  options.block_align = 301;  // no IMA block is 301 bytes
  EXPECT_EQ(nuv_encoder_create(&enc, NUV_FORMAT_IMA_WAV, 0, 1, 8000, &options),
            NUV_ERROR_INVALID_ARGUMENT);
  // Back to the default size, so that only the arithmetic can cause the next refusal.
  options.block_align = 0;
  options.arithmetic = NUV_IMA_PRODUCT;  // names no MS ADPCM division
  EXPECT_EQ(nuv_encoder_create(&enc, NUV_FORMAT_MS_WAV, 0, 1, 8000, &options),
            NUV_ERROR_INVALID_ARGUMENT);

  // An options struct of 1.2's first size reads as the defaults past it.
  nuv_coder_options old;
  // Fills every field with a senseless value, so one that is read despite the stated size would
  // upset the create or the results below.
  std::memset(&old, 0x7F, sizeof old);
  old.size = 8;
  old.decision_delay = 0;
  ASSERT_EQ(nuv_encoder_create(&enc, NUV_FORMAT_MS_WAV, 0, 2, 8000, &old), NUV_OK);
  Bytes header(4096);
  ASSERT_EQ(nuv_encoder_header(enc, header.data(), header.size(), &size), NUV_OK);
  header.resize(size);
  size_t ready = 0;
  // With no buffer and no room, a read only reports how much is ready and takes nothing.
  EXPECT_EQ(nuv_encoder_read(enc, nullptr, 0, &ready), NUV_OK);
  EXPECT_EQ(ready, size);  // the stream header, before any value
  // Two stereo frames and a left value over: 10 bytes read, and still a whole block written.
  const int16_t values[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(nuv_encoder_push(enc, values, 5), NUV_OK);
  EXPECT_EQ(nuv_encoder_finish(enc), NUV_OK);
  nuv_result r;
  nuv_result_init(&r);
  EXPECT_EQ(nuv_encoder_result(enc, &r), NUV_OK);
  EXPECT_EQ(r.kind, NUV_KIND_WAV);
  EXPECT_EQ(r.format_tag, 2u);
  EXPECT_EQ(r.channels, 2u);
  EXPECT_EQ(r.bytes_read, 10u);
  EXPECT_EQ(r.bytes_written, 512u);  // one block of the default size at 8 kHz stereo
  Bytes final(size);
  ASSERT_EQ(nuv_encoder_header(enc, final.data(), final.size(), &size), NUV_OK);
  EXPECT_EQ(final.size(), header.size());
  // The length is equal, so the header can be written over in place, but the final one states real
  // sizes.
  EXPECT_NE(final, header);
  nuv_encoder_destroy(enc);
}

}  // namespace
