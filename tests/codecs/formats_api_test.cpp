// The standard formats through the C API (nuv_format_encode/decode) and
// the coded WAV header of core/formats: golden bytes of every format, the
// file a writer makes read back by the reader, malformed files refused with
// their reason, and counts near the limits refused before anything is read
// or allocated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "file_builders.h"
#include "nuv/formats/wav_coded.h"
#include "nuvaudio_api.h"

namespace nuv {
namespace {

using test::AppendLE16;
using test::AppendLE32;
using test::Bytes;
using test::Chunk;
using test::Fingerprint;
using test::Riff;

// Interleaved test input: sample f of channel c sits at f * channels + c. The generator is seeded
// with the frame count, so the same arguments give the same samples on each run, which the pinned
// fingerprints depend on. Changing the seed, the formula or the order in which noise is drawn
// changes the golden values.
std::vector<int16_t> Sweep(size_t frames, uint32_t channels) {
  std::vector<int16_t> x(frames * channels);
  std::mt19937 rng(frames);
  std::normal_distribution<double> noise(0.0, 300.0);
  for (size_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      const double t = static_cast<double>(f) / 8000.0;
      // The factor (1 + t) makes the tone climb: its momentary frequency is (250 + 200c)(1 + 2t)
      // Hz. At frame 1000, t is 0.125, so channel 0 has risen from 250 to about 312 Hz. Different
      // start frequencies per channel make swapped or mixed channels show up in the comparison.
      const double v =
          11000.0 * std::sin(2 * 3.141592653589793 * (250.0 + 200.0 * c) * t * (1 + t)) +
          noise(rng);
      // The clamp comes before the cast because the noise has no upper bound, and a value outside
      // 16 bits would not survive the narrowing.
      x[f * channels + c] = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
    }
  }
  return x;
}

// Fills the library's defaults first, then overrides the format. The golden bytes therefore depend
// on those defaults as well as on the codecs.
nuv_format_options Options(int format) {
  nuv_format_options o;
  nuv_format_options_init(&o);
  o.format = format;
  return o;
}

// Outcome of one encode call. The bytes are a copy held here, so the library's buffer is already
// released when a test looks at them; after a refusal they stay empty.
struct Encoded {
  int status;
  nuv_result result;
  Bytes bytes;
};

Encoded Encode(const int16_t* x, size_t frames, uint32_t channels, uint32_t rate,
               const nuv_format_options& o) {
  Encoded e;
  nuv_result_init(&e.result);
  // The pointer and size start as junk values so that the failure branch can tell whether the call
  // really reset them to null and 0. An initial null would let a call that leaves its outputs
  // untouched pass.
  void* out = reinterpret_cast<void*>(1);
  size_t size = 7;
  e.status = nuv_format_encode(x, frames, channels, rate, &o, &out, &size, &e.result);
  if (e.status == NUV_OK) {
    // Copy first, then release with nuv_free, the API's own counterpart to the buffer it handed
    // out.
    e.bytes.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
    nuv_free(out);
  } else {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(size, 0u);
  }
  return e;
}

// Outcome of one decode call. The values are interleaved, while the frame count is per channel, so
// the vector holds frames times channels entries.
struct Decoded {
  int status;
  nuv_result result;
  std::vector<int16_t> values;
  size_t frames;
};

// Decodes through the C API and checks the outputs' state after a refusal, so each test of a bad
// input also checks that no buffer and no frames come back. The channel count matters for raw
// streams, which carry none of their own.
Decoded Decode(const Bytes& in, const nuv_format_options& o, uint32_t channels = 1) {
  Decoded d;
  nuv_result_init(&d.result);
  int16_t* out = nullptr;
  // A nonzero start value, so that the zero expected after a refusal must have been written by the
  // call.
  d.frames = 99;
  d.status = nuv_format_decode(in.data(), in.size(), channels, &o, &out, &d.frames, &d.result);
  if (d.status == NUV_OK) {
    // A WAV states its own channel count, which overrides the caller's. With the default argument
    // of 1, a stereo WAV of 999 frames still yields 1998 values here.
    const uint32_t ch = d.result.kind == NUV_KIND_WAV ? d.result.channels : channels;
    d.values.assign(out, out + d.frames * ch);
    nuv_free(out);
  } else {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(d.frames, 0u);
  }
  return d;
}

// One pinned encoding: the input's shape, then the fingerprint and length of the whole output. The
// lengths can be worked out by hand: stereo PCM is 44 header bytes + 1001 * 4 = 4048. Mono IMA WAV
// needs three blocks for 1013 frames at 505 each, so 60 + 3 * 256 = 828. Mono u-law is 58 + 999
// and one pad byte, 1058.
struct Golden {
  int format;
  uint32_t channels;
  size_t frames;
  uint64_t print;
  size_t size;
};

// Whole files and streams of a sweep over noise, each format's default
// options (IMA WAV: 256-byte blocks per channel, the shift-add search). The
// block forms' last blocks are short, so their padding's greedy codes are
// pinned too.
constexpr Golden kGolden[] = {
    {NUV_FORMAT_PCM_WAV, 2, 1001, 0x88c6526b9e4db42dull, 4048},
    {NUV_FORMAT_IMA_WAV, 1, 1013, 0xdaf60b190c471635ull, 828},
    {NUV_FORMAT_IMA_WAV, 2, 3001, 0xfed20d63cf6ec624ull, 3132},
    {NUV_FORMAT_ULAW_WAV, 1, 999, 0x66acb92516262afdull, 1058},
    {NUV_FORMAT_ALAW_WAV, 2, 999, 0x4be2eee68d71ab0dull, 2056},
    {NUV_FORMAT_IMA_RAW, 1, 1001, 0x1d83592460e8c8adull, 501},
    {NUV_FORMAT_IMA_RAW_LE, 2, 1001, 0x7ca285b3ebc82a59ull, 1001},
    {NUV_FORMAT_ULAW, 1, 1000, 0x6d3a3ac1c7e370d7ull, 1000},
    {NUV_FORMAT_ALAW, 2, 1000, 0x54a836cd4d69fd2cull, 2000},
    {NUV_FORMAT_MS_WAV, 1, 1013, 0x364c3749776004e5ull, 858},
    {NUV_FORMAT_MS_WAV, 2, 999, 0xfeb130be40b43729ull, 1114},
};

// Encodes each golden input, compares the bytes with the pinned ones, then decodes them again. The
// round trip checks that a changed fingerprint is at least still a readable file of the right
// length and quality.
TEST(FormatsApi, EveryFormatsBytesArePinnedAndReadBack) {
  for (const Golden& g : kGolden) {
    SCOPED_TRACE("format " + std::to_string(g.format) + " ch " + std::to_string(g.channels));
    const auto x = Sweep(g.frames, g.channels);
    const nuv_format_options o = Options(g.format);
    const Encoded e = Encode(x.data(), g.frames, g.channels, 8000, o);
    ASSERT_EQ(e.status, NUV_OK);
    EXPECT_EQ(Fingerprint(e.bytes), g.print);
    EXPECT_EQ(e.bytes.size(), g.size);
    EXPECT_EQ(e.result.bytes_read, x.size() * 2);
    const Decoded d = Decode(e.bytes, o, g.channels);
    ASSERT_EQ(d.status, NUV_OK);
    // This relies on the order of the format constants: those numbered from NUV_FORMAT_IMA_RAW up
    // skip the header checks and the second read through NUV_FORMAT_AUTO.
    const bool raw = g.format >= NUV_FORMAT_IMA_RAW;
    // Raw IMA decodes every nibble: an odd count gets one more value.
    const size_t frames = (g.format == NUV_FORMAT_IMA_RAW || g.format == NUV_FORMAT_IMA_RAW_LE)
                              ? (g.frames * g.channels + 1) / 2 * 2 / g.channels
                              : g.frames;
    // Two nibbles share a byte, so 1001 mono values take 501 bytes and read back as 1002. In
    // stereo, 1001 frames are 2002 values, already even, and the count stays 1001.
    EXPECT_EQ(d.frames, frames);
    if (g.format == NUV_FORMAT_PCM_WAV) {
      EXPECT_EQ(d.values, x);
    }
    if (!raw) {
      EXPECT_EQ(d.result.kind, NUV_KIND_WAV);
      EXPECT_EQ(d.result.channels, g.channels);
      EXPECT_EQ(d.result.sample_rate, 8000u);
      // The same file through the automatic reader.
      const Decoded a = Decode(e.bytes, Options(NUV_FORMAT_AUTO));
      EXPECT_EQ(a.values, d.values);
    }
    // Signal energy over error energy, in decibels. The loop runs over the input's length, so the
    // extra value from an odd raw IMA count is left out. PCM was compared exactly above and is
    // exempt; the others must exceed 15 dB, a signal energy about 32 times that of the error.
    double s = 0, err = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      s += static_cast<double>(x[i]) * x[i];
      err += (static_cast<double>(x[i]) - d.values[i]) * (static_cast<double>(x[i]) - d.values[i]);
    }
    if (g.format != NUV_FORMAT_PCM_WAV) {
      EXPECT_GT(10 * std::log10(s / err), 15.0);
    }
  }
}

