/*
 * Checks how WAV headers are read and written, on byte strings built in memory. Detect() runs
 * DetectInputFormat on such a string and flattens its answer, plus the place where the stream was
 * left, into a Detected for the tests to compare. For an accepted file that place must be the
 * first payload byte, so the expected positions are sums: 12 bytes of RIFF header, 8 plus the body
 * for a chunk that is passed, and 8 for the data chunk's header. The last tests call
 * ReadWavFmtChunk and WriteWavHeader directly and compare their results field by field or byte by
 * byte.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "nuv/formats/detect.h"
#include "nuv/formats/wav.h"
#include "test_support.h"

namespace nuv {
namespace {

using test::Append;
using test::AppendLE32;
using test::AppendTag;
using test::Bytes;
using test::Chunk;
using test::ChunkWithSize;
using test::FmtChunk;
using test::Join;
using test::Riff;

// The stream holds its own copy of the bytes, so the argument may be a temporary.
std::istringstream Stream(const Bytes& bytes) {
  return std::istringstream(std::string(bytes.begin(), bytes.end()), std::ios::binary);
}

// What one detection gave: `params` counts when `ok` is true, `why` when it is false, while `seen`
// is looked at in both cases.
struct Detected {
  bool ok;
  bool isContainer;
  AudioParams params;
  FormatError why;
  HeaderFields seen;
  std::streamoff position;
};

// Without a second argument this tests the walk that knows no pad bytes; the RIFF walk has to be
// asked for with kRiff.
Detected Detect(const Bytes& bytes, ChunkPadding padding = ChunkPadding::kNone) {
  auto in = Stream(bytes);
  const Detection detection = DetectInputFormat(in, padding);
  Detected d{detection.accepted(), detection.isContainer(), detection.params,
             detection.reason,     detection.seen,          0};
  // A walk that ran into the end leaves the stream failed, and tellg() would then return -1
  // instead of the offset.
  in.clear();
  d.position = in.tellg();
  return d;
}

// Takes 8 + `size` bytes, with the payload 8 bytes after the chunk's start.
Bytes Data(std::uint32_t size) { return Chunk("data", Bytes(size, 0x11)); }

TEST(DetectInputFormat, CanonicalStereoFile) {
  Bytes chunks = FmtChunk(2, 44100, 16);
  Append(chunks, Data(10));
  const Detected d = Detect(Riff(chunks));
  ASSERT_TRUE(d.ok);
  EXPECT_FALSE(d.isContainer);
  EXPECT_EQ(d.params.bitsPerSample, 16);
  EXPECT_EQ(d.params.channels, 2);
  EXPECT_EQ(d.params.sampleRate, 44100u);
  EXPECT_EQ(d.params.codecMode, 0);
  EXPECT_EQ(d.params.dataLength, 10u);
  EXPECT_EQ(d.position, 44);
}

// No RIFF tag and size here: the position is 4 for "WAVE", 24 for the fmt chunk and 8 for the data
// header, 36 in all.
TEST(DetectInputFormat, FileThatBeginsWithWave) {
  Bytes file;
  AppendTag(file, "WAVE");
  Append(file, FmtChunk(1, 8000, 8));
  Append(file, Data(3));
  const Detected d = Detect(file);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.params.bitsPerSample, 8);
  EXPECT_EQ(d.position, 36);
}

// The walk must step over three unknown chunks, one of them of odd size, and stop at "data": the
// "junk" chunk behind it changes nothing. The sum is 12 + 15 + 12 + 11 + 24 + 8 = 82.
TEST(DetectInputFormat, SkipsOtherChunksAndReadsUpToData) {
  Bytes chunks = Chunk("LIST", Bytes(7, 'x'));  // odd size: no pad byte is skipped
  Append(chunks, Chunk("fact", Bytes(4, 0)));
  Append(chunks, Chunk("FMT ", Bytes(3, 0)));  // case matters: skipped like any chunk
  Append(chunks, FmtChunk(1, 96000, 4));
  Append(chunks, Data(5));
  Append(chunks, Chunk("junk", Bytes(2, 0)));
  const Detected d = Detect(Riff(chunks));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.params.bitsPerSample, 4);
  EXPECT_EQ(d.params.sampleRate, 96000u);
  EXPECT_EQ(d.params.dataLength, 5u);
  EXPECT_EQ(d.position, static_cast<std::streamoff>(12 + 15 + 12 + 11 + 24 + 8));
}

// Odd chunks as RIFF writers write them, with a zero pad byte after the
// body, and as writers that leave it out do. The path functions' walk reads
// the next header right after the body, so a pad byte misaligns it; the
// RIFF walk steps over a zero byte there and reads both kinds alike.
TEST(DetectInputFormat, OddChunksWithAndWithoutTheirPadByte) {
  // Takes the chunk by value, so `list` itself stays unpadded for the row that needs it so.
  const auto Padded = [](Bytes chunk) {
    chunk.push_back(0);
    return chunk;
  };
  Bytes fmt17 = FmtChunk(2, 22050, 8);
  // Byte 4 is the low byte of the chunk's size, after the four tag bytes; the extra body byte
  // follows, which makes the chunk 25 bytes, or 26 with its pad.
  fmt17[4] = 17;
  fmt17.push_back(0x7E);
  struct Case {
    const char* what;
    Bytes chunks;
    bool acceptedByPathWalk;
    // Also the place the path walk must reach in the rows it accepts, since those have no pad
    // bytes to disagree on.
    std::streamoff payloadAt;  // in the RIFF walk
  };
  const Bytes list = Chunk("LIST", Bytes(5, 'x'));
  const Case cases[] = {
      {"padded LIST before fmt", Join({Padded(list), FmtChunk(2, 22050, 8), Data(4)}), false,
       12 + 14 + 24 + 8},
      {"padded LIST between fmt and data", Join({FmtChunk(2, 22050, 8), Padded(list), Data(4)}),
       false, 12 + 24 + 14 + 8},
      {"two padded chunks",
       Join({Padded(list), Padded(Chunk("junk", Bytes(1, 9))), FmtChunk(2, 22050, 8), Data(4)}),
       false, 12 + 14 + 10 + 24 + 8},
      {"padded fmt of 17 bytes", Join({Padded(fmt17), Data(4)}), false, 12 + 26 + 8},
      {"LIST without its pad", Join({list, FmtChunk(2, 22050, 8), Data(4)}), true,
       12 + 13 + 24 + 8},
      {"fmt of 17 bytes without its pad", Join({fmt17, Data(4)}), true, 12 + 25 + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = Riff(c.chunks);
    const Detected riff = Detect(file, ChunkPadding::kRiff);
    ASSERT_TRUE(riff.ok) << static_cast<int>(riff.why);
    EXPECT_EQ(riff.params.channels, 2);
    EXPECT_EQ(riff.params.sampleRate, 22050u);
    EXPECT_EQ(riff.params.bitsPerSample, 8);
    EXPECT_EQ(riff.params.dataLength, 4u);
    EXPECT_EQ(riff.position, c.payloadAt);
    const Detected path = Detect(file);
    EXPECT_EQ(path.ok, c.acceptedByPathWalk);
    if (c.acceptedByPathWalk) {
      EXPECT_EQ(path.position, c.payloadAt);
    } else {
      // In the first row the path walk takes the pad byte and "fmt" for a tag, and the bytes 20 10
      // 00 00 for its size: 0x1020, or 4128 bytes to skip in a file of 62. It therefore meets the
      // end, not a bad fmt chunk.
      EXPECT_EQ(path.why, FormatError::kNoDataChunk);
    }
  }
  // A pad byte that ends the file is no "data" chunk header.
  EXPECT_EQ(Detect(Riff(Join({FmtChunk(1, 8000, 16), Padded(list)})), ChunkPadding::kRiff).why,
            FormatError::kNoDataChunk);
}

TEST(DetectInputFormat, LongerFmtChunkIsTestedOnItsFirst16BytesOnly) {
  for (std::uint32_t size : {18u, 40u}) {
    Bytes fmt = FmtChunk(2, 22050, 16);
    // Patching the low size byte is enough for sizes below 256. The added bytes are 0xEE, so a
    // reader that took a field from them would show it, and the position proves that the walk
    // skips them all.
    fmt[4] = static_cast<std::uint8_t>(size);
    fmt.resize(8 + size, 0xEE);
    Append(fmt, Data(2));
    const Detected d = Detect(Riff(fmt));
    ASSERT_TRUE(d.ok) << size;
    EXPECT_EQ(d.params.sampleRate, 22050u);
    EXPECT_EQ(d.position, static_cast<std::streamoff>(12 + 8 + size + 8));
  }
}

// A later valid fmt chunk replaces the earlier one's fields. A later invalid one rejects the file
// instead, as "valid fmt then invalid" in the Rejections test shows.
TEST(DetectInputFormat, LastValidFmtChunkCounts) {
  Bytes chunks = FmtChunk(1, 8000, 8);
  Append(chunks, FmtChunk(2, 16000, 16));
  Append(chunks, Data(4));
  const Detected d = Detect(Riff(chunks));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.params.channels, 2);
  EXPECT_EQ(d.params.sampleRate, 16000u);
}

TEST(DetectInputFormat, SampleRatesOutsideSixteenBitsAreKept) {
  for (std::uint32_t rate : {0u, 65536u, 192000u, 0xFFFFFFFFu}) {
    Bytes chunks = FmtChunk(1, rate, 16);
    Append(chunks, Data(2));
    const Detected d = Detect(Riff(chunks));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.params.sampleRate, rate);
  }
}

// The chunk claims 4 GiB less one byte and holds 4 bytes. Detection reports the claim as it stands
// and does not measure the stream, so a caller must expect fewer bytes than `dataLength`.
TEST(DetectInputFormat, DataSizeBeyondTheFileIsAccepted) {
  Bytes chunks = FmtChunk(1, 8000, 16);
  Append(chunks, ChunkWithSize("data", 0xFFFFFFFF, Bytes(4, 0)));
  const Detected d = Detect(Riff(chunks));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.params.dataLength, 0xFFFFFFFFu);
}

// The format tag comes first here but last in FmtChunk. The rate of 8000 and the 4 data bytes are
// fixed, and the tests of `seen` count on both.
Bytes WithFmtBody(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits) {
  Bytes chunks = FmtChunk(channels, 8000, bits, tag);
  Append(chunks, Data(4));
  return Riff(chunks);
}

// Writes `size` into the header whatever the body's length, so the two must be kept equal by the
// caller for a chunk that is short but whole.
Bytes ShortFmt(std::uint32_t size, const Bytes& body) {
  Bytes chunks = ChunkWithSize("fmt ", size, body);
  Append(chunks, Data(4));
  return Riff(chunks);
}

// A WAVE_FORMAT_EXTENSIBLE chunk of 40 bytes whose sub-format GUID begins
// with `subFormat`.
Bytes Extensible(std::uint16_t subFormat) {
  const Bytes fmt = FmtChunk(2, 48000, 16, 0xFFFE);
  // Drops the 8 bytes of tag and size, since Chunk() below writes them anew for the longer body.
  Bytes body(fmt.begin() + 8, fmt.end());
  test::AppendLE16(body, 22);  // cbSize
  test::AppendLE16(body, 16);  // valid bits
  AppendLE32(body, 3);         // channel mask
  test::AppendLE16(body, subFormat);
  // The fields so far make 26 bytes. The GUID's other 14 are filler, so what the tests expect can
  // rest on its first two bytes alone.
  body.resize(40, 0x11);
  Bytes chunks = Chunk("fmt ", body);
  Append(chunks, Data(4));
  return Riff(chunks);
}

TEST(DetectInputFormat, RejectedFileStillTellsItsFields) {
  const Detected bits24 = Detect(WithFmtBody(1, 2, 24));
  EXPECT_EQ(bits24.why, FormatError::kFmtBits);
  EXPECT_EQ(bits24.seen.formatTag, 1);
  EXPECT_EQ(bits24.seen.channels, 2u);
  EXPECT_EQ(bits24.seen.sampleRate, 8000u);
  EXPECT_EQ(bits24.seen.bitsPerSample, 24u);
  // The walk stops at the bad fmt chunk and never gets to the data chunk, so its length stays
  // unset rather than 0.
  EXPECT_FALSE(bits24.seen.dataLength.has_value());

  const Detected extensible = Detect(Extensible(3));
  EXPECT_EQ(extensible.seen.formatTag, 0xFFFE);
  EXPECT_EQ(extensible.seen.subFormat, 3);

  const Detected accepted = Detect(WithFmtBody(1, 1, 8));
  ASSERT_TRUE(accepted.ok);
  EXPECT_EQ(accepted.seen.dataLength, 4u);
  EXPECT_FALSE(accepted.seen.subFormat.has_value());
}

TEST(DescribeFormatError, EveryReasonHasItsOwnCodeAndText) {
  std::set<std::string> codes;
  // The loop counts from 0 to kContainerBitWidth, so that value has to stay the last one for a new
  // reason to be covered. The entry must carry the reason it was asked for, which catches a table
  // out of step with the enum.
  for (int i = 0; i <= static_cast<int>(FormatError::kContainerBitWidth); ++i) {
    const FormatErrorInfo& info = DescribeFormatError(static_cast<FormatError>(i));
    EXPECT_EQ(info.error, static_cast<FormatError>(i));
    EXPECT_TRUE(codes.insert(info.code).second) << info.code;
    EXPECT_GT(std::string(info.text).size(), 5u) << info.code;
  }
  EXPECT_STREQ(DescribeFormatError(FormatError::kFmtBits).code, "fmt-bits");
}

TEST(DetectInputFormat, Rejections) {
  // Eight bytes, tag and size, with the form type absent.
  Bytes riffOnly;
  AppendTag(riffOnly, "RIFF");
  AppendLE32(riffOnly, 100);

  Bytes rifx = Riff(FmtChunk(1, 8000, 16));
  rifx[3] = 'X';

  Bytes notWave = Riff(FmtChunk(1, 8000, 16));
  notWave[8] = 'A';  // "AVE " is not "WAVE"
  notWave[11] = 'I';

  // A data chunk met before a valid fmt chunk ends the walk at once; the fmt chunk behind it does
  // not help.
  Bytes dataFirst = Data(4);
  Append(dataFirst, FmtChunk(1, 8000, 16));

  Bytes emptyData = FmtChunk(1, 8000, 16);
  Append(emptyData, Chunk("data", {}));

  Bytes noData = FmtChunk(1, 8000, 16);

  // The size would be negative as a signed 32-bit number. A good data chunk follows directly, so a
  // walk that failed to skip, or skipped backwards, could find it and accept the file.
  Bytes hugeSkip = FmtChunk(1, 8000, 16);
  Append(hugeSkip, ChunkWithSize("LIST", 0x80000000u, {}));
  Append(hugeSkip, Data(4));

  Bytes validThenInvalid = FmtChunk(1, 8000, 16);
  Append(validThenInvalid, FmtChunk(1, 8000, 16, 3));
  Append(validThenInvalid, Data(4));

  // A tag without its four size bytes is no chunk header, so both files count as having no data
  // chunk, not an empty one.
  Bytes endsAfterDataId = FmtChunk(1, 8000, 16);
  AppendTag(endsAfterDataId, "data");
  Bytes endsInsideDataSize = endsAfterDataId;
  endsInsideDataSize.push_back(1);

  // PCM with one channel, but the body ends before the bit width at bytes 14 and 15. The missing
  // field counts as 0 bits and is not filled from the data chunk that comes next.
  Bytes fmt14(14, 0);
  fmt14[0] = 1;
  fmt14[2] = 1;

  Bytes fmt15(15, 0);
  fmt15[0] = 1;
  fmt15[2] = 1;
  fmt15[14] = 16;  // the 15th byte alone gives 16 bits: accepted, see below

  const struct {
    const char* name;
    Bytes file;
    FormatError why;
  } cases[] = {
      {"empty", {}, FormatError::kShortTag},
      {"three bytes", {'R', 'I', 'F'}, FormatError::kShortTag},
      {"unknown tag", {'O', 'g', 'g', 'S', 0, 0, 0, 0}, FormatError::kUnknownTag},
      {"RIFX", rifx, FormatError::kUnknownTag},
      {"ends in RIFF header", riffOnly, FormatError::kRiffTruncated},
      {"form type not WAVE", notWave, FormatError::kNotWave},
      {"extensible format", WithFmtBody(0xFFFE, 2, 16), FormatError::kFmtExtensible},
      {"extensible PCM", Extensible(1), FormatError::kFmtExtensible},
      {"extensible float", Extensible(3), FormatError::kFmtFloat},
      {"float format", WithFmtBody(3, 1, 32), FormatError::kFmtFloat},
      {"A-law", WithFmtBody(6, 1, 8), FormatError::kFmtNotPcm},
      {"no channels", WithFmtBody(1, 0, 16), FormatError::kFmtChannels},
      {"three channels", WithFmtBody(1, 3, 16), FormatError::kFmtChannels},
      {"0 bits", WithFmtBody(1, 1, 0), FormatError::kFmtBits},
      {"12 bits", WithFmtBody(1, 1, 12), FormatError::kFmtBits},
      {"24 bits", WithFmtBody(1, 1, 24), FormatError::kFmtBits},
      {"32 bits", WithFmtBody(1, 1, 32), FormatError::kFmtBits},
      {"fmt of 14 bytes", ShortFmt(14, fmt14), FormatError::kFmtBits},
      {"fmt body cut short", Riff(ChunkWithSize("fmt ", 16, Bytes(9, 1))),
       FormatError::kFmtTruncated},
      {"data before fmt", Riff(dataFirst), FormatError::kDataBeforeFmt},
      {"empty data", Riff(emptyData), FormatError::kDataEmpty},
      {"no data chunk", Riff(noData), FormatError::kNoDataChunk},
      {"chunk past the end", Riff(hugeSkip), FormatError::kNoDataChunk},
      {"valid fmt then invalid", Riff(validThenInvalid), FormatError::kFmtFloat},
      {"ends after data id", Riff(endsAfterDataId), FormatError::kNoDataChunk},
      {"ends inside data size", Riff(endsInsideDataSize), FormatError::kNoDataChunk},
  };
  for (const auto& c : cases) {
    const Detected d = Detect(c.file);
    EXPECT_FALSE(d.ok) << c.name;
    EXPECT_FALSE(d.isContainer) << c.name;
    EXPECT_EQ(d.why, c.why) << c.name << ": " << DescribeFormatError(d.why).text;
  }

  // The low byte gives 16 and the missing high byte counts as 0, so the width is 16 and the file
  // passes.
  const Detected fifteen = Detect(ShortFmt(15, fmt15));
  ASSERT_TRUE(fifteen.ok);
  EXPECT_EQ(fifteen.params.bitsPerSample, 16);
}

TEST(DetectInputFormat, ContainerTagHandsOverToTheContainerReader) {
  const Detected good = Detect(test::ContainerFile(0x8001, 1, 4, 8000, 1000, {}));
  EXPECT_TRUE(good.ok);
  EXPECT_TRUE(good.isContainer);
  EXPECT_EQ(good.position, 16);

  // The tag alone chooses the container reader, so `isContainer` stays true though the header is
  // cut short and refused.
  const Detected bad = Detect({'A', 'u', 'd', 'i', 1, 2});
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.isContainer);
}

TEST(ReadWavFmtChunk, FailureLeavesOutputsAlone) {
  Bytes body(16, 0);
  body[0] = 1;
  body[2] = 5;  // five channels
  auto in = Stream(body);
  // The 7s differ from what the body would give, so any field written before the channel check
  // fails would show. `seen` is filled all the same, for the error report.
  AudioParams params{7, 7, 7, 7, 7};
  HeaderFields seen;
  EXPECT_EQ(ReadWavFmtChunk(in, 16, params, seen), FormatError::kFmtChannels);
  EXPECT_EQ(params.bitsPerSample, 7);
  EXPECT_EQ(params.channels, 7);
  EXPECT_EQ(params.sampleRate, 7u);
  EXPECT_EQ(params.codecMode, 7);
  EXPECT_EQ(seen.channels, 5u);
}

std::string Written(std::uint32_t dataLength, std::int32_t bits, std::int32_t channels,
                    std::uint32_t rate) {
  std::ostringstream out(std::ios::binary);
  WriteWavHeader(out, dataLength, bits, channels, rate);
  return out.str();
}

TEST(WriteWavHeader, StereoExample) {
  // Little-endian fields: 0x040C is 1036, the 1000 data bytes plus 36; 0x5622 is the rate 22050;
  // 0x15888 is 88200 bytes a second, 22050 times the 4 bytes of a stereo frame; 0x03E8 is 1000.
  const Bytes expected = {0x52, 0x49, 0x46, 0x46, 0x0C, 0x04, 0x00, 0x00, 0x57, 0x41, 0x56,
                          0x45, 0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
                          0x02, 0x00, 0x22, 0x56, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00, 0x04,
                          0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0xE8, 0x03, 0x00, 0x00};
  EXPECT_EQ(Written(1000, 16, 2, 22050), std::string(expected.begin(), expected.end()));
  // The source width never enters the header: it always states 16 bits.
  EXPECT_EQ(Written(1000, 4, 2, 22050), Written(1000, 16, 2, 22050));
}

TEST(WriteWavHeader, EmptyPayloadAndTemplate) {
  const std::string header = Written(0, 4, 1, 8000);
  ASSERT_EQ(header.size(), 44u);
  // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 with no data.
  EXPECT_EQ(static_cast<std::uint8_t>(header[4]), 36);
  EXPECT_EQ(header.substr(40), std::string(4, '\0'));
  // The template is the same header with every field but the tags and the
  // fmt size zero.
  const std::string tmpl(reinterpret_cast<const char*>(kWavHeaderTemplate), 44);
  EXPECT_EQ(tmpl.substr(0, 4), "RIFF");
  EXPECT_EQ(tmpl.substr(8, 8), "WAVEfmt ");
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  EXPECT_EQ(tmpl.substr(16, 4), std::string("\x10\0\0\0", 4));
  EXPECT_EQ(tmpl.substr(20, 16), std::string(16, '\0'));
  EXPECT_EQ(tmpl.substr(36, 8), std::string("data\0\0\0\0", 8));
}

}  // namespace
}  // namespace nuv
