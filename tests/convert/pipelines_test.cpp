#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "nuv/convert/pipelines.h"
#include "nuv/formats/widen.h"
#include "test_support.h"

namespace nuv {
namespace {

using test::Bytes;

// What one entry call was given.
struct Call {
  std::int32_t interfaceId, channels, mode, count;
  std::ptrdiff_t inputOffset, outputOffset;  // from the first block's pointers
  std::vector<std::int16_t> values;          // encoder: the 16-bit values handed over
  std::vector<std::uint8_t> bytes;           // decoder: the payload bytes handed over
};

// A recording codec: it logs each call and produces `perCall(count)` bytes
// (encoder) or values (decoder) filled with a marker.
struct Recorder {
  static inline std::vector<Call> calls;
  static inline const std::uint8_t* firstInput = nullptr;
  static inline std::uint8_t* firstOutput = nullptr;
  static inline std::int32_t (*perCall)(std::int32_t) = nullptr;
  static inline std::uint8_t fill = 0x5A;
  // Fill each call's output with its own call number instead, to show order.
  static inline bool fillByCall = false;
  // Called once the call is recorded: its number is one less than the count.
  static std::uint8_t Fill() {
    return fillByCall ? static_cast<std::uint8_t>(calls.size() - 1) : fill;
  }

  static void Reset(std::int32_t (*produce)(std::int32_t)) {
    calls.clear();
    firstInput = nullptr;
    firstOutput = nullptr;
    perCall = produce;
  }

  static Call Record(std::int32_t interfaceId, std::int32_t channels, std::int32_t mode,
                     const void* input, std::int32_t count, void* output) {
    Call call{interfaceId, channels, mode, count, 0, 0, {}, {}};
    if (interfaceId != 0) {
      if (!firstInput) {
        firstInput = static_cast<const std::uint8_t*>(input);
        firstOutput = static_cast<std::uint8_t*>(output);
      }
      call.inputOffset = static_cast<const std::uint8_t*>(input) - firstInput;
      call.outputOffset = static_cast<std::uint8_t*>(output) - firstOutput;
    }
    return call;
  }

  static std::int32_t Encode(std::int32_t interfaceId, std::int32_t channels, std::int32_t mode,
                             const void* input, std::int32_t count, void* output) {
    Call call = Record(interfaceId, channels, mode, input, count, output);
    if (interfaceId == 0) {
      calls.push_back(call);
      return 0;
    }
    call.values.resize(static_cast<std::size_t>(count));
    if (count) std::memcpy(call.values.data(), input, 2 * static_cast<std::size_t>(count));
    calls.push_back(call);
    const std::int32_t bytes = perCall(count);
    // A result that breaks the contract is only claimed, never written.
    if (bytes > 0 && bytes <= 2 * count)
      std::memset(output, Fill(), static_cast<std::size_t>(bytes));
    return bytes;
  }