// Builds headers with WavCodedHeader and reads them back with ReadWavCoded, so writer and reader
// must agree on each field. A few fields are also read at fixed offsets, since two matching
// mistakes would pass a plain round trip.
TEST(FormatsApi, TheCodedWavHeaderIsWhatTheReaderFinds) {
  struct Case {
    WavCodedFormat format;
    uint32_t fmtBytes;
    uint32_t byteRate;
  };
  // For IMA the byte rate is sampleRate * blockAlign / samplesPerBlock, rounded down: 8000 * 256 /
  // 505 = 4055 and 44100 * 2048 / 2041 = 44251. The samples per block follow from the size: a mono
  // block of 256 has 4 header bytes and 252 bytes of two codes each, plus the sample in the
  // header, 505.
  const Case cases[] = {
      {{kWavTagPcm, 2, 44100, 4, 16, 0}, 16, 176400},
      {{kWavTagUlaw, 1, 8000, 1, 8, 0}, 18, 8000},
      {{kWavTagAlaw, 2, 8000, 2, 8, 0}, 18, 16000},
      {{kWavTagImaAdpcm, 1, 8000, 256, 4, 505}, 20, 4055},
      {{kWavTagImaAdpcm, 2, 44100, 2048, 4, 2041}, 20, 44251},
  };
  for (const Case& c : cases) {
    const uint32_t dataBytes = 2 * c.format.blockAlign + 1;  // odd: a pad byte follows
    Bytes file = WavCodedHeader(c.format, dataBytes, 1234);
    const size_t header = file.size();
    // 12 bytes of RIFF and WAVE, 8 of fmt chunk header, the fmt body, 12 for a fact chunk in each
    // form but PCM, and 8 of data chunk header: 44 for PCM and 60 for IMA.
    EXPECT_EQ(header, 12 + 8 + c.fmtBytes + (c.format.formatTag == kWavTagPcm ? 0 : 12) + 8);
    file.resize(header + dataBytes + 1, 0);
    uint32_t riff = 0, rate = 0;
    // Offset 4 is the RIFF size, which counts everything after its own field, pad byte included.
    // Offset 28 is the byte rate: 12 + 8 to reach the fmt body, then 8 more past tag, channels and
    // sample rate.
    std::memcpy(&riff, &file[4], 4);
    std::memcpy(&rate, &file[28], 4);
    EXPECT_EQ(riff, file.size() - 8);
    EXPECT_EQ(rate, c.byteRate);
    WavCodedFile read;
    ASSERT_EQ(ReadWavCoded(file.data(), file.size(), read), FormatError::kNone);
    EXPECT_EQ(read.format.formatTag, c.format.formatTag);
    EXPECT_EQ(read.format.channels, c.format.channels);
    EXPECT_EQ(read.format.sampleRate, c.format.sampleRate);
    EXPECT_EQ(read.format.blockAlign, c.format.blockAlign);
    EXPECT_EQ(read.format.bitsPerSample, c.format.bitsPerSample);
    EXPECT_EQ(read.format.samplesPerBlock, c.format.samplesPerBlock);
    EXPECT_EQ(read.hasFact, c.format.formatTag != kWavTagPcm);
    if (read.hasFact) {
      EXPECT_EQ(read.factFrames, 1234u);
    }
    EXPECT_EQ(read.dataOffset, header);
    EXPECT_EQ(read.dataBytes, dataBytes);
    // Cut short, the data chunk holds what is there.
    ASSERT_EQ(ReadWavCoded(file.data(), header + 2, read), FormatError::kNone);
    EXPECT_EQ(read.dataBytes, 2u);
    EXPECT_EQ(read.dataDeclared, dataBytes);
  }
}

