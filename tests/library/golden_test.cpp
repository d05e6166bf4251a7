// The converted bytes of a table of generated inputs, compared with the
// whole-buffer conversion made here with the same codec pair: the streamed
// pipelines must cut, call and write exactly as it does, whatever the
// encoder's choices or the wider modes' tables. Mode 0 is standard IMA
// ADPCM, a stream that never changes, so its decoded outputs are also pinned
// by fingerprint (FNV-1a of the whole output file) and length, as the
// whole-buffer pipelines the streaming ones replaced wrote them.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "golden_cases.h"
#include "nuv/convert/binding.h"
#include "nuv/formats/container.h"
#include "nuv/formats/detect.h"
#include "nuv/formats/wav.h"
#include "nuv/formats/widen.h"
#include "test_support.h"

namespace nuv::test {
namespace {

struct Pinned {
  const char* name;
  std::uint64_t fingerprint;
  std::size_t size;
};

// Decoded mode-0 outputs: name, fingerprint of the output file, its size in bytes.
constexpr Pinned kPinned[] = {
    {"audi-32769-w4-ch1-1", 0xbf8723b8c444b942ull, 48},
    {"audi-32769-w4-ch1-128", 0xf7a9f8886db550a3ull, 556},
    {"audi-32769-w4-ch1-129", 0xe2204a0ae05dba1bull, 560},
    {"audi-32769-w4-ch1-1000", 0x05dab752a5ce4d5aull, 4044},
    {"audi-32769-w4-ch1-65537", 0xff7877c578b5afd5ull, 262192},
    {"audi-32769-w4-ch1-100001", 0xe1440a7ea828dda9ull, 400048},
    {"audi-32769-w4-ch2-1", 0x381e8dfd4d5eb538ull, 48},
    {"audi-32769-w4-ch2-128", 0x7fe90e1f93ff2238ull, 556},
    {"audi-32769-w4-ch2-129", 0x10f6dc9ce8aeac30ull, 560},
    {"audi-32769-w4-ch2-1000", 0xb4e122afbf720fe0ull, 4044},
    {"audi-32769-w4-ch2-65537", 0x04acf59c6b865210ull, 262192},
    {"audi-32769-w4-ch2-100001", 0x3b8d62842c89dfabull, 400048},
    {"audi-32769-w8-ch1-1", 0xbfceb6b8c481b5aeull, 48},
    {"audi-32769-w8-ch1-128", 0xc767dae7437ee989ull, 556},
    {"audi-32769-w8-ch1-129", 0x27e0edf06f6d8fffull, 560},
    {"audi-32769-w8-ch1-1000", 0x7cd30ba186d91b2dull, 4044},
    {"audi-32769-w8-ch1-65537", 0x7c39478067606e47ull, 262192},
    {"audi-32769-w8-ch1-100001", 0x7301f2769cdb2020ull, 400048},
    {"audi-32769-w8-ch2-1", 0x19265e90ed4a2351ull, 48},
    {"audi-32769-w8-ch2-128", 0x456c8a34d67b053full, 556},
    {"audi-32769-w8-ch2-129", 0xe4f9fbc830377797ull, 560},
    {"audi-32769-w8-ch2-1000", 0x900be3cd34eb44a8ull, 4044},
    {"audi-32769-w8-ch2-65537", 0xb9285b91d9af1c58ull, 262192},
    {"audi-32769-w8-ch2-100001", 0x7df9f9c1421d8db5ull, 400048},
    {"audi-truncated", 0x059ee4462bacafe6ull, 20044},
    {"audi-trailing", 0x3ca4f52d44d0036cull, 12044},
    {"audi-empty", 0x829c1dae4ebe2351ull, 44},
};

// A WAV file encoded the whole-buffer way: every payload byte present read
// at once and widened, one reset, 128-byte blocks into one buffer, then the
// header with the total.
Bytes WholeBufferEncode(const Bytes& file, NuvAdpcmEntry encode) {
  std::istringstream input(std::string(file.begin(), file.end()));
  const Detection detection = DetectInputFormat(input);
  EXPECT_TRUE(detection.accepted() && !detection.isContainer());
  const AudioParams& p = detection.params;
  Bytes payload(p.dataLength);
  input.read(reinterpret_cast<char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
  payload.resize(static_cast<std::size_t>(input.gcount()));

  std::vector<std::int16_t> samples;
  if (p.bitsPerSample == 4) {
    samples.resize(2 * payload.size());
    Widen4To16(payload.data(), payload.size(), samples.data());
  } else if (p.bitsPerSample == 8) {
    samples.resize(payload.size());
    Widen8To16(payload.data(), payload.size(), samples.data());
  }
  const std::uint8_t* pcm =
      samples.empty() ? payload.data() : reinterpret_cast<const std::uint8_t*>(samples.data());
  const std::size_t length = samples.empty() ? payload.size() : 2 * samples.size();

  Bytes encoded(length + 1);
  encode(0, 0, 0, nullptr, 0, nullptr);
  std::size_t produced = 0;
  for (std::size_t consumed = 0; consumed < length; consumed += 128) {
    const std::size_t block = std::min<std::size_t>(128, length - consumed);
    produced += static_cast<std::size_t>(encode(4, p.channels, p.codecMode, pcm + consumed,
                                                static_cast<std::int32_t>(block / 2),
                                                encoded.data() + produced));
  }
  encoded.resize(produced);

  Bytes out;
  AppendTag(out, "Audi");
  std::uint8_t header[kContainerHeaderBytes];
  EncodeContainerHeader(header, static_cast<std::uint32_t>(produced), p.codecMode, p.channels,
                        p.sampleRate);
  out.insert(out.end(), header, header + sizeof header);
  Append(out, encoded);
  return out;
}

// A container decoded the whole-buffer way: every payload byte present read
// at once, one reset, 128-byte blocks into one buffer, then the WAV header.
Bytes WholeBufferDecode(const Bytes& file, NuvAdpcmEntry decode) {
  std::istringstream input(std::string(file.begin(), file.end()));
  const Detection detection = DetectInputFormat(input);
  EXPECT_TRUE(detection.accepted() && detection.isContainer());
  const AudioParams& p = detection.params;
  Bytes payload(p.dataLength);
  input.read(reinterpret_cast<char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
  payload.resize(static_cast<std::size_t>(input.gcount()));

  Bytes decoded(8 * payload.size() + 1);
  decode(0, 0, 0, nullptr, 0, nullptr);
  std::size_t produced = 0;
  for (std::size_t consumed = 0; consumed < payload.size(); consumed += 128) {
    const std::size_t block = std::min<std::size_t>(128, payload.size() - consumed);
    produced += 2 * static_cast<std::size_t>(
                        decode(4, p.channels, p.codecMode, payload.data() + consumed,
                               static_cast<std::int32_t>(block), decoded.data() + produced));
  }
  decoded.resize(produced);

  std::uint8_t header[kWavHeaderBytes];
  EncodeWavHeader(header, static_cast<std::uint32_t>(produced), p.channels, p.sampleRate);
  Bytes out(header, header + sizeof header);
  Append(out, decoded);
  return out;
}

TEST(Golden, OutputsKeepTheirBytes) {
  std::map<std::string, const Pinned*> pinned;
  for (const Pinned& p : kPinned) pinned[p.name] = &p;
  CodecBinding codec;
  ASSERT_TRUE(LoadCodecLibraries(codec, BuildCodecDir()));
  TempDir dir;
  std::size_t decoded = 0;
  for (const GoldenCase& c : GoldenCases()) {
    WriteFile(dir.file("in"), c.input);
    EXPECT_EQ(ConvertMessages(dir.file("in"), dir.file("out"), BuildCodecDir()),
              std::vector<std::string>{})
        << c.name;
    const Bytes out = ReadFile(dir.file("out"));
    if (c.name.rfind("wav", 0) == 0) {
      EXPECT_EQ(out, WholeBufferEncode(c.input, codec.encode)) << c.name;
      continue;
    }
    EXPECT_EQ(out, WholeBufferDecode(c.input, codec.decode)) << c.name;
    const auto found = pinned.find(c.name);
    if (found == pinned.end()) continue;
    ++decoded;
    EXPECT_EQ(out.size(), found->second->size) << c.name;
    EXPECT_EQ(Fingerprint(out), found->second->fingerprint) << c.name;
  }
  EXPECT_EQ(decoded, std::size(kPinned));
}

}  // namespace
}  // namespace nuv::test
