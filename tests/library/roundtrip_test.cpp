// Whole conversions through the real codec pair.
#include <gtest/gtest.h>

#include <cmath>

#include "nuv/convert/convert.h"
#include "nuv/platform/platform.h"
#include "test_support.h"

namespace nuv {
namespace {

using test::Bytes;

std::uint32_t LE32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint32_t BE32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// Signed 16-bit values of a source payload at its own width, widened the
// way the encoder widens them.
std::vector<double> Widened(const Bytes& payload, int bits) {
  std::vector<double> v;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (bits == 4) {
      v.push_back(((payload[i] >> 4) - 8) * 4096.0);
      v.push_back(((payload[i] & 15) - 8) * 4096.0);
    } else if (bits == 8) {
      v.push_back((payload[i] - 128) * 256.0);
    } else if (i % 2 == 1) {
      v.push_back(static_cast<std::int16_t>(payload[i - 1] | payload[i] << 8));
    }
  }
  return v;
}

double SnrDb(const std::vector<double>& ref, const std::vector<double>& out) {
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < ref.size() && i < out.size(); ++i) {
    signal += ref[i] * ref[i];
    noise += (ref[i] - out[i]) * (ref[i] - out[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1e-9));
}

// A slow sweep, so every width can follow it.
Bytes Source(int bits, int channels, std::size_t frames) {
  Bytes pcm16 = test::Pcm16Sine(frames, channels, 180, 8000);
  if (bits == 16) return pcm16;
  Bytes out;
  const std::vector<double> v = Widened(pcm16, 16);
  if (bits == 8) {
    for (double s : v) out.push_back(static_cast<std::uint8_t>(static_cast<int>(s) / 256 + 128));
  } else {
    for (std::size_t i = 0; i + 1 < v.size(); i += 2)
      out.push_back(static_cast<std::uint8_t>((static_cast<int>(v[i]) / 4096 + 8) << 4 |
                                              (static_cast<int>(v[i + 1]) / 4096 + 8)));
  }
  return out;
}

class RoundTrip : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  test::TempDir dir;
};

TEST_P(RoundTrip, HeadersAgreeAndAudioComesBack) {
  const auto [bits, channels] = GetParam();
  const Bytes payload = Source(bits, channels, 4001);  // not a whole number of blocks
  test::WriteFile(dir.file("in.wav"), test::WavFile(channels, 11025, bits, payload));
  ASSERT_EQ(test::ConvertMessages(dir.file("in.wav"), dir.file("mid.adp"), test::BuildCodecDir()),
            std::vector<std::string>{});
  const Bytes adp = test::ReadFile(dir.file("mid.adp"));
  ASSERT_GE(adp.size(), 16u);
  EXPECT_EQ(BE32(adp, 12), adp.size() - 16) << "container length field";
  EXPECT_EQ(adp[4], 0x80);
  EXPECT_EQ(adp[5], 0x01);
  EXPECT_EQ(adp[6], channels);
  EXPECT_EQ(adp[7], 4);
  const std::size_t values = Widened(payload, bits).size();
  EXPECT_EQ(adp.size() - 16, (values + 1) / 2) << "4 bits per value";

  ASSERT_EQ(test::ConvertMessages(dir.file("mid.adp"), dir.file("out.wav"), test::BuildCodecDir()),
            std::vector<std::string>{});
  const Bytes wav = test::ReadFile(dir.file("out.wav"));
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(LE32(wav, 40), wav.size() - 44) << "data size";
  EXPECT_EQ(LE32(wav, 4), wav.size() - 8) << "RIFF size";
  EXPECT_EQ(LE32(wav, 24), 11025u);
  EXPECT_EQ(wav[22], channels);
  EXPECT_EQ(wav[34], 16);

  const std::vector<double> decoded = Widened(Bytes(wav.begin() + 44, wav.end()), 16);
  // Every value comes back; a stream whose last byte holds one code may
  // decode a trailing zero-padded code as well.
  EXPECT_GE(decoded.size(), values);
  EXPECT_LE(decoded.size(), values + 1);
  // 4-bit sources are staircases of 4096-high steps, hard for any ADPCM.
  EXPECT_GT(SnrDb(Widened(payload, bits), decoded), bits == 4 ? 10.0 : 20.0);
}

INSTANTIATE_TEST_SUITE_P(EveryWavKind, RoundTrip,
                         ::testing::Combine(::testing::Values(4, 8, 16), ::testing::Values(1, 2)));

}  // namespace
}  // namespace nuv