// An IMA ADPCM WAV's fmt chunk, from its fields.
Bytes ImaFmt(uint16_t tag, uint16_t channels, uint16_t align, uint16_t bits, int spb) {
  // The sample and byte rates are fixed at the values for mono 256-byte blocks, whatever the other
  // arguments, so a test varies just the fields it passes.
  Bytes f;
  AppendLE16(f, tag);
  AppendLE16(f, channels);
  AppendLE32(f, 8000);
  AppendLE32(f, 4055);
  AppendLE16(f, align);
  AppendLE16(f, bits);
  // A negative count leaves the extension out and gives a plain 16-byte fmt. Otherwise the
  // extension's size, 2, and the samples per block follow, 20 bytes in all.
  if (spb >= 0) {
    AppendLE16(f, 2);
    AppendLE16(f, static_cast<uint16_t>(spb));
  }
  return f;
}

// There is no fact chunk, so the frame count of such a file has to come from its data.
Bytes ImaFile(const Bytes& fmt, const Bytes& data) {
  Bytes chunks = Chunk("fmt ", fmt);
  const Bytes d = Chunk("data", data);
  chunks.insert(chunks.end(), d.begin(), d.end());
  return Riff(chunks);
}

// One IMA block: each channel has a 4-byte header with the first sample (0x0010, low byte first),
// the step index and a zero byte, and the rest is filled with code bytes 0x31. The align must be
// at least 4 * channels, or the headers would be written past the end.
Bytes Block(uint32_t channels, uint8_t index, uint32_t align) {
  Bytes b(align, 0x31);
  for (uint32_t c = 0; c < channels; ++c) {
    b[4 * c] = 0x10;
    b[4 * c + 1] = 0;
    b[4 * c + 2] = index;
    b[4 * c + 3] = 0;
  }
  return b;
}