  static std::int32_t Decode(std::int32_t interfaceId, std::int32_t channels, std::int32_t mode,
                             const void* input, std::int32_t count, void* output) {
    Call call = Record(interfaceId, channels, mode, input, count, output);
    if (interfaceId != 0 && count > 0) {
      const auto* in = static_cast<const std::uint8_t*>(input);
      call.bytes.assign(in, in + count);
    }
    calls.push_back(call);
    if (interfaceId == 0) return 0;
    const std::int32_t values = perCall(count);
    if (values > 0 && values <= 4 * count)
      std::memset(output, Fill(), 2 * static_cast<std::size_t>(values));
    return values;
  }
};

std::istringstream Input(const Bytes& payload) {
  return std::istringstream(std::string(payload.begin(), payload.end()), std::ios::binary);
}

struct Outcome {
  std::uint32_t dataLength;
  std::string written;
};

Outcome Encode(const Bytes& payload, std::int32_t bits, std::int32_t channels,
               std::int32_t (*produce)(std::int32_t), std::uint32_t declared = 0) {
  Recorder::Reset(produce);
  auto in = Input(payload);
  std::ostringstream out(std::ios::binary);
  Outcome run{declared ? declared : static_cast<std::uint32_t>(payload.size()), {}};
  run.dataLength =
      EncodeWavData(&Recorder::Encode, in, 0, bits, channels, run.dataLength, out).written;
  run.written = out.str();
  return run;
}

Outcome Decode(const Bytes& payload, std::int32_t (*produce)(std::int32_t), CodecMode mode = 0,
               std::int32_t channels = 1, std::uint32_t declared = 0) {
  Recorder::Reset(produce);
  auto in = Input(payload);
  std::ostringstream out(std::ios::binary);
  Outcome run{declared ? declared : static_cast<std::uint32_t>(payload.size()), {}};
  run.dataLength =
      DecodeContainerData(&Recorder::Decode, in, mode, channels, run.dataLength, out).written;
  run.written = out.str();
  return run;
}

std::int32_t Quarter(std::int32_t count) { return (count + 1) / 2; }  // 4 bits per value
std::int32_t Nothing(std::int32_t) { return 0; }
std::int32_t TwoPerByte(std::int32_t count) { return 2 * count; }

std::vector<std::int32_t> Counts() {
  std::vector<std::int32_t> counts;
  for (const Call& c : Recorder::calls) counts.push_back(c.count);
  return counts;
}

void ExpectResetFirst() {
  ASSERT_FALSE(Recorder::calls.empty());
  const Call& reset = Recorder::calls.front();
  EXPECT_EQ(reset.interfaceId, 0);
  EXPECT_EQ(reset.channels, 0);
  EXPECT_EQ(reset.mode, 0);
  EXPECT_EQ(reset.count, 0);
  for (std::size_t i = 1; i < Recorder::calls.size(); ++i)
    EXPECT_EQ(Recorder::calls[i].interfaceId, 4);
}

TEST(EncodeWavData, BlocksOf64Values) {
  const struct {
    std::size_t bytes;
    int bits;
    std::vector<std::int32_t> counts;  // after the reset
  } cases[] = {
      {128, 16, {64}},         {129, 16, {64, 0}},  // the odd last byte never reaches the encoder
      {300, 16, {64, 64, 22}}, {2, 16, {1}},
      {32, 4, {64}},  // 4 bytes of 16-bit data per byte
      {33, 4, {64, 2}},        {64, 8, {64}},
      {65, 8, {64, 1}},
  };
  for (const auto& c : cases) {
    const Outcome run = Encode(Bytes(c.bytes, 0x80), c.bits, 2, Quarter);
    ExpectResetFirst();
    std::vector<std::int32_t> expected = {0};
    expected.insert(expected.end(), c.counts.begin(), c.counts.end());
    EXPECT_EQ(Counts(), expected) << c.bytes << " bytes at " << c.bits << " bits";
    // Inputs advance by whole blocks, outputs by what each call produced.
    std::ptrdiff_t produced = 0;
    for (std::size_t i = 1; i < Recorder::calls.size(); ++i) {
      EXPECT_EQ(Recorder::calls[i].inputOffset, static_cast<std::ptrdiff_t>(128 * (i - 1)));
      EXPECT_EQ(Recorder::calls[i].outputOffset, produced);
      EXPECT_EQ(Recorder::calls[i].channels, 2);
      produced += Quarter(Recorder::calls[i].count);
    }
    EXPECT_EQ(run.dataLength, static_cast<std::uint32_t>(produced));
    EXPECT_EQ(run.written, std::string(static_cast<std::size_t>(produced), '\x5A'));
  }
}

TEST(EncodeWavData, WidensFourAndEightBitSamples) {
  Encode({0x8F, 0x08}, 4, 1, Quarter);
  ASSERT_EQ(Recorder::calls.size(), 2u);
  EXPECT_EQ(Recorder::calls[1].values, (std::vector<std::int16_t>{0, 28672, -32768, 0}));

  Encode({0x80, 0x00, 0xFF}, 8, 1, Quarter);
  ASSERT_EQ(Recorder::calls.size(), 2u);
  EXPECT_EQ(Recorder::calls[1].values, (std::vector<std::int16_t>{0, -32768, 32512}));

  Encode({0x34, 0x12, 0xCC, 0xED}, 16, 1, Quarter);
  EXPECT_EQ(Recorder::calls[1].values, (std::vector<std::int16_t>{0x1234, -0x1234}));
}

TEST(EncodeWavData, EncoderThatProducesNothingWritesNothing) {
  const Outcome run = Encode(Bytes(1000, 1), 16, 1, Nothing);
  EXPECT_EQ(Recorder::calls.size(), 1u + 8u);
  EXPECT_EQ(run.dataLength, 0u);
  EXPECT_TRUE(run.written.empty());
}

TEST(EncodeWavData, ShortPayloadEncodesOnlyTheBytesPresent) {
  // The header claims 4096 bytes; the file holds 200.
  const Outcome run = Encode(Bytes(200, 0x40), 16, 1, Quarter, 4096);
  EXPECT_EQ(Counts(), (std::vector<std::int32_t>{0, 64, 36}));
  EXPECT_EQ(run.dataLength, 50u);
}

TEST(EncodeWavData, OtherWidthIsBadFormatAndTouchesNothing) {
  Recorder::Reset(Quarter);
  auto in = Input(Bytes(10, 0));
  std::ostringstream out;
  std::uint32_t length = 10;
  try {
    EncodeWavData(&Recorder::Encode, in, 0, 12, 1, length, out);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Bad format");
  }
  EXPECT_TRUE(Recorder::calls.empty());
  EXPECT_TRUE(out.str().empty());
}

std::int32_t Negative(std::int32_t) { return -1; }
std::int32_t TooMuch(std::int32_t count) { return 2 * count + 1; }  // beyond the room
std::int32_t Overrun(std::int32_t count) { return 4 * count + 1; }

TEST(Pipelines, ResultsOutsideTheRoomAreCodecFailures) {
  EXPECT_THROW(Encode(Bytes(256, 1), 16, 1, Negative), ConversionError);
  // 16-bit data of 128 bytes leaves room for 128 ADPCM bytes in all.
  EXPECT_THROW(Encode(Bytes(128, 1), 16, 1, TooMuch), ConversionError);
  EXPECT_THROW(Decode(Bytes(300, 1), Negative), ConversionError);
  // 8 bytes (four values) of room per payload byte.
  EXPECT_THROW(Decode(Bytes(10, 1), Overrun), ConversionError);
}

TEST(DecodeContainerData, BlocksOf128PayloadBytes) {
  const struct {
    std::size_t bytes;
    std::vector<std::int32_t> counts;
  } cases[] = {
      {1, {1}}, {128, {128}}, {129, {128, 1}}, {300, {128, 128, 44}}, {256, {128, 128}},
  };
  for (const auto& c : cases) {
    const Outcome run = Decode(Bytes(c.bytes, 0x11), TwoPerByte, 5, 2);
    ExpectResetFirst();
    std::vector<std::int32_t> expected = {0};
    expected.insert(expected.end(), c.counts.begin(), c.counts.end());
    EXPECT_EQ(Counts(), expected) << c.bytes;
    std::ptrdiff_t produced = 0;
    for (std::size_t i = 1; i < Recorder::calls.size(); ++i) {
      EXPECT_EQ(Recorder::calls[i].inputOffset, static_cast<std::ptrdiff_t>(128 * (i - 1)));
      EXPECT_EQ(Recorder::calls[i].outputOffset, produced);
      EXPECT_EQ(Recorder::calls[i].mode, 5);
      EXPECT_EQ(Recorder::calls[i].channels, 2);
      produced += 2 * TwoPerByte(Recorder::calls[i].count);  // bytes: twice the values
    }
    EXPECT_EQ(run.dataLength, 4 * c.bytes);
    EXPECT_EQ(run.written.size(), 4 * c.bytes);
  }
}

TEST(DecodeContainerData, EmptyAndSilentDecoders) {
  const Outcome empty = Decode({}, TwoPerByte);
  EXPECT_EQ(Counts(), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(empty.dataLength, 0u);
  EXPECT_TRUE(empty.written.empty());

  const Outcome silent = Decode(Bytes(300, 3), Nothing);
  EXPECT_EQ(Recorder::calls.size(), 4u);
  for (std::size_t i = 1; i < Recorder::calls.size(); ++i)
    EXPECT_EQ(Recorder::calls[i].outputOffset, 0);
  EXPECT_EQ(silent.dataLength, 0u);
  EXPECT_TRUE(silent.written.empty());
}

TEST(DecodeContainerData, ShortPayloadAndBytesBeyondTheLength) {
  // A payload cut short decodes what is there.
  const Outcome cut = Decode(Bytes(130, 1), TwoPerByte, 0, 1, 1000);
  EXPECT_EQ(Counts(), (std::vector<std::int32_t>{0, 128, 2}));
  EXPECT_EQ(cut.dataLength, 4u * 130);

  // Bytes after the declared payload are never read.
  const Outcome longer = Decode(Bytes(500, 1), TwoPerByte, 0, 1, 129);
  EXPECT_EQ(Counts(), (std::vector<std::int32_t>{0, 128, 1}));
  EXPECT_EQ(longer.dataLength, 4u * 129);
}

// The block cut of a whole stream of `bytes` bytes: 128 each, the rest last.
std::vector<std::int32_t> WholeStreamCut(std::size_t bytes, std::int32_t unit) {
  std::vector<std::int32_t> counts = {0};
  for (std::size_t at = 0; at < bytes; at += kCodecBlockBytes)
    counts.push_back(
        static_cast<std::int32_t>(std::min<std::size_t>(kCodecBlockBytes, bytes - at) / unit));
  return counts;
}

// What each call yields, in call order: its bytes carry its call number.
std::string ExpectedOutput(std::size_t bytesPerValue, std::int32_t (*produce)(std::int32_t)) {
  std::string out;
  for (std::size_t i = 1; i < Recorder::calls.size(); ++i)
    out.append(bytesPerValue * static_cast<std::size_t>(produce(Recorder::calls[i].count)),
               static_cast<char>(i));
  return out;
}

// Payloads far beyond any buffer of the pipelines: the codec still sees
// exactly the calls the whole stream would give, with the whole stream's
// data in order, and the output is every call's result in call order.
TEST(Pipelines, LongPayloadsAreCutAsOneStream) {
  Recorder::fillByCall = true;
  const struct {
    int bits;
    std::size_t bytes;
  } encodes[] = {{16, 300001}, {16, 262144}, {8, 140001}, {4, 70001}};
  for (const auto& c : encodes) {
    const Bytes payload = test::SignalBytes(c.bytes, static_cast<std::uint32_t>(c.bytes));
    std::vector<std::int16_t> widened(c.bits == 4   ? 2 * c.bytes
                                      : c.bits == 8 ? c.bytes
                                                    : c.bytes / 2);
    if (c.bits == 4) Widen4To16(payload.data(), payload.size(), widened.data());
    if (c.bits == 8) Widen8To16(payload.data(), payload.size(), widened.data());
    if (c.bits == 16) std::memcpy(widened.data(), payload.data(), 2 * widened.size());
    const std::size_t length = c.bits == 4 ? 4 * c.bytes : c.bits == 8 ? 2 * c.bytes : c.bytes;

    const Outcome run = Encode(payload, c.bits, 2, Quarter);
    EXPECT_EQ(Counts(), WholeStreamCut(length, 2)) << c.bits << "-bit, " << c.bytes;
    std::vector<std::int16_t> handed;
    for (const Call& call : Recorder::calls)
      handed.insert(handed.end(), call.values.begin(), call.values.end());
    EXPECT_TRUE(handed == widened) << c.bits << "-bit, " << c.bytes;
    EXPECT_TRUE(run.written == ExpectedOutput(1, Quarter)) << c.bits << "-bit, " << c.bytes;
    EXPECT_EQ(run.dataLength, run.written.size());
  }

  for (std::size_t bytes : {200001u, 65536u * 3}) {
    const Bytes payload = test::SignalBytes(bytes, 7);
    const Outcome run = Decode(payload, TwoPerByte, 13, 2);
    EXPECT_EQ(Counts(), WholeStreamCut(bytes, 1)) << bytes;
    Bytes handed;
    for (const Call& call : Recorder::calls)
      handed.insert(handed.end(), call.bytes.begin(), call.bytes.end());
    EXPECT_TRUE(handed == payload) << bytes;
    EXPECT_TRUE(run.written == ExpectedOutput(2, TwoPerByte)) << bytes;
    EXPECT_EQ(run.dataLength, 4 * bytes);
  }
  Recorder::fillByCall = false;
}

// A container whose WAV could not fit a 32-bit header is refused before the
// decoder is called at all; one byte less and decoding starts. The payload
// is a sparse file, so the test costs no disk and no time.
TEST(DecodeContainerData, HopelessPayloadIsRefusedBeforeDecoding) {
  test::TempDir dir;
  const struct {
    CodecMode mode;
    std::uint32_t largestThatFits;  // 2 * (8 * D / bits) + 36 <= 2^32 - 1
  } cases[] = {{0, 1073741814u}, {4, 2147483629u}, {13, 536870907u}, {1, 1342177268u}};
  for (const auto& c : cases) {
    for (std::uint32_t present : {c.largestThatFits + 1, c.largestThatFits}) {
      const std::string path = dir.file("payload");
      test::WriteFile(path, {});
      std::filesystem::resize_file(path, present);
      std::ifstream in(path, std::ios::binary);
      std::ostringstream out(std::ios::binary);
      Recorder::Reset(Negative);           // stops a decode that starts at its first block
      std::uint32_t length = 0xFFFFFFFFu;  // the header may claim more than is there
      EXPECT_THROW(DecodeContainerData(&Recorder::Decode, in, c.mode, 1, length, out),
                   ConversionError);
      const bool refused = present > c.largestThatFits;
      EXPECT_EQ(Recorder::calls.size(), refused ? 0u : 2u) << c.mode << ", " << present;
      EXPECT_TRUE(out.str().empty());
    }
  }
}

}  // namespace
}  // namespace nuv
