// The preparation layer over files libsndfile writes at test time: every
// input kind read to the asked rate, channels and length; trimming, level,
// clipping, dither and the width choice, checked on what our own decoder
// gives back.

#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "nuv/prep/codec.h"
#include "nuv/prep/prepare.h"
#include "nuv/prep/read.h"
#include "nuv/prep/resample.h"
#include "nuv/prep/steps.h"
#include "nuv/prep/width.h"
#include "nuv/prompts/header_facts.h"
#include "nuvaudio_api.h"
#include "test_support.h"

namespace nuv::prep {
namespace {

// Speech-like material: a few syllables of a tone sweeping under a slow
// envelope, with noise, so the codec and the loudness meter both have work.
Audio Syllables(std::uint32_t rate, std::uint32_t channels, double seconds, double amplitude,
                std::uint64_t seed = 1) {
  // Builds interleaved samples by frame, so sample c of frame f sits at f * channels + c.
  // Everything derives from the arguments, which makes the same call return the same audio in
  // every run.
  Audio audio;
  audio.rate = rate;
  audio.channels = channels;
  const auto frames = static_cast<std::size_t>(seconds * rate);
  audio.samples.resize(frames * channels);
  // Each seed starts its own noise sequence, so files built with different seeds differ in more
  // than level.
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    const double envelope = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * 2.5 * t);
    const double pitch = 180 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t);
    // A linear congruential step that relies on unsigned 64-bit arithmetic wrapping. It runs once
    // per frame, outside the channel loop, so all channels of a frame share one noise value.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits fit a double exactly. Scaled by 2^-53 they fall in [0, 1), and the
    // subtraction centres them on zero.
    const double noise = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
    for (std::uint32_t c = 0; c < channels; ++c) {
      // The offset of 0.3 radians per channel keeps the channels from being copies of each other,
      // so a mix-up between them can show.
      const double phase = 2 * std::numbers::pi * pitch * t + c * 0.3;
      const double v = std::sin(phase) + 0.4 * std::sin(3 * phase) + 0.1 * noise;
      // The sum of the three parts is at most 1 + 0.4 + 0.05 = 1.45. Dividing by 1.5 therefore
      // keeps every sample below `amplitude`, and tests that count clipped samples can rely on
      // that.
      audio.samples[f * channels + c] = static_cast<float>(amplitude * envelope * v / 1.5);
    }
  }
  return audio;
}

// Writes `audio` with libsndfile; false when this libsndfile cannot write
// the format.
bool WriteAudio(const std::string& path, const Audio& audio, int format) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(audio.rate);
  info.channels = static_cast<int>(audio.channels);
  info.format = format;
  // The check needs rate, channels and format together, so all three are set first. An unsupported
  // combination stops here, before a file is created.
  if (!sf_format_check(&info)) return false;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  const sf_count_t frames = static_cast<sf_count_t>(audio.frames());
  // Counts frames, not single samples, and a short write is a failure. The result is kept until
  // after sf_close, so the handle is released either way.
  const bool ok = sf_writef_float(file, audio.samples.data(), frames) == frames;
  sf_close(file);
  return ok;
}

// Integrated loudness of interleaved 16-bit samples. The meter takes a frame count, hence the
// division by `channels`, and its state must be destroyed here because nothing else holds it.
double Lufs(const std::vector<std::int16_t>& samples, std::uint32_t channels, std::uint32_t rate) {
  ebur128_state* state = ebur128_init(channels, rate, EBUR128_MODE_I);
  ebur128_add_frames_short(state, samples.data(), samples.size() / channels);
  double lufs = 0;
  ebur128_loudness_global(state, &lufs);
  ebur128_destroy(&state);
  return lufs;
}

// All tests share one Codec, while each gets its own temporary folder. The Codec lives from before
// the first test until after the last, so codec() may be dereferenced only inside that span.
class PrepTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { codec_ = new Codec(test::BuildCodecDir()); }
  static void TearDownTestSuite() { delete codec_; }
  static const Codec& codec() { return *codec_; }

  // A file prepared on its own.
  Prepared PrepareOne(const Audio& input, const Options& options) {
    // The gain is planned from the shaped audio's measurements, so PlanFileGain must run before
    // Finish takes that audio over by move.
    Shaped shaped = Shape(input, options);
    const GainPlan plan = PlanFileGain(shaped, options);
    return Finish(std::move(shaped), plan, options, codec());
  }
  // Decodes the container of the chosen trial instead of returning prepared.samples, so what a
  // test measures includes the loss of the codec. A failed decode becomes an empty vector.
  std::vector<std::int16_t> Decoded(const Prepared& prepared) {
    EXPECT_TRUE(prepared.width.trial);
    return codec().Decode(prepared.width.trial->container).value_or(std::vector<std::int16_t>{});
  }

  test::TempDir dir_;
  static inline Codec* codec_ = nullptr;
};

TEST_F(PrepTest, CodecLoadsOrSaysItCannot) {
  // Each object is asked to encode before loaded() is read, so the test holds whether the
  // libraries are opened on construction or on first use.
  const std::vector<std::int16_t> samples(64, 100);
  EXPECT_TRUE(codec().Encode(samples, 1, 8000, 0));
  EXPECT_TRUE(codec().loaded());
  const Codec missing(dir_.path().string());  // a folder without the libraries
  EXPECT_FALSE(missing.Encode(samples, 1, 8000, 0));
  EXPECT_FALSE(missing.loaded());
}

struct InputCase {
  const char* name;
  int format;
  std::uint32_t rate;
  std::uint32_t channels;
  // Zero also marks a case as lossless, which turns on the SNR check at the end of the test loop.
  double toleranceSeconds;  // lossy coders add or drop a few frames of delay
};