TEST(FormatsApi, MalformedFilesAreRefusedWithTheirReason) {
  const Bytes block = Block(1, 10, 256);
  const Bytes whole = ImaFile(ImaFmt(0x11, 1, 256, 4, 505), block);
  Bytes twoBlocks = block;
  // Step indices run from 0 to 88, so 89 is the first invalid one. It sits in the second block,
  // which means a check of the first header alone would miss it.
  const Bytes bad = Block(1, 89, 256);
  twoBlocks.insert(twoBlocks.end(), bad.begin(), bad.end());
  Bytes pcm16;
  AppendLE16(pcm16, 1);
  AppendLE16(pcm16, 1);
  AppendLE32(pcm16, 8000);
  AppendLE32(pcm16, 16000);
  AppendLE16(pcm16, 2);
  // The other fields describe proper 16-bit mono, leaving the sample width as the point to refuse.
  AppendLE16(pcm16, 8);  // 8-bit PCM: not a form of ours
  struct Case {
    const char* name;
    Bytes file;
    int format;
    int reason;
  };
  // Most fmt cases start from the valid mono description (align 256, 4 bits, 505 samples) and
  // break it in one respect. An align of 8 for two channels is all headers and no codes; 504
  // contradicts the 505 that 256 bytes hold. The cut file ends after 30 bytes, 10 into the 20-byte
  // fmt body.
  const Case cases[] = {
      {"align 0", ImaFile(ImaFmt(0x11, 1, 0, 4, 505), block), NUV_FORMAT_AUTO,
       NUV_REASON_FMT_BLOCK_ALIGN},
      {"align 255", ImaFile(ImaFmt(0x11, 1, 255, 4, 505), block), NUV_FORMAT_AUTO,
       NUV_REASON_FMT_BLOCK_ALIGN},
      {"align of headers only", ImaFile(ImaFmt(0x11, 2, 8, 4, -1), block), NUV_FORMAT_AUTO,
       NUV_REASON_FMT_BLOCK_ALIGN},
      {"samples per block not the align's", ImaFile(ImaFmt(0x11, 1, 256, 4, 504), block),
       NUV_FORMAT_IMA_WAV, NUV_REASON_FMT_BLOCK_ALIGN},
      {"3 channels", ImaFile(ImaFmt(0x11, 3, 768, 4, 505), block), NUV_FORMAT_AUTO,
       NUV_REASON_FMT_CHANNELS},
      {"0 channels", ImaFile(ImaFmt(0x11, 0, 256, 4, 505), block), NUV_FORMAT_AUTO,
       NUV_REASON_FMT_CHANNELS},
      {"3-bit IMA", ImaFile(ImaFmt(0x11, 1, 256, 3, 505), block), NUV_FORMAT_AUTO,
       NUV_REASON_FMT_BITS},
      {"codec unknown", ImaFile(ImaFmt(0x55, 1, 256, 4, 505), block), NUV_FORMAT_AUTO,
       NUV_REASON_FMT_CODEC},
      {"extensible", ImaFile(ImaFmt(0xFFFE, 1, 256, 4, 505), block), NUV_FORMAT_AUTO,
       NUV_REASON_FMT_CODEC},
      {"IMA asked as u-law", ImaFile(ImaFmt(0x11, 1, 256, 4, 505), block), NUV_FORMAT_ULAW_WAV,
       NUV_REASON_FMT_CODEC},
      {"8-bit PCM", ImaFile(pcm16, block), NUV_FORMAT_AUTO, NUV_REASON_FMT_BITS},
      {"step index 89", ImaFile(ImaFmt(0x11, 1, 256, 4, 505), twoBlocks), NUV_FORMAT_AUTO,
       NUV_REASON_DATA_STEP_INDEX},
      {"fmt cut", Bytes(whole.begin(), whole.begin() + 30), NUV_FORMAT_AUTO,
       NUV_REASON_FMT_TRUNCATED},
      {"no data", Riff(Chunk("fmt ", ImaFmt(0x11, 1, 256, 4, 505))), NUV_FORMAT_AUTO,
       NUV_REASON_NO_DATA_CHUNK},
      {"data first", Riff(Chunk("data", block)), NUV_FORMAT_AUTO, NUV_REASON_DATA_BEFORE_FMT},
      {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, NUV_FORMAT_AUTO,
       NUV_REASON_UNKNOWN_TAG},
      {"short", Bytes{'R', 'I'}, NUV_FORMAT_AUTO, NUV_REASON_SHORT_TAG},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(c.file, Options(c.format));
    EXPECT_EQ(d.status, NUV_ERROR_INVALID_FORMAT) << c.name;
    EXPECT_EQ(d.result.reason, c.reason) << c.name << ": " << nuv_reason_code(d.result.reason);
  }
  // A truncated last block gives its whole groups; a data chunk declared
  // longer than the file decodes what is there.
  Bytes cut = ImaFile(ImaFmt(0x11, 1, 256, 4, 505), twoBlocks);
  // Keeps 43 bytes of the second block: its 4-byte header, nine whole 4-byte groups and 3 stray
  // bytes. The chunk sizes in the file are left as they were, so the data chunk now claims more
  // than is there.
  cut.resize(cut.size() - 256 + 4 * 10 + 3);
  cut[cut.size() - 4 * 10 - 3 + 2] = 20;  // the second header's index, valid now
  const Decoded d = Decode(cut, Options(NUV_FORMAT_AUTO));
  ASSERT_EQ(d.status, NUV_OK);
  // The first block gives 505 frames. The second gives the header's sample and 8 for each of nine
  // groups, 73, and the 3 stray bytes give nothing: 578 in all.
  EXPECT_EQ(d.frames, 505u + 1 + 9 * 8);
  // The length reported is the declared one, two blocks of 256, and not the 299 bytes still
  // present.
  EXPECT_EQ(d.result.data_length, 512u);
}

