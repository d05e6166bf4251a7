/*
 * Checks the 12-byte container header in both directions, along with the byte swaps for its
 * big-endian fields. Header() captures what the writer emits, while HeaderBytes() builds input
 * independently of the writer, so that invalid fields can be tried too. ReadHeader() runs the
 * reader on either and returns the result, the parameters and the stream position together. The
 * four-byte tag in front of the header is left out throughout.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "nuv/formats/byte_order.h"
#include "nuv/formats/container.h"
#include "test_support.h"

namespace nuv {
namespace {

using test::Bytes;

// 0x8001 consists of the bytes 80 01, reversed 01 80; 1000 is 0x000003E8, reversed E8 03 00 00.
// Swapping twice must restore the value.
TEST(ByteOrder, Swaps) {
  EXPECT_EQ(SwapBytes16(0x8001), 0x0180);
  EXPECT_EQ(SwapBytes32(0x000003E8), 0xE8030000u);
  EXPECT_EQ(SwapBytes32(SwapBytes32(0x12345678)), 0x12345678u);
}

std::string Header(std::uint32_t dataLength, CodecMode mode, std::int32_t channels,
                   std::uint32_t rate) {
  std::ostringstream out(std::ios::binary);
  WriteContainerHeader(out, dataLength, mode, channels, rate);
  return out.str();
}

TEST(WriteContainerHeader, MonoExample) {
  // In order: code 0x8001, 1 channel, width 4, rate 0x1F40 = 8000, two reserved zeros, length
  // 0x3E8 = 1000.
  const Bytes expected = {0x80, 0x01, 0x01, 0x04, 0x1F, 0x40, 0x00, 0x00, 0x00, 0x00, 0x03, 0xE8};
  EXPECT_EQ(Header(1000, 0, 1, 8000), std::string(expected.begin(), expected.end()));
}

// Modes without an entry of their own, such as 6 or -1, are written with width 2, exactly like
// mode 13.
TEST(WriteContainerHeader, ModeTableAndWrapping) {
  const struct {
    CodecMode mode;
    std::uint8_t code, width;
  } cases[] = {{0, 0x01, 4},  {1, 0x00, 5},  {2, 0x00, 6},  {3, 0x00, 7},
               {4, 0x00, 8},  {5, 0x00, 4},  {13, 0x00, 2}, {6, 0x00, 2},
               {12, 0x00, 2}, {14, 0x00, 2}, {-1, 0x00, 2}};
  for (const auto& c : cases) {
    const std::string h = Header(1, c.mode, 2, 96000);
    EXPECT_EQ(static_cast<std::uint8_t>(h[0]), 0x80) << c.mode;
    EXPECT_EQ(static_cast<std::uint8_t>(h[1]), c.code) << c.mode;
    EXPECT_EQ(static_cast<std::uint8_t>(h[3]), c.width) << c.mode;
    // 96000 modulo 65536 is 30464 (0x7700).
    EXPECT_EQ(static_cast<std::uint8_t>(h[4]), 0x77);
    EXPECT_EQ(static_cast<std::uint8_t>(h[5]), 0x00);
  }
}

struct Read {
  bool ok;
  AudioParams params;
  FormatError why;
  std::streamoff position;
};

Read ReadHeader(const Bytes& afterTag) {
  std::istringstream in(std::string(afterTag.begin(), afterTag.end()), std::ios::binary);
  Read r{};
  // Marker values that no valid header produces, so a field the reader left alone can be
  // recognised.
  r.params = {-7, -7, 7, -7, 7};
  HeaderFields seen;
  r.why = ReadContainerHeader(in, r.params, seen);
  r.ok = r.why == FormatError::kNone;
  // After a short read the stream is in a failed state and tellg would return -1.
  in.clear();
  r.position = in.tellg();
  return r;
}

Bytes HeaderBytes(std::uint16_t code, std::uint8_t channels, std::uint8_t width,
                  std::uint16_t rate = 8000, std::uint32_t length = 1000) {
  Bytes file = test::ContainerFile(code, channels, width, rate, length, {});
  // Drops the four-byte tag, as the reader starts behind it.
  return Bytes(file.begin() + 4, file.end());
}

// Only modes with a distinct code and width can survive the round trip; mode 6 would come back as
// 13. The rate has to fit 16 bits, which 44100 does. Position 12 leaves the stream at the first
// payload byte.
TEST(ReadContainerHeader, EveryWrittenModeReadsBack) {
  for (CodecMode mode : {0, 1, 2, 3, 4, 5, 13}) {
    const std::string h = Header(1234, mode, 2, 44100);
    const Read r = ReadHeader(Bytes(h.begin(), h.end()));
    ASSERT_TRUE(r.ok) << mode;
    EXPECT_EQ(r.params.codecMode, mode);
    EXPECT_EQ(r.params.bitsPerSample, ContainerFormatForMode(mode).bitWidth);
    EXPECT_EQ(r.params.channels, 2);
    EXPECT_EQ(r.params.sampleRate, 44100u);
    EXPECT_EQ(r.params.dataLength, 1234u);
    EXPECT_EQ(r.position, 12);
  }
}

TEST(ReadContainerHeader, AcceptedCombinations) {
  // 0x8001 is mode 0 whatever the width; reserved bytes are never read.
  Bytes h = HeaderBytes(0x8001, 1, 8, 0, 0);
  h[6] = 0xAB;
  h[7] = 0xCD;
  const Read r = ReadHeader(h);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.params.codecMode, 0);
  EXPECT_EQ(r.params.bitsPerSample, 8);
  EXPECT_EQ(r.params.sampleRate, 0u);
  EXPECT_EQ(r.params.dataLength, 0u);

  const Read two = ReadHeader(HeaderBytes(0x8000, 1, 2));
  ASSERT_TRUE(two.ok);
  EXPECT_EQ(two.params.codecMode, 13);
}

// The all-zero header also has invalid channels and width, yet reports the format code, which
// fixes that check as the first of the three.
TEST(ReadContainerHeader, Rejections) {
  Bytes eleven = HeaderBytes(0x8001, 1, 4);
  eleven.pop_back();
  const struct {
    const char* name;
    Bytes header;
    FormatError why;
  } cases[] = {
      {"11 bytes", eleven, FormatError::kContainerTruncated},
      {"nothing", {}, FormatError::kContainerTruncated},
      {"swapped format code", HeaderBytes(0x0180, 1, 4), FormatError::kContainerFormatCode},
      {"zero placeholder", Bytes(12, 0), FormatError::kContainerFormatCode},
      {"format 0x8002", HeaderBytes(0x8002, 1, 4), FormatError::kContainerFormatCode},
      {"0 channels", HeaderBytes(0x8001, 0, 4), FormatError::kContainerChannels},
      {"3 channels", HeaderBytes(0x8001, 3, 4), FormatError::kContainerChannels},
      {"width 0", HeaderBytes(0x8001, 1, 0), FormatError::kContainerBitWidth},
      {"width 1", HeaderBytes(0x8000, 1, 1), FormatError::kContainerBitWidth},
      {"width 3", HeaderBytes(0x8000, 2, 3), FormatError::kContainerBitWidth},
      {"width 9", HeaderBytes(0x8000, 2, 9), FormatError::kContainerBitWidth},
      {"width 16", HeaderBytes(0x8001, 2, 16), FormatError::kContainerBitWidth},
  };
  for (const auto& c : cases) {
    const Read r = ReadHeader(c.header);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.why, c.why) << c.name;
    // A rejected header must not leave the caller with half-filled parameters.
    EXPECT_EQ(r.params.bitsPerSample, -7) << c.name << ": outputs must stay untouched";
    EXPECT_EQ(r.params.dataLength, 7u) << c.name;
  }
}

}  // namespace
}  // namespace nuv