TEST_F(PrepTest, EveryInputKindReachesTheAskedRateChannelsAndLength) {
  const InputCase cases[] = {
      {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 0},
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 0},
      {"extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 16000, 2, 0},
      {"six.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000, 6, 0},
      {"pcm32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 22050, 1, 0},
      {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 0},
      {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 32000, 1, 0},
      {"in.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 48000, 2, 0},
      {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2, 0.01},
      {"opus.ogg", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1, 0.03},
      {"in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000, 2, 0.06},
  };
  // Every case is brought to 8000 Hz mono, so one set of expectations serves all rates and channel
  // counts in the table.
  Options options;
  options.rate = 8000;
  options.channels = 1;
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double seconds = 1.25;
    const std::string path = dir_.file(c.name);
    // A format that cannot be written fails the test but does not end it, so the remaining formats
    // are still tried.
    if (!WriteAudio(path, Syllables(c.rate, c.channels, seconds, 0.5), c.format)) {
      ADD_FAILURE() << "libsndfile cannot write " << c.name;
      continue;
    }
    const ReadResult read = ReadAudioFile(path);
    ASSERT_TRUE(read.ok()) << read.detail;
    EXPECT_EQ(read.source.rate, c.rate);
    EXPECT_EQ(read.source.channels, c.channels);
    const Prepared prepared = PrepareOne(read.audio, options);
    ASSERT_TRUE(prepared.width.trial);
    EXPECT_EQ(prepared.rate, 8000u);
    EXPECT_EQ(prepared.channels, 1u);
    // 1.25 s at 8000 Hz is 10000 values, and mono makes values equal frames. One frame of slack
    // covers rounding in the resampler; the 0.06 s tolerance of MP3 widens that to 481.
    const double expected = seconds * 8000;
    EXPECT_NEAR(static_cast<double>(prepared.samples.size()), expected,
                1 + c.toleranceSeconds * 8000);
    // The container says the same, and holds 4-bit codes for every value.
    const std::vector<std::uint8_t>& container = prepared.width.trial->container;
    // Guards the header reads below as well as the subtraction of 16, which would wrap on a
    // shorter container.
    ASSERT_GE(container.size(), 16u);
    EXPECT_EQ(container[6], 1);                           // channels
    // The high byte comes first: 8000 is stored as 31 and 64, and 31 * 256 + 64 = 8000.
    EXPECT_EQ((container[8] << 8) | container[9], 8000);  // rate
    // Two codes share a byte and an odd count rounds up: 10000 values take 5000 bytes, 10001 take
    // 5001.
    EXPECT_EQ(container.size() - 16, (prepared.samples.size() + 1) / 2);
    // Lossless inputs keep their signal: the round trip is the codec's own.
    if (c.toleranceSeconds == 0) {
      EXPECT_GT(prepared.width.trial->fidelity.snrDb, 15.0);
    }
  }
}

// With two output channels, even input channels go left and odd ones right. One frame is enough to
// check this, since the averages 0.3 and 0.4 differ.
TEST_F(PrepTest, SixChannelsAverageToStereoByParity) {
  Audio six;
  six.rate = 8000;
  six.channels = 6;
  six.samples = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  const Audio stereo = Remix(six, 2);
  ASSERT_EQ(stereo.samples.size(), 2u);
  EXPECT_FLOAT_EQ(stereo.samples[0], 0.3f);  // (0.1 + 0.3 + 0.5) / 3
  EXPECT_FLOAT_EQ(stereo.samples[1], 0.4f);  // (0.2 + 0.4 + 0.6) / 3
  const Audio mono = Remix(six, 1);
  // The mean of all six is 2.1 / 6 = 0.35. Going back up to stereo copies that one value to both
  // sides.
  EXPECT_FLOAT_EQ(mono.samples[0], 0.35f);
  const Audio up = Remix(Remix(six, 1), 2);
  EXPECT_EQ(up.samples[0], up.samples[1]);
  // Without --channels the container still gets at most two, with a word.
  const Shaped shaped = Shape(Syllables(8000, 6, 0.1, 0.3), Options{});
  EXPECT_EQ(shaped.audio.channels, 2u);
  EXPECT_EQ(shaped.warnings, std::vector<Warning>{Warning::kChannelsReduced});
}

TEST_F(PrepTest, ReadingInPiecesGivesWhatShapingTheWholeFileGives) {
  struct Case {
    std::uint32_t rate, channels, toRate, toChannels;
  };
  // The cases cover both changes at once, going down and up in channels, then a channel change
  // alone and a rate change alone. 44100 to 8000 is also not a whole-number ratio.
  for (const Case c : {Case{48000, 6, 8000, 1}, Case{44100, 1, 8000, 2}, Case{8000, 2, 8000, 1},
                       Case{22050, 2, 16000, 2}}) {
    SCOPED_TRACE(testing::Message() << c.rate << "/" << c.channels);
    const std::string path = dir_.file("whole.wav");
    // Longer than one read piece, so the resampler is fed several times.
    ASSERT_TRUE(
        WriteAudio(path, Syllables(c.rate, c.channels, 3.3, 0.5), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    Options options;
    options.rate = c.toRate;
    options.channels = c.toChannels;
    // The reference path: the file is read in full and only then shaped. ReadShaped below has the
    // same options while it reads, and both results must agree.
    const Shaped whole = Shape(ReadAudioFile(path).audio, options);
    const ReadResult read = ReadShaped(path, options);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.source.channels, c.channels);
    // The source's channel count is passed beside the audio, which may already have been remixed
    // during reading, so that the warnings can still match those of the whole-file path.
    const Shaped pieces = Shape(read.audio, options, read.source.channels);
    EXPECT_EQ(pieces.warnings, whole.warnings);
    ASSERT_EQ(pieces.audio.rate, whole.audio.rate);
    ASSERT_EQ(pieces.audio.channels, whole.audio.channels);
    // Equal sizes must be established before the loop indexes both vectors. The tolerance of 1e-6
    // is about a thirtieth of a 16-bit step, so only rounding differences pass.
    ASSERT_EQ(pieces.audio.samples.size(), whole.audio.samples.size());
    for (std::size_t i = 0; i < whole.audio.samples.size(); ++i)
      ASSERT_NEAR(pieces.audio.samples[i], whole.audio.samples[i], 1e-6f) << i;
  }
}

TEST_F(PrepTest, AReadWithAByteSinkHandsItEveryByteOfTheFileOnce) {
  struct Case {
    const char* name;
    int format;
    bool trailing;  // bytes after what the header covers, which no decoder reads
  };
  const Audio audio = Syllables(22050, 2, 2.7, 0.5);
  Options options;
  options.rate = 8000;
  options.channels = 1;
  for (const Case c : {Case{"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},
                       Case{"b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
                       Case{"c.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
                       Case{"d.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, false},
                       Case{"e.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file(c.name);
    if (!WriteAudio(path, audio, c.format)) continue;  // not written by this libsndfile
    if (c.trailing) {
      std::ofstream(path, std::ios::binary | std::ios::app) << "LIST\x07\0\0\0trailer";
    }
    std::vector<std::uint8_t> seen;
    const ReadResult watched = ReadShaped(path, options, [&](std::span<const std::uint8_t> b) {
      seen.insert(seen.end(), b.begin(), b.end());
    });
    const ReadResult plain = ReadShaped(path, options);
    ASSERT_TRUE(watched.ok());
    EXPECT_TRUE(watched.sawEveryByte);
    EXPECT_FALSE(plain.sawEveryByte);
    EXPECT_EQ(seen, test::ReadFile(path));
    EXPECT_EQ(watched.audio.samples, plain.audio.samples);
  }
  // A headerless file libsndfile opens only by its name's extension is
  // read as ever, and the result says its bytes were not handed over.
  const std::string vox = dir_.file("f.vox");
  ASSERT_TRUE(WriteAudio(vox, Syllables(8000, 1, 1.0, 0.5), SF_FORMAT_RAW | SF_FORMAT_VOX_ADPCM));
  const ReadResult read = ReadShaped(vox, options, [](std::span<const std::uint8_t>) {});
  EXPECT_TRUE(read.ok());
  EXPECT_FALSE(read.sawEveryByte);
  EXPECT_EQ(read.audio.samples, ReadShaped(vox, options).audio.samples);
}

// libsndfile takes a 4-bit PCM WAV for 8-bit: half the frames, each one
// wrong. Every entry of the reader gives the converter's widening of it,
// the frames in several pieces, and a sink still every byte once.
TEST_F(PrepTest, AFourBitWavIsReadAsTheConverterWidensIt) {
  const test::Bytes payload = test::SignalBytes(40001, 7);  // past one read piece
  std::vector<float> widened;
  for (const std::uint8_t b : payload)
    for (const int nibble : {b >> 4, b & 15})
      widened.push_back(static_cast<float>((nibble - 8) * 4096) / 32768.0f);
  // An odd chunk and its pad byte before "data", and a chunk after it.
  test::Bytes odd = test::Chunk("junk", {1, 2, 3});
  odd.push_back(0);
  const test::Bytes mono = test::WavFile(1, 8000, 4, payload);
  const test::Bytes stereo = test::Riff(test::Join(
      {test::FmtChunk(2, 11025, 4), odd, test::Chunk("data", payload), test::Chunk("LIST", {})}));
  for (const auto& [name, bytes, channels, rate] :
       {std::tuple{"mono4.wav", mono, 1u, 8000u}, std::tuple{"stereo4.wav", stereo, 2u, 11025u}}) {
    SCOPED_TRACE(name);
    const std::string path = dir_.file(name);
    test::WriteFile(path, bytes);
    const std::uint64_t frames = widened.size() / channels;
    const std::optional<SourceInfo> probed = ProbeAudioFile(path);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->frames, frames);
    EXPECT_TRUE(probed->exact16);
    std::vector<std::uint8_t> seen;
    for (const ReadResult& read :
         {ReadAudioFile(path), ReadAudioBytes(bytes),
          ReadShaped(path, Options{}, [&](std::span<const std::uint8_t> b) {
            seen.insert(seen.end(), b.begin(), b.end());
          })}) {
      ASSERT_TRUE(read.ok()) << read.detail;
      EXPECT_EQ(read.source.channels, channels);
      EXPECT_EQ(read.source.rate, rate);
      EXPECT_EQ(read.source.frames, frames);
      EXPECT_EQ(read.audio.samples, widened);
    }
    EXPECT_EQ(seen, bytes);
    // What the preparation encodes from it: the very 16-bit values, no dither.
    const ReadResult read = ReadShaped(path, Options{});
    bool dithered = true;
    const std::vector<std::int16_t> values =
        QuantizeTo16(Shape(read, Options{}).audio, nullptr, &dithered);
    EXPECT_FALSE(dithered);
    ASSERT_EQ(values.size(), widened.size());
    for (std::size_t i = 0; i < values.size(); ++i)
      ASSERT_EQ(values[i], static_cast<std::int16_t>(widened[i] * 32768.0f)) << i;
  }
}

// IMA ADPCM, MS ADPCM and G.711 WAV are read by the library's decoders, as
// info and compare read them: to the frame count "fact" states (libsndfile
// played the IMA padding past it), in pieces, every byte to a sink.
TEST_F(PrepTest, CodedWavFormsAreReadAsTheLibrarysDecodersReadThem) {
  const std::size_t frames = 20001;  // past a read piece, short of a whole block
  std::vector<std::int16_t> samples(2 * frames);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(9000 * std::sin(0.01 * i) + (i % 7) * 300);
  for (const int format :
       {NUV_FORMAT_IMA_WAV, NUV_FORMAT_MS_WAV, NUV_FORMAT_ULAW_WAV, NUV_FORMAT_ALAW_WAV}) {
    SCOPED_TRACE(format);
    nuv_format_options options;
    nuv_format_options_init(&options);
    options.format = format;
    void* file = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(nuv_format_encode(samples.data(), frames, 2, 22050, &options, &file, &size, nullptr),
              NUV_OK);
    const test::Bytes bytes(static_cast<std::uint8_t*>(file),
                            static_cast<std::uint8_t*>(file) + size);
    nuv_free(file);
    options.format = NUV_FORMAT_AUTO;
    std::int16_t* decoded = nullptr;
    std::size_t decodedFrames = 0;
    ASSERT_EQ(nuv_format_decode(bytes.data(), bytes.size(), 0, &options, &decoded, &decodedFrames,
                                nullptr),
              NUV_OK);
    ASSERT_EQ(decodedFrames, frames);
    std::vector<float> expected(decoded, decoded + 2 * decodedFrames);
    nuv_free(decoded);
    for (float& v : expected) v /= 32768.0f;
    const std::string path = dir_.file("coded.wav");
    test::WriteFile(path, bytes);
    const std::optional<SourceInfo> probed = ProbeAudioFile(path);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->channels, 2u);
    EXPECT_EQ(probed->rate, 22050u);
    std::vector<std::uint8_t> seen;
    const ReadResult watched = ReadShaped(path, Options{}, [&](std::span<const std::uint8_t> b) {
      seen.insert(seen.end(), b.begin(), b.end());
    });
    for (const ReadResult& read : {ReadAudioFile(path), ReadAudioBytes(bytes), watched}) {
      ASSERT_TRUE(read.ok()) << read.detail;
      EXPECT_EQ(read.source.frames, frames);
      EXPECT_TRUE(read.source.exact16);
      EXPECT_EQ(read.audio.samples, expected);
    }
    EXPECT_TRUE(watched.sawEveryByte);
    EXPECT_EQ(seen, bytes);
  }
}

// The AIFF and CAF marker walks on every cut of a file holding each chunk
// they read: no read past the bytes (the sanitizer suite runs this), and
// what is read of a whole chunk is the same however the file ends after it.
TEST_F(PrepTest, AiffAndCafMarkersReadNoFurtherThanTheBytes) {
  using test::AppendBE16;
  using test::AppendBE32;
  const auto chunk = [](const char(&id)[5], const test::Bytes& body, bool caf) {
    test::Bytes out;
    test::AppendTag(out, id);
    if (caf) AppendBE32(out, 0);
    AppendBE32(out, static_cast<std::uint32_t>(body.size()));
    test::Append(out, body);
    if (!caf && body.size() % 2) out.push_back(0);
    return out;
  };
  test::Bytes mark;
  AppendBE16(mark, 2);
  for (const auto& [id, position, name] :
       {std::tuple{1, 100u, std::string("start")}, std::tuple{2, 900u, std::string("end")}}) {
    AppendBE16(mark, static_cast<std::uint16_t>(id));
    AppendBE32(mark, position);
    mark.push_back(static_cast<std::uint8_t>(name.size()));
    mark.insert(mark.end(), name.begin(), name.end());
    if ((1 + name.size()) % 2) mark.push_back(0);
  }
  test::Bytes inst = {60, 0, 0, 127, 1, 127, 0, 0};
  for (const std::uint16_t v : {1, 1, 2, 0, 0, 0}) AppendBE16(inst, v);
  test::Bytes aiff;
  test::AppendTag(aiff, "FORM");
  AppendBE32(aiff, 0);
  test::AppendTag(aiff, "AIFF");
  test::Append(aiff, chunk("MARK", mark, false));
  test::Append(aiff, chunk("INST", inst, false));

  test::Bytes marker;  // one CAFMarker: type, Float64 frame, id, SMPTE time, channel
  test::AppendTag(marker, "slbg");
  AppendBE32(marker, 0x40590000);  // 100.0
  AppendBE32(marker, 0);
  AppendBE32(marker, 3);
  marker.resize(marker.size() + 12);
  test::Bytes end = marker;
  std::memcpy(end.data(), "slen", 4);
  end[4] = 0x40;
  end[5] = 0x8C;
  end[6] = 0x20;  // 900.0
  end[15] = 4;    // its own id
  test::Bytes marks = {0, 0, 0, 0, 0, 0, 0, 2};
  test::Append(marks, marker);
  test::Append(marks, end);
  test::Bytes regn = {0, 0, 0, 0, 0, 0, 0, 1};
  for (const std::uint32_t v : {7u, 1u, 2u}) AppendBE32(regn, v);
  test::Append(regn, marker);
  test::Append(regn, end);
  test::Bytes strg;
  for (const std::uint32_t v : {1u, 3u, 0u, 0u}) AppendBE32(strg, v);
  for (const char c : std::string("loop")) strg.push_back(static_cast<std::uint8_t>(c));
  strg.push_back(0);
  test::Bytes caf = {'c', 'a', 'f', 'f', 0, 1, 0, 0};
  test::Append(caf, chunk("mark", marks, true));
  test::Append(caf, chunk("regn", regn, true));
  test::Append(caf, chunk("strg", strg, true));

  for (const test::Bytes* file : {&aiff, &caf}) {
    const MarkerRead whole = ReadMarkers(*file);
    ASSERT_TRUE(whole.faults.empty());
    ASSERT_EQ(whole.markers.loops.size(), file == &aiff ? 1u : 2u);
    EXPECT_EQ(whole.markers.loops[0].start, 100u);
    EXPECT_EQ(whole.markers.loops[0].end, 899u);
    ASSERT_EQ(whole.markers.cues.size(), 2u);
    EXPECT_EQ(whole.markers.cues[0].label, file == &aiff ? "start" : "loop");
    for (std::size_t cut = 0; cut < file->size(); ++cut) {
      // A copy of exactly `cut` bytes, so that a read past it is caught.
      const std::vector<std::uint8_t> prefix(file->begin(), file->begin() + cut);
      const MarkerRead read = ReadMarkers(prefix);
      for (const Loop& loop : read.markers.loops) EXPECT_LE(loop.start, loop.end) << cut;
      EXPECT_LE(read.markers.cues.size(), 2u) << cut;
    }
  }
  // A marker id names one cue (a WAV label goes to its id's cue): the
  // second marker of id 3 is left out, and the label stays the first's.
  test::Bytes twin = caf;
  twin[8 + 12 + 8 + 28 + 15] = 3;
  const MarkerRead read = ReadMarkers(twin);
  ASSERT_EQ(read.markers.cues.size(), 1u);
  EXPECT_EQ(read.markers.cues[0].position, 100u);
  EXPECT_EQ(read.markers.cues[0].label, "loop");
}

TEST_F(PrepTest, ResamplingKeepsASineClean) {
  Audio sine;
  sine.rate = 48000;
  sine.channels = 1;
  for (int i = 0; i < 48000; ++i)
    sine.samples.push_back(
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0)));
  // 1000 Hz lies well below the 4000 Hz limit of the new rate, so the tone must survive. The 48000
  // input frames must give exactly 8000, with no added delay.
  const Audio out = Resample(sine, 8000);
  ASSERT_EQ(out.frames(), 8000u);
  // Away from the edges the output is the same sine sampled at 8 kHz.
  double signal = 0, noise = 0;
  // Leaves out 400 frames, or 50 ms, at each end, where the resampler has no input beyond the edge
  // to work from.
  for (int i = 400; i < 7600; ++i) {
    // Output frame i is compared with the instant of input frame 6 * i, so delay and gain errors
    // count as noise too. A lag of a single input frame, 7.5 degrees, would already pull the ratio
    // down to about 18 dB.
    const double ideal = 0.5 * std::sin(2 * std::numbers::pi * 1000 * i / 8000.0);
    signal += ideal * ideal;
    noise += (out.samples[i] - ideal) * (out.samples[i] - ideal);
  }
  EXPECT_GT(10 * std::log10(signal / noise), 90.0);
}

TEST_F(PrepTest, TrimKeepsPadsWhereTheInputHasThem) {
  // 0.5 s of silence, 1 s of sound, 0.05 s of silence.
  Audio audio = Syllables(8000, 1, 1.0, 0.5);
  // At 8000 Hz, 4000 frames are 0.5 s and 400 are 0.05 s: one stretch longer than the 100 ms pad
  // of 800 frames, one shorter.
  audio.samples.insert(audio.samples.begin(), 4000, 0.0f);
  audio.samples.insert(audio.samples.end(), 400, 0.0f);
  // The sound's own envelope starts and ends at zero: find its true edges.
  std::size_t first = 0, last = audio.samples.size() - 1;
  // -50 dB is an amplitude of about 0.0032. A sample exactly at the threshold still counts as
  // silence, as the loops below show.
  const float threshold = static_cast<float>(std::pow(10.0, -50 / 20.0));
  while (std::fabs(audio.samples[first]) <= threshold) ++first;
  while (std::fabs(audio.samples[last]) <= threshold) --last;

  const TrimResult trimmed = TrimSilence(audio, -50, 100);
  EXPECT_EQ(trimmed.leadingFrames, first - 800);  // 100 ms kept before
  // The tail has less than 100 ms of quiet to keep: all of it stays.
  EXPECT_EQ(trimmed.trailingFrames, 0u);
  // Only the front was cut, so the length falls by exactly the leading frames removed.
  EXPECT_EQ(trimmed.audio.frames(), audio.frames() - (first - 800));
  EXPECT_FALSE(trimmed.allSilent);

  // Without a pad the cut falls right at the first and last loud frames. `last` is the index of a
  // kept frame, so with 12400 frames and `last` at 11999, 12399 - 11999 = 400 are removed.
  const TrimResult tight = TrimSilence(audio, -50, 0);
  EXPECT_EQ(tight.leadingFrames, first);
  EXPECT_EQ(tight.trailingFrames, audio.frames() - 1 - last);

  Audio silent;
  silent.rate = 8000;
  silent.channels = 2;
  // 1600 values over two channels are 800 frames, all at -100 dB. Such a file is flagged and comes
  // back with its 800 frames instead of being trimmed to nothing.
  silent.samples.assign(1600, 1e-5f);
  const TrimResult none = TrimSilence(silent, -50, 100);
  EXPECT_TRUE(none.allSilent);
  EXPECT_EQ(none.audio.frames(), 800u);
}

TEST_F(PrepTest, PerFileLoudnessMeetsTheTargetOnTheDecodedOutput) {
  Options options;
  options.rate = 8000;
  options.channels = 1;
  options.level = LevelKind::kLoudness;
  options.levelTarget = -20;
  // The levels run from faint to loud, so the gain has to differ for each to land on the same
  // target.
  for (const double amplitude : {0.02, 0.1, 0.6}) {
    SCOPED_TRACE(amplitude);
    const Prepared prepared = PrepareOne(Syllables(48000, 2, 3.0, amplitude), options);
    EXPECT_TRUE(prepared.gainApplied);
    // Clipping would lower the gain and miss the target, so the loudness check depends on there
    // being none.
    EXPECT_EQ(prepared.clipped, 0u);
    EXPECT_NEAR(Lufs(Decoded(prepared), 1, 8000), -20.0, 0.5);
  }
}

TEST_F(PrepTest, SetLoudnessIsOneGainThatKeepsRelativeLevels) {
  Options options;
  options.rate = 8000;
  options.channels = 1;
  options.level = LevelKind::kLoudness;
  options.levelTarget = -20;
  options.levelOverSet = true;
  std::vector<Shaped> shaped;
  // The vector's size before each insertion supplies seeds 1, 2 and 3, giving every file its own
  // noise.
  for (const double amplitude : {0.05, 0.1, 0.2})
    shaped.push_back(Shape(Syllables(16000, 1, 2.0, amplitude, shaped.size() + 1), options));
  // Pointers are taken only once `shaped` is complete, because a growing vector may move its
  // elements. The plan must also be made before the loop below moves the audio out.
  std::vector<const Shaped*> set;
  for (const Shaped& s : shaped) set.push_back(&s);
  const GainPlan plan = PlanSetGain(set, options);
  ASSERT_TRUE(plan.gainDb);

  std::vector<std::vector<std::int16_t>> decoded;
  std::vector<double> before;
  for (Shaped& s : shaped) {
    // The loudness is saved before the move hands `s` to Finish.
    before.push_back(s.level.loudnessLufs);
    const Prepared prepared = Finish(std::move(s), plan, options, codec());
    // Every file gets the planned gain unchanged; a reduction for one file alone would shift it
    // against the others.
    EXPECT_DOUBLE_EQ(prepared.gain.appliedDb, *plan.gainDb);
    decoded.push_back(Decoded(prepared));
  }
  // Measured as one programme, the set is at the target...
  std::vector<ebur128_state*> states;
  // All meters stay alive until the joint measurement, which gates the blocks of the whole set
  // together. That is not the same as averaging three separate loudness values.
  for (const auto& d : decoded) {
    states.push_back(ebur128_init(1, 8000, EBUR128_MODE_I));
    ebur128_add_frames_short(states.back(), d.data(), d.size());
  }
  double setLufs = 0;
  ebur128_loudness_global_multiple(states.data(), states.size(), &setLufs);
  for (ebur128_state*& s : states) ebur128_destroy(&s);
  EXPECT_NEAR(setLufs, -20.0, 0.5);
  // ...and the files stand 6 dB apart as they did.
  EXPECT_NEAR(Lufs(decoded[1], 1, 8000) - Lufs(decoded[0], 1, 8000), before[1] - before[0], 0.3);
  EXPECT_NEAR(Lufs(decoded[2], 1, 8000) - Lufs(decoded[1], 1, 8000), before[2] - before[1], 0.3);
}

TEST_F(PrepTest, GainThatWouldClipIsReducedAndCounted) {
  Audio audio = Syllables(8000, 1, 2.0, 0.5);
  float peak0 = 0;
  for (const float v : audio.samples) peak0 = std::max(peak0, std::fabs(v));
  // Scales the signal to a peak of 0.6, so the 0.9 spike set next is the sole maximum and decides
  // how far the gain must fall.
  for (float& v : audio.samples) v *= 0.6f / peak0;
  audio.samples[1234] = 0.9f;  // one spike well above the rest
  const double gainDb = 9.0;
  const double gain = std::pow(10.0, gainDb / 20.0);
  // 9 dB is a factor of about 2.818, so each sample above kFullScale / 2.818 would clip. Requiring
  // more than one shows that the count covers more than the spike.
  std::uint64_t expected = 0;
  for (const float v : audio.samples)
    if (std::fabs(v * gain) > kFullScale) ++expected;
  ASSERT_GT(expected, 1u);

  Options options;
  options.level = LevelKind::kPeak;
  options.levelTarget = 0;
  // The plan is filled in by hand, bypassing the planners, so that Finish receives a gain known to
  // be too high.
  GainPlan plan;
  plan.gainDb = gainDb;
  const Prepared prepared = Finish(Shape(audio, options), plan, options, codec());
  // The count refers to the planned gain, not the reduced one: it says how many samples would have
  // clipped had the gain not been lowered.
  EXPECT_EQ(prepared.clipped, expected);
  EXPECT_LT(prepared.gain.appliedDb, gainDb);
  // The lowered gain is the one that brings the 0.9 spike to kFullScale.
  EXPECT_NEAR(prepared.gain.appliedDb, 20 * std::log10(kFullScale / 0.9), 1e-4);
  EXPECT_NE(std::find(prepared.warnings.begin(), prepared.warnings.end(), Warning::kClipping),
            prepared.warnings.end());
  std::int32_t peak = 0;
  // Widening before taking the magnitude lets -32768 count as 32768, which the limit below would
  // then reject.
  for (const std::int16_t v : prepared.samples) peak = std::max(peak, std::abs(int32_t{v}));
  EXPECT_LE(peak, 32767);
  EXPECT_GT(peak, 32700);

  // Float input already past full scale is clamped, and counted too.
  Audio hot = Syllables(8000, 1, 0.5, 0.5);
  hot.samples[10] = 1.5f;
  hot.samples[11] = -1.2f;
  // No level is asked for, and the rest of the signal stays below 0.5, so exactly the two planted
  // samples are counted. The warning differs from the one for a gain that is too high.
  const Prepared clamped = PrepareOne(hot, Options{});
  EXPECT_EQ(clamped.clipped, 2u);
  EXPECT_EQ(clamped.warnings, std::vector<Warning>{Warning::kInputClipped});
}

bool Has(const std::vector<Warning>& warnings, Warning w) {
  return std::find(warnings.begin(), warnings.end(), w) != warnings.end();
}

std::int32_t PeakOf16(const std::vector<std::int16_t>& samples) {
  std::int32_t peak = 0;
  for (const std::int16_t v : samples) peak = std::max(peak, std::abs(std::int32_t{v}));
  return peak;
}

TEST_F(PrepTest, NoSampleValueSilencesASetOrMakesAnUnboundedGain) {
  // A set of a clean file and one with a single broken float sample, read
  // from real files, levelled over the set by peak and by loudness.
  struct Case {
    const char* name;
    float bad;
    std::uint64_t invalid;  // counted as NaN or infinite
    bool decides;           // the bad value is past full scale and sets the gain
  };
  const Case cases[] = {
      {"inf", std::numeric_limits<float>::infinity(), 1, false},
      {"-inf", -std::numeric_limits<float>::infinity(), 1, false},
      {"nan", std::numeric_limits<float>::quiet_NaN(), 1, false},
      {"1e30", 1e30f, 1, false},
      {"max", std::numeric_limits<float>::max(), 1, false},
      {"float at integer scale", 1e6f, 0, true},
  };
  const std::string clean = dir_.file("clean.wav");
  ASSERT_TRUE(WriteAudio(clean, Syllables(8000, 1, 2.0, 0.3, 1), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  for (const LevelKind level : {LevelKind::kPeak, LevelKind::kLoudness}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (level == LevelKind::kPeak ? " peak" : " lufs"));
      Audio broken = Syllables(8000, 1, 2.0, 0.3, 2);
      broken.samples[4321] = c.bad;
      const std::string path = dir_.file("broken.wav");
      ASSERT_TRUE(WriteAudio(path, broken, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
      Options options;
      options.level = level;
      options.levelTarget = level == LevelKind::kPeak ? -1 : -20;
      options.levelOverSet = true;
      const ReadResult a = ReadShaped(clean, options), b = ReadShaped(path, options);
      ASSERT_TRUE(a.ok() && b.ok());
      EXPECT_EQ(b.source.invalidSamples, c.invalid);
      for (const float v : b.audio.samples) ASSERT_TRUE(std::isfinite(v));
      Shaped shaped[] = {Shape(a, options), Shape(b, options)};
      const Shaped* set[] = {&shaped[0], &shaped[1]};
      const GainPlan plan = PlanSetGain(set, options);
      ASSERT_TRUE(plan.gainDb);
      EXPECT_TRUE(std::isfinite(*plan.gainDb));
      const Prepared good = Finish(std::move(shaped[0]), plan, options, codec());
      const Prepared bad = Finish(std::move(shaped[1]), plan, options, codec());
      EXPECT_TRUE(std::isfinite(good.gain.appliedDb));
      EXPECT_LE(std::fabs(good.gain.appliedDb), kMaxGainDb);
      EXPECT_LE(std::fabs(bad.gain.appliedDb), kMaxGainDb);
      EXPECT_EQ(Has(bad.warnings, Warning::kInvalidSamples), c.invalid > 0);
      EXPECT_EQ(bad.invalidSamples, c.invalid);
      if (c.decides) {
        // The gain comes from the broken file: every file of the set says
        // so, and --strict fails them all.
        EXPECT_TRUE(Has(good.warnings, Warning::kSetOverFullScale));
        EXPECT_TRUE(Has(bad.warnings, Warning::kSetOverFullScale));
        EXPECT_NEAR(*good.setOverPeakDbfs, 120, 0.01);
      } else {
        // Replaced before measuring, the value is one full-scale sample or
        // silence: the clean file keeps its level and says nothing.
        EXPECT_TRUE(good.warnings.empty());
        EXPECT_GT(PeakOf16(good.samples), 3000);
        EXPECT_GT(PeakOf16(bad.samples), 3000);
      }
    }
  }
}

TEST_F(PrepTest, APeakOfDenormalsIsSilenceAndAFarPeakIsBounded) {
  Audio denormal;
  denormal.rate = 8000;
  denormal.channels = 1;
  denormal.samples.assign(8000, 1e-40f);
  Options options;
  options.level = LevelKind::kPeak;
  options.levelTarget = -1;
  const Prepared prepared = PrepareOne(denormal, options);
  EXPECT_FALSE(prepared.gainApplied);
  EXPECT_EQ(prepared.warnings, std::vector<Warning>{Warning::kLoudnessUnmeasured});
  EXPECT_LE(PeakOf16(prepared.samples), 1);  // dither alone

  // A quiet but real peak is measured, and its gain bounded, with a word;
  // so is one far past full scale (a float file at integer scale).
  options.levelTarget = 0;
  for (const double amplitude : {1e-6, 1e9}) {  // near -120 and +180 dBFS
    SCOPED_TRACE(amplitude);
    const Audio audio = Syllables(8000, 1, 1.0, amplitude);
    const GainPlan plan = PlanFileGain(Shape(audio, options), options);
    ASSERT_TRUE(plan.gainDb);
    EXPECT_GT(std::fabs(*plan.gainDb), 110);
    const Prepared held = Finish(Shape(audio, options), plan, options, codec());
    EXPECT_EQ(std::fabs(held.gain.appliedDb), kMaxGainDb);
    EXPECT_TRUE(Has(held.warnings, Warning::kGainBounded));
    EXPECT_EQ(Has(held.warnings, Warning::kInputClipped), amplitude > 1);
  }
}

TEST_F(PrepTest, ClippingMadeByResamplingIsToldApartFromAClippedInput) {
  // A full-scale square: the resampler's ringing passes full scale, though
  // no input sample does.
  Audio square;
  square.rate = 44100;
  square.channels = 1;
  for (int i = 0; i < 44100; ++i) square.samples.push_back((i / 50) % 2 ? 32767 / 32768.0f : -1.0f);
  const std::string path = dir_.file("square.wav");
  ASSERT_TRUE(WriteAudio(path, square, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  Options options;
  options.rate = 8000;
  const ReadResult read = ReadShaped(path, options);
  ASSERT_TRUE(read.ok());
  const Prepared resampled = Finish(Shape(read, options), GainPlan{}, options, codec());
  EXPECT_GT(resampled.resamplingClipped, 0u);
  EXPECT_EQ(resampled.warnings, std::vector<Warning>{Warning::kResamplingClipped});
  // The same through the whole-file path.
  EXPECT_EQ(PrepareOne(square, options).warnings,
            std::vector<Warning>{Warning::kResamplingClipped});
  // A float input past full scale is the input's own clipping, resampled
  // or not.
  Audio hot = square;
  for (float& v : hot.samples) v *= 1.5f;
  EXPECT_EQ(PrepareOne(hot, options).warnings, std::vector<Warning>{Warning::kInputClipped});
}

TEST_F(PrepTest, RatesTheResamplerCannotServeAreRefusedAtOnce) {
  // A 1 Hz input taken to 600000 Hz did not finish in libsoxr.
  Audio tiny;
  tiny.rate = 1;
  tiny.channels = 1;
  tiny.samples.assign(19, 0.25f);
  const std::string path = dir_.file("one-hertz.wav");
  ASSERT_TRUE(WriteAudio(path, tiny, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  for (const std::uint32_t to : {600000u, 44100u, 769u}) {
    SCOPED_TRACE(to);
    Options options;
    options.rate = to;
    const ReadResult read = ReadShaped(path, options);
    EXPECT_EQ(read.status, ReadStatus::kCannotResample);
    EXPECT_NE(read.detail.find("768"), std::string::npos) << read.detail;
    EXPECT_THROW(Resample(tiny, to), std::runtime_error);
  }
  EXPECT_TRUE(ResamplerServes(1, 768));
  EXPECT_TRUE(ResamplerServes(1000, 768000));
  EXPECT_TRUE(ResamplerServes(768000, 1000));
  EXPECT_FALSE(ResamplerServes(1000, 768001));
  Options served;
  served.rate = 768;
  const ReadResult read = ReadShaped(path, served);
  ASSERT_TRUE(read.ok());
  EXPECT_NEAR(static_cast<double>(read.audio.frames()), 19 * 768, 2);
}

TEST_F(PrepTest, APayloadShorterThanItsHeaderStatesIsFoundInEveryContainer) {
  struct Case {
    const char* name;
    int format;
  };
  const Case cases[] = {{"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                        {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                        {"in.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
                        {"in.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24},
                        {"in.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
                        {"in.au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
                        {"in.snd", SF_FORMAT_AU | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE}};
  const Audio audio = Syllables(8000, 2, 0.5, 0.3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file(c.name);
    ASSERT_TRUE(WriteAudio(path, audio, c.format));
    const int bytesPerSample = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24  ? 3
                               : (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ? 4
                                                                                   : 2;
    const std::uint64_t payload = audio.samples.size() * bytesPerSample;
    const std::optional<prompts::PayloadExtent> whole = prompts::ReadPayloadExtent(path);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->declared, payload);
    EXPECT_FALSE(whole->cut());
    // Cut inside the payload: libsndfile reads what is left without a word.
    test::Bytes bytes = test::ReadFile(path);
    bytes.resize(bytes.size() - 1001);
    test::WriteFile(path, bytes);
    EXPECT_TRUE(ReadAudioFile(path).ok());
    const std::optional<prompts::PayloadExtent> cut = prompts::ReadPayloadExtent(path);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->declared, payload);
    EXPECT_LE(cut->held + 1001, payload);
    EXPECT_TRUE(cut->cut());
    EXPECT_EQ(prompts::ReadPayloadExtent(std::span<const std::uint8_t>(bytes)), cut);
  }
  // An RF64 whose ds64 states 2^42 bytes.
  const std::string rf64 = dir_.file("huge.rf64");
  ASSERT_TRUE(WriteAudio(rf64, audio, SF_FORMAT_RF64 | SF_FORMAT_PCM_16));
  test::Bytes bytes = test::ReadFile(rf64);
  ASSERT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "ds64");
  for (int i = 0; i < 8; ++i) bytes[28 + i] = static_cast<std::uint8_t>((1ull << 42) >> (8 * i));
  const std::optional<prompts::PayloadExtent> huge =
      prompts::ReadPayloadExtent(std::span<const std::uint8_t>(bytes));
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->declared, 1ull << 42);
  EXPECT_EQ(huge->held, audio.samples.size() * 2);
  // FLAC states no byte count.
  const std::string flac = dir_.file("in.flac");
  ASSERT_TRUE(WriteAudio(flac, audio, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  EXPECT_FALSE(prompts::ReadPayloadExtent(flac));
}

TEST_F(PrepTest, ACutPayloadIsReadNoFurtherThanItsBytesGo) {
  // GSM 6.10 in W64, its data chunk declaring 0xC000... bytes (past 2^63,
  // which libsndfile does not hold to the file's length) with a few
  // hundred held: libsndfile would go on making frames out of nothing up to
  // the declared length.
  const std::string path = dir_.file("gsm.w64");
  ASSERT_TRUE(WriteAudio(path, Syllables(8000, 1, 0.2, 0.3), SF_FORMAT_W64 | SF_FORMAT_GSM610));
  test::Bytes bytes = test::ReadFile(path);
  const std::optional<prompts::PayloadExtent> extent =
      prompts::ReadPayloadExtent(std::span<const std::uint8_t>(bytes));
  ASSERT_TRUE(extent);
  // The data chunk is the last: its 64-bit size is the 8 bytes before its
  // payload.
  const std::size_t size = bytes.size() - extent->declared - 8;
  for (int i = 0; i < 8; ++i)
    bytes[size + i] = static_cast<std::uint8_t>((0xC000000000000000ull + 24) >> (8 * i));
  test::WriteFile(path, bytes);
  for (const ReadResult& read : {ReadAudioFile(path), ReadAudioBytes(bytes)}) {
    ASSERT_TRUE(read.ok()) << read.detail;
    EXPECT_LT(read.audio.frames(), 8000u * 0.2 + (1u << 16) + 1);
  }
}

TEST_F(PrepTest, SixteenBitInputPassesExactlyAndWiderInputIsDitheredTheSameEveryTime) {
  Audio exact;
  exact.rate = 8000;
  exact.channels = 1;
  // The values run from -29100 to 29003 in whole 16-bit steps. Division by 32768 is exact in
  // float, so quantising has nothing to round and needs no dither.
  for (int i = -300; i < 300; ++i) exact.samples.push_back(static_cast<float>(i * 97) / 32768.0f);
  // Starts as true, so the check below proves that the call wrote to it.
  bool dithered = true;
  const std::vector<std::int16_t> same = QuantizeTo16(exact, nullptr, &dithered);
  EXPECT_FALSE(dithered);
  for (std::size_t i = 0; i < same.size(); ++i)
    ASSERT_EQ(same[i], (static_cast<int>(i) - 300) * 97);

  const Audio wide = Syllables(8000, 1, 0.5, 0.3);
  const std::vector<std::int16_t> a = QuantizeTo16(wide, nullptr, &dithered);
  EXPECT_TRUE(dithered);
  // A second run must give identical samples: the dither is repeatable, and so is any container
  // made from it.
  EXPECT_EQ(a, QuantizeTo16(wide));
  // TPDF of one step peak to peak: never more than a step from the value,
  // and the error has the dither's variance (1/6 step^2 plus rounding's 1/12).
  double power = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double error = a[i] - wide.samples[i] * 32768.0;
    // The bound is up to one step of dither either way plus half a step of rounding.
    ASSERT_LE(std::fabs(error), 1.5);
    power += error * error;
  }
  EXPECT_NEAR(power / a.size(), 0.25, 0.03);
}

TEST_F(PrepTest, TargetSnrPicksTheNarrowestWidthThatMeetsIt) {
  const Audio audio = Syllables(8000, 1, 1.5, 0.4);
  const std::vector<std::int16_t> samples = QuantizeTo16(audio);
  std::vector<Trial> all;
  for (const WidthMode& m : kWidthModes)
    all.push_back(*codec().RoundTrip(samples, 1, 8000, m.mode));
  // Both orders must be strict, since the targets below are placed between neighbouring widths.
  // With two equal neighbours, the narrowest or largest fitting width would be ambiguous.
  for (std::size_t i = 1; i < all.size(); ++i) {
    ASSERT_GT(all[i].fidelity.snrDb, all[i - 1].fidelity.snrDb);
    ASSERT_GT(all[i].container.size(), all[i - 1].container.size());
  }
  // ChooseWidth receives the encoder as a callback by mode, so its trials use the same samples as
  // `all` and their containers can be compared byte for byte.
  const RoundTrip roundTrip = [&](int mode) { return codec().RoundTrip(samples, 1, 8000, mode); };
  for (std::size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(kWidthModes[k].bits);
    // Just above the next narrower width's SNR: width k is the narrowest.
    WidthTarget target;
    // Width 0 has no narrower neighbour, so its target is set 1 dB below its own SNR. For the
    // others, 0.01 dB must be smaller than the gap to the next width.
    target.snrDb = k == 0 ? all[0].fidelity.snrDb - 1 : all[k - 1].fidelity.snrDb + 0.01;
    const WidthChoice choice = ChooseWidth(target, roundTrip);
    ASSERT_TRUE(choice.trial);
    EXPECT_EQ(choice.trial->mode, kWidthModes[k].mode);
    EXPECT_TRUE(choice.snrMet);
    EXPECT_EQ(choice.trial->container, all[k].container);
    // A size bound just under width k's size leaves the one below it.
    WidthTarget bytes;
    // For k = 2 the bound excludes width 2 and leaves width 1. For k = 0 nothing fits, yet the
    // narrowest width is still returned, with bytesMet false.
    bytes.maxBytes = all[k].container.size() - 1;
    const WidthChoice fit = ChooseWidth(bytes, roundTrip);
    ASSERT_TRUE(fit.trial);
    EXPECT_EQ(fit.trial->mode, kWidthModes[k == 0 ? 0 : k - 1].mode);
    EXPECT_EQ(fit.bytesMet, k > 0);
  }
  WidthTarget unreachable;
  // No width reaches this target, so the widest is returned with snrMet false instead of no choice
  // at all.
  unreachable.snrDb = all.back().fidelity.snrDb + 10;
  const WidthChoice best = ChooseWidth(unreachable, roundTrip);
  EXPECT_FALSE(best.snrMet);
  EXPECT_EQ(best.trial->mode, kWidthModes.back().mode);
  // Both: the SNR wants 8 bits, the size allows 6.
  unreachable.maxBytes = all[3].container.size();
  const WidthChoice capped = ChooseWidth(unreachable, roundTrip);
  EXPECT_FALSE(capped.snrMet);
  EXPECT_TRUE(capped.bytesMet);
  EXPECT_EQ(capped.trial->mode, kWidthModes[3].mode);
}

TEST_F(PrepTest, EncodingMatchesTheConversionOfTheSameWav) {
  // A 16-bit WAV converted by the core, and its samples encoded here: one
  // container, byte for byte.
  const Audio audio = Syllables(8000, 2, 0.7, 0.4);
  const std::vector<std::int16_t> samples = QuantizeTo16(audio);
  const std::string wav = dir_.file("in.wav"), adp = dir_.file("out.adp");
  Audio exact = audio;
  // The WAV is built from the quantised samples, not the original floats, so both paths encode the
  // same dithered values. Otherwise the containers would differ through rounding alone.
  for (std::size_t i = 0; i < samples.size(); ++i) exact.samples[i] = samples[i] / 32768.0f;
  ASSERT_TRUE(WriteAudio(wav, exact, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ASSERT_TRUE(test::ConvertMessages(wav, adp, test::BuildCodecDir()).empty());
  const test::Bytes expected = test::ReadFile(adp);
  const auto ours = codec().Encode(samples, 2, 8000, 0);
  ASSERT_TRUE(ours);
  EXPECT_EQ(test::Bytes(ours->begin(), ours->end()), expected);
}

TEST_F(PrepTest, UnreadableAndProfiles) {
  const std::string junk = dir_.file("junk.wav");
  test::WriteFile(junk, test::Bytes{'n', 'o', 'p', 'e'});
  EXPECT_EQ(ReadAudioFile(junk).status, ReadStatus::kCannotOpen);
  EXPECT_EQ(ReadAudioFile(dir_.file("absent.wav")).status, ReadStatus::kCannotOpen);

  const Profile* telephony = FindProfile("telephony");
  ASSERT_NE(telephony, nullptr);
  EXPECT_EQ(FindProfile("radio"), nullptr);
  Options given;
  given.rate = 16000;  // what the user spells out wins
  const Options options = ApplyProfile(*telephony, given);
  EXPECT_EQ(options.rate, 16000u);
  EXPECT_EQ(options.channels, 1u);
  EXPECT_EQ(options.padMs, 100);
  EXPECT_EQ(options.level, LevelKind::kLoudness);
  EXPECT_EQ(options.levelTarget, -20);
  // Every prompt at the target, under a true-peak ceiling; --set beside the
  // profile still asks for one gain over the set.
  EXPECT_FALSE(options.levelOverSet);
  EXPECT_EQ(options.limitDbtp, -1.0);
  EXPECT_TRUE(options.removeDc);
  ASSERT_TRUE(options.band);
  EXPECT_EQ(options.band->lowHz, 300);
  EXPECT_EQ(options.band->highHz, 3400);
  EXPECT_EQ(options.fadeMs, 5.0);
  given.levelOverSet = true;
  EXPECT_TRUE(ApplyProfile(*telephony, given).levelOverSet);
  EXPECT_EQ(options.mode, 0);
}

}  // namespace
}  // namespace nuv::prep

// The width search walks the library's own modes: its order may be its
// own, its widths may not.
TEST(Width, SearchOrderHasTheLibrarysWidths) {
  int previous = 0;
  for (const nuv::prep::WidthMode& m : nuv::prep::kWidthModes) {
    EXPECT_EQ(m.bits, nuv_mode_bits(m.mode)) << "mode " << m.mode;
    EXPECT_GT(m.bits, previous);
    previous = m.bits;
  }
}
