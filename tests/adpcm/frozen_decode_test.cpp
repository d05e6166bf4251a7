// The decoders are frozen: a file written by this release decodes to the
// same samples in every later one. A fixed stream of pseudo-random bytes,
// which reaches every code and both rails, is decoded in every mode, mono and stereo, on every
// decoding path and cut into calls of several sizes (a cut code's bits wait for the next call); the
// samples are pinned by an FNV-1a hash and their count.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "nuv/adpcm/core.h"

namespace nuv::adpcm {
namespace {

struct Pin {
  int32_t mode;
  uint32_t channels;
  uint64_t hash;
  size_t values;
};

constexpr Pin kPins[] = {
    {0, 1, 0x30c0c193e4e8088full, 12000},  {0, 2, 0xb7042f35a59b09bcull, 12000},
    {1, 1, 0x334ff27d951e6ab3ull, 9600},   {1, 2, 0x9e3f6d814eab9d31ull, 9600},
    {2, 1, 0x3d495cf19260f54cull, 8000},   {2, 2, 0xd073ddfb6559c491ull, 8000},
    {3, 1, 0xc5a7e759c550bdbdull, 6857},   {3, 2, 0xa376ebdf79321fa4ull, 6857},
    {4, 1, 0x7e6fe6120977c3ccull, 6000},   {4, 2, 0x70952417bae1c60dull, 6000},
    {5, 1, 0x60fca167b1690dc7ull, 12000},  {5, 2, 0xc75135b901e0f177ull, 12000},
    {13, 1, 0xde28f73c5e85f7d8ull, 24000}, {13, 2, 0x3c36855144496397ull, 24000},
};

std::vector<uint8_t> Stream() {
  std::vector<uint8_t> bytes(6000);
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < bytes.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Runs of small codes let the step settle low between the loud bursts.
    bytes[i] = static_cast<uint8_t>((i / 700) % 2 ? x : x & 0x33);
  }
  return bytes;
}

uint64_t Hash(const std::vector<int16_t>& v) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (int16_t s : v) {
    for (int b = 0; b < 2; ++b) {
      h ^= (static_cast<uint16_t>(s) >> (8 * b)) & 0xFF;
      h *= 0x100000001B3ull;
    }
  }
  return h;
}

std::vector<int16_t> Decode(const CodeFormat& format, uint32_t channels,
                            const std::vector<uint8_t>& bytes, size_t call, SearchPath path) {
  DecoderState st;
  std::vector<int16_t> out(4 * bytes.size() + 8);
  size_t n = 0;
  for (size_t i = 0; i < bytes.size(); i += call) {
    n += DecodeBytes(format, channels, st, bytes.data() + i, std::min(call, bytes.size() - i),
                     out.data() + n, path);
  }
  out.resize(n);
  return out;
}

TEST(FrozenDecoders, EveryModeDecodesThePinnedSamples) {
  const std::vector<uint8_t> bytes = Stream();
  ASSERT_EQ(std::size(kPins), 14u) << "a pin per mode and channel count";
  for (const Pin& pin : kPins) {
    const CodeFormat& format = *FindMode(pin.mode);
    for (SearchPath path : {SearchPath::kScalar, SearchPath::kSse2, SearchPath::kAvx2}) {
      if (!SearchPathAvailable(path)) continue;
      for (size_t call : {size_t{1}, size_t{7}, size_t{128}, bytes.size()}) {
        const std::vector<int16_t> got = Decode(format, pin.channels, bytes, call, path);
        // The stream must reach both rails, where the clamps decide.
        EXPECT_EQ(*std::min_element(got.begin(), got.end()), -32768) << "mode " << pin.mode;
        EXPECT_EQ(*std::max_element(got.begin(), got.end()), 32767) << "mode " << pin.mode;
        EXPECT_EQ(got.size(), pin.values) << "mode " << pin.mode << " channels " << pin.channels;
        EXPECT_EQ(Hash(got), pin.hash)
            << "mode " << pin.mode << " channels " << pin.channels << " path "
            << static_cast<int>(path) << " calls of " << call << " bytes: now {" << pin.mode << ", "
            << pin.channels << ", 0x" << std::hex << Hash(got) << "ull, " << std::dec << got.size()
            << "}";
      }
    }
  }
}

}  // namespace
}  // namespace nuv::adpcm