TEST(FormatsApi, CountsPastTheLimitsAreRefusedBeforeAnythingIsRead) {
  // Far smaller than most counts below, so an encoder that touched the samples before checking the
  // count would run off this array.
  const int16_t few[4] = {1, 2, 3, 4};
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  const uint64_t past32 = uint64_t{1} << 32;
  struct Case {
    int format;
    size_t frames;
    uint32_t channels;
    uint32_t rate;
    int detail;
  };
  // The counts sit on or past a limit. With a 64-bit size_t, kMax / 4 + 1 mono samples are 2^62,
  // or 2^63 bytes, one more than the largest object. Stereo PCM of 2^30 frames is 2^32 data bytes,
  // one too many for a 32-bit field, though the frame count itself fits. At rate 0x40000000,
  // stereo PCM needs 2^30 * 4 = 2^32 bytes per second.
  const Case cases[] = {
      // No buffer of that many samples can exist.
      {NUV_FORMAT_ULAW, kMax, 1, 8000, NUV_DETAIL_NONE},
      {NUV_FORMAT_IMA_RAW, kMax / 2, 1, 8000, NUV_DETAIL_NONE},
      {NUV_FORMAT_IMA_RAW, kMax / 4 + 1, 1, 8000, NUV_DETAIL_NONE},
      {NUV_FORMAT_ALAW, kMax / 4, 2, 8000, NUV_DETAIL_NONE},
      {NUV_FORMAT_IMA_RAW_LE, kMax / 8 + 1, 2, 8000, NUV_DETAIL_NONE},
      {NUV_FORMAT_PCM_WAV, kMax / 4, 2, 8000, NUV_DETAIL_NONE},
      // A WAV's frame count and sizes live in 32-bit fields.
      {NUV_FORMAT_PCM_WAV, static_cast<size_t>(past32), 1, 8000, NUV_DETAIL_TOO_LONG},
      {NUV_FORMAT_ULAW_WAV, static_cast<size_t>(past32), 1, 8000, NUV_DETAIL_TOO_LONG},
      {NUV_FORMAT_IMA_WAV, static_cast<size_t>(past32), 2, 8000, NUV_DETAIL_TOO_LONG},
      // PCM data past 4 GiB before the frame count is.
      {NUV_FORMAT_PCM_WAV, static_cast<size_t>(past32 / 4), 2, 8000, NUV_DETAIL_TOO_LONG},
      {NUV_FORMAT_ALAW_WAV, static_cast<size_t>(past32 / 2), 2, 8000, NUV_DETAIL_TOO_LONG},
      // A byte rate past its 32-bit field.
      {NUV_FORMAT_PCM_WAV, 2, 2, 0x40000000, NUV_DETAIL_TOO_LONG},
      {NUV_FORMAT_ALAW_WAV, 2, 2, 0xFFFFFFFF, NUV_DETAIL_TOO_LONG},
      {NUV_FORMAT_IMA_WAV, 2, 2, 0xFFFFFFFF, NUV_DETAIL_TOO_LONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " frames " + std::to_string(c.frames) +
                 " rate " + std::to_string(c.rate));
    const Encoded e = Encode(few, c.frames, c.channels, c.rate, Options(c.format));
    EXPECT_EQ(e.status, NUV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(e.result.detail, c.detail);
  }
  // The largest byte rate that fits is written as it is.
  const Encoded fits = Encode(few, 2, 1, 0x7FFFFFFF, Options(NUV_FORMAT_PCM_WAV));
  ASSERT_EQ(fits.status, NUV_OK);
  uint32_t rate = 0;
  std::memcpy(&rate, &fits.bytes[28], 4);
  EXPECT_EQ(rate, 0xFFFFFFFEu);

  // A raw input too large for its decoded values.
  nuv_result r;
  nuv_result_init(&r);
  int16_t* out = nullptr;
  size_t frames = 0;
  const uint8_t bytes[4] = {};
  // The largest size an object can have, taken as the maximum of ptrdiff_t. An input length above
  // it cannot be real and is an invalid argument.
  constexpr auto kMaxObject = static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max());
  struct Raw {
    int format;
    size_t size;
    int status;
  };
  // The last three lengths could exist as inputs, but their output could not, hence the
  // out-of-memory detail. A u-law or A-law byte becomes one 2-byte value and a raw IMA byte
  // becomes two, so kMaxObject / 2 + 1 and kMaxObject / 4 + 1 are the first lengths whose output
  // passes the limit.
  for (const Raw c : {Raw{NUV_FORMAT_IMA_RAW, kMax, NUV_ERROR_INVALID_ARGUMENT},
                      Raw{NUV_FORMAT_ULAW, kMaxObject + 1, NUV_ERROR_INVALID_ARGUMENT},
                      Raw{NUV_FORMAT_ULAW, kMaxObject, NUV_ERROR_FILE_ACCESS},
                      Raw{NUV_FORMAT_IMA_RAW_LE, kMaxObject / 4 + 1, NUV_ERROR_FILE_ACCESS},
                      Raw{NUV_FORMAT_ALAW, kMaxObject / 2 + 1, NUV_ERROR_FILE_ACCESS}}) {
    const nuv_format_options o = Options(c.format);
    EXPECT_EQ(nuv_format_decode(bytes, c.size, 2, &o, &out, &frames, &r), c.status) << c.size;
    EXPECT_EQ(r.detail, c.status == NUV_ERROR_FILE_ACCESS ? NUV_DETAIL_NO_MEMORY : NUV_DETAIL_NONE);
    EXPECT_EQ(out, nullptr);
  }
  // Block sizes that fit no block, and arguments out of range.
  nuv_format_options o = Options(NUV_FORMAT_IMA_WAV);
  // 32768 bytes hold 65529 mono samples, the most the fmt's 16-bit field
  // counts; 32772 hold 65537.
  for (const uint32_t align : {6u, 255u, 32772u, 0xFFFCu, 0x10000u, 0xFFFFFFFFu}) {
    // 6 and 255 are not multiples of 4, so no whole number of code groups fits. 0xFFFC is a
    // multiple but holds far too many samples, and 0x10000 does not even fit the 16-bit align
    // field.
    o.block_align = align;
    EXPECT_EQ(Encode(few, 4, 1, 8000, o).status, NUV_ERROR_INVALID_ARGUMENT) << align;
  }
  o.block_align = 32768;
  EXPECT_EQ(Encode(few, 4, 1, 8000, o).status, NUV_OK);
  o = Options(NUV_FORMAT_MS_WAV);
  for (const uint32_t align : {7u, 32774u, 0xFFFFu}) {
    // A mono MS block has a 7-byte header holding two samples, then two codes per byte. 7 leaves
    // no room for codes, and 32774 gives 2 + 32767 * 2 = 65536 samples, one past the 16-bit field.
    o.block_align = align;
    EXPECT_EQ(Encode(few, 4, 1, 8000, o).status, NUV_ERROR_INVALID_ARGUMENT) << align;
  }
  o.block_align = 32773;  // 65534 samples
  EXPECT_EQ(Encode(few, 4, 1, 8000, o).status, NUV_OK);
  o = Options(NUV_FORMAT_IMA_WAV);
  // With the block size zeroed, the request rests on samples_per_block. A mono IMA block holds one
  // header sample plus groups of 8, so counts such as 505 = 1 + 63 * 8 work, while 32, 64 and 512
  // leave 31, 63 and 511.
  o.block_align = 0;
  for (const uint32_t spb : {32u, 64u, 512u, 0xFFFFFFFFu}) {
    o.samples_per_block = spb;
    EXPECT_EQ(Encode(few, 4, 1, 8000, o).status, NUV_ERROR_INVALID_ARGUMENT) << spb;
  }
  // Three channels at two frames would need six samples from an array of four, so the refusal has
  // to precede reading. The next lines cover NUV_FORMAT_AUTO, which an encoder cannot act on, an
  // unknown format number, and a null input with a nonzero count.
  EXPECT_EQ(Encode(few, 2, 3, 8000, Options(NUV_FORMAT_ULAW)).status, NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(Encode(few, 2, 1, 8000, Options(NUV_FORMAT_AUTO)).status, NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(Encode(few, 2, 1, 8000, Options(99)).status, NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(Encode(nullptr, 2, 1, 8000, Options(NUV_FORMAT_ULAW)).status,
            NUV_ERROR_INVALID_ARGUMENT);
  // No frames: an empty stream, or a WAV of no data.
  const Encoded empty = Encode(nullptr, 0, 1, 8000, Options(NUV_FORMAT_IMA_WAV));
  ASSERT_EQ(empty.status, NUV_OK);
  EXPECT_EQ(Decode(empty.bytes, Options(NUV_FORMAT_AUTO)).frames, 0u);
  // A raw stream has no header, so no frames means no bytes at all.
  EXPECT_EQ(Encode(nullptr, 0, 2, 8000, Options(NUV_FORMAT_IMA_RAW)).bytes.size(), 0u);
}

}  // namespace
}  // namespace nuv
