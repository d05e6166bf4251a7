// Seed inputs for the fuzz targets: valid files of every kind the library
// reads, the same files cut short, and headers that claim far more than the
// file holds. Payloads come from the real encoder so the decoder starts from
// realistic codes.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_builders.h"
#include "fuzz_checks.h"
#include "nuv/formats/byte_order.h"
#include "nuv/formats/container.h"

namespace nuv::fuzz {
namespace {

using test::Append;
using test::AppendLE16;
using test::AppendTag;
using test::Bytes;
using test::Chunk;
using test::ChunkWithSize;
using test::FmtBody;
using test::Join;
using test::Riff;

// Interleaved 16-bit samples of two tones, one per channel.
std::vector<std::int16_t> Tones(std::size_t frames, int channels) {
  // Channel 1 runs at twice the frequency of channel 0, so swapped or mixed channels give
  // different data. The peak of 14000 stays well inside the 16-bit range.
  std::vector<std::int16_t> s;
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s.push_back(static_cast<std::int16_t>(
          std::lround(14000.0 * std::sin(0.07 * (c + 1) * static_cast<double>(i)))));
  return s;
}

// The same tones packed at 4, 8 or 16 bits as a WAV payload.
Bytes PcmPayload(const std::vector<std::int16_t>& s, int bits) {
  Bytes b;
  if (bits == 16) {
    for (std::int16_t v : s) AppendLE16(b, static_cast<std::uint16_t>(v));
  } else if (bits == 8) {
    // 8-bit WAV samples are unsigned around 128, so the high byte is shifted up: -14000 >> 8 is
    // -55, stored as 73.
    for (std::int16_t v : s) b.push_back(static_cast<std::uint8_t>((v >> 8) + 128));
  } else {
    // Two samples share a byte, the first in the high half, each moved from -8..7 to 0..15. The
    // pair 14000, -14000 gives 3 + 8 = 11 and -4 + 8 = 4, so 0xB4. An odd last sample is dropped:
    // 187 samples make 93 bytes.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
      b.push_back(static_cast<std::uint8_t>((((s[i] >> 12) + 8) << 4) | ((s[i + 1] >> 12) + 8)));
  }
  return b;
}

// The encoder's bytes for the samples, cut as the encoding pipeline cuts them.
Bytes Encode(NuvAdpcmEntry encoder, std::int32_t mode, int channels,
             const std::vector<std::int16_t>& s) {
  // Without an encoder the payload is a fixed byte pattern, half a byte per sample, so the corpus
  // can still be written and is the same on each run.
  if (!encoder) {
    Bytes noise(s.size() / 2);
    for (std::size_t i = 0; i < noise.size(); ++i)
      noise[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return noise;
  }
  // The entry's contract asks for 2 bytes of room per input value. Sizing for the whole stream at
  // once leaves each call enough room behind the bytes already produced.
  Bytes out(2 * s.size());
  // The reset clears this thread's coding state; without it the first codes would depend on the
  // stream encoded before.
  encoder(0, 0, 0, nullptr, 0, nullptr);
  std::size_t produced = 0;
  for (std::size_t at = 0; at < s.size(); at += 64) {
    // The last block may be short: 360 values make five calls of 64 and one of 40.
    const std::size_t count = std::min<std::size_t>(64, s.size() - at);
    const std::int32_t r = encoder(NUVADPCM_INTERFACE, channels, mode, s.data() + at,
                                   static_cast<std::int32_t>(count), out.data() + produced);
    // A refused call returns 0 and so leaves no gap; the next block's codes follow directly.
    if (r > 0) produced += static_cast<std::size_t>(r);
  }
  out.resize(produced);
  return out;
}

// A length past the end gives the whole input instead of reading beyond it.
Bytes Cut(const Bytes& b, std::size_t length) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(length, b.size())));
}

bool Save(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes) {
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Flushing before the check brings out write errors that buffering would hide until the
  // destructor. A file that could not be opened also ends up false here.
  return static_cast<bool>(out.flush());
}

}  // namespace

bool WriteSeedCorpus(NuvAdpcmEntry encoder, const std::string& directory) {
  namespace fs = std::filesystem;
  const fs::path root(directory);
  std::error_code ec;
  for (const char* sub : {"detect", "codec", "convert", "api_io", "encode"})
    fs::create_directories(root / sub, ec);
  bool ok = true;
  // Files, whole and cut, go to the detection and the conversion target, and
  // to the API target behind callbacks of every behaviour in turn.
  std::uint8_t turn = 0;
  auto file = [&](const std::string& name, const Bytes& bytes) {
    ok = Save(root / "detect", name, bytes) && ok;
    ok = Save(root / "convert", name, bytes) && ok;
    const auto in = static_cast<std::uint8_t>(turn % kIoBehaviours);
    const auto out = static_cast<std::uint8_t>((turn / 3) % kIoBehaviours);
    Bytes api = {static_cast<std::uint8_t>((in << 2) | (turn & 3)),
                 static_cast<std::uint8_t>((out << 2) | ((turn & 4) << 4) | ((turn & 8) << 4)),
                 static_cast<std::uint8_t>(turn / 2),
                 static_cast<std::uint8_t>(turn * 7 % 24),
                 turn,
                 0x5A};
    Append(api, bytes);
    ok = Save(root / "api_io", name, api) && ok;
    ++turn;
  };

  constexpr std::uint32_t kRates[] = {8000, 22050, 44100, 96000};
  int rateIndex = 0;
  for (int bits : {4, 8, 16}) {
    for (int channels : {1, 2}) {
      const auto tones = Tones(150 + 37 * channels, channels);
      const Bytes payload = PcmPayload(tones, bits);
      const std::uint32_t rate = kRates[rateIndex++ % 4];
      const Bytes wav = Riff(Join({Chunk("fmt ", FmtBody(static_cast<std::uint16_t>(channels), rate,
                                                         static_cast<std::uint16_t>(bits))),
                                   Chunk("data", payload)}));
      const std::string stem = "wav" + std::to_string(bits) + (channels == 2 ? "s" : "m");
      file(stem, wav);
      for (std::size_t cut : {std::size_t{3}, std::size_t{11}, std::size_t{27}, std::size_t{43},
                              std::size_t{44}, std::size_t{45}, wav.size() / 2})
        file(stem + "-cut" + std::to_string(cut), Cut(wav, cut));
    }
  }

  // Layouts the chunk walk must handle.
  const auto tones = Tones(200, 2);
  const Bytes fmt = Chunk("fmt ", FmtBody(2, 44100, 16));
  const Bytes data = Chunk("data", PcmPayload(tones, 16));
  Bytes fmt18 = FmtBody(2, 44100, 16);
  AppendLE16(fmt18, 0);
  {
    Bytes bare;  // "WAVE" with no RIFF header
    AppendTag(bare, "WAVE");
    Append(bare, fmt);
    Append(bare, data);
    file("wave-bare", bare);
  }
  file("wav-list-fact",
       Riff(Join({Chunk("LIST", Bytes(26, 'x')), fmt, Chunk("fact", Bytes(4, 0)), data})));
  file("wav-odd-chunk", Riff(Join({Chunk("junk", Bytes(5, 1)), fmt, data})));
  // The pad byte RIFF writers put after an odd chunk: the stream API's walk
  // steps over it, the path functions' walk does not.
  file("wav-odd-chunk-padded", Riff(Join({Chunk("junk", Bytes(5, 1)), Bytes(1, 0), fmt, data})));
  file("wav-odd-list-padded", Riff(Join({fmt, Chunk("LIST", Bytes(9, 'i')), Bytes(1, 0),
                                         Chunk("fact", Bytes(3, 2)), Bytes(1, 0), data})));
  file("wav-fmt18", Riff(Join({Chunk("fmt ", fmt18), data})));
  file("wav-two-fmt", Riff(Join({Chunk("fmt ", FmtBody(1, 8000, 8)), fmt, data})));
  file("wav-data-first", Riff(Join({data, fmt})));
  file("wav-data-long", Riff(Join({fmt, ChunkWithSize("data", 0xFFFFFFFFu, Bytes(40, 7))})));
  file("wav-fmt-huge",
       Riff(Join({ChunkWithSize("fmt ", 0xFFFFFFFFu, FmtBody(1, 8000, 16)), data})));
  file("wav-list-huge", Riff(Join({fmt, ChunkWithSize("LIST", 0x80000000u, Bytes(8, 0)), data})));

  // Containers of every mode the reader yields, mono and stereo.
  struct Kind {
    std::uint16_t code;
    std::uint8_t width;
  };
  constexpr Kind kKinds[] = {{kFormatCodeIma, 4}, {kFormatCodeNuv, 2}, {kFormatCodeNuv, 4},
                             {kFormatCodeNuv, 5}, {kFormatCodeNuv, 6}, {kFormatCodeNuv, 7},
                             {kFormatCodeNuv, 8}};
  for (const Kind& k : kKinds) {
    for (std::uint8_t channels : {1, 2}) {
      const Bytes payload =
          Encode(encoder, CodecModeForContainer(k.code, k.width), channels, Tones(180, channels));
      const Bytes c = test::ContainerFile(k.code, channels, k.width, 8000,
                                          static_cast<std::uint32_t>(payload.size()), payload);
      const std::string stem = "adp" + std::to_string(k.code & 1) + "w" + std::to_string(k.width) +
                               (channels == 2 ? "s" : "m");
      file(stem, c);
      if (k.code == kFormatCodeIma)
        for (std::size_t cut :
             {std::size_t{3}, std::size_t{15}, std::size_t{16}, std::size_t{17}, c.size() / 2})
          file(stem + "-cut" + std::to_string(cut), Cut(c, cut));
    }
  }
  file("adp-length-huge",
       test::ContainerFile(kFormatCodeIma, 1, 4, 8000, 0xFFFFFFFFu, Bytes(24, 0x5A)));
  file("adp-length-zero", test::ContainerFile(kFormatCodeIma, 2, 4, 0, 0, {}));

  // Encoding seeds: tones in every mode, mono and stereo, whole containers
  // and bare payloads, at lengths that end inside a block and inside a byte.
  for (std::uint8_t m = 0; m < 7; ++m) {
    for (std::uint8_t flags : {0, 1, 8, 9}) {
      const int channels = (flags & 1) + 1;
      const std::size_t frames = 64 * (m + 1) + 2 * m + 1;
      Bytes b = {m, flags, static_cast<std::uint8_t>(4 * m), 0};
      for (std::int16_t v : Tones(frames, channels)) {
        std::uint8_t two[2];
        std::memcpy(two, &v, 2);
        b.insert(b.end(), two, two + 2);
      }
      ok = Save(root / "encode", "mode" + std::to_string(m) + "-" + std::to_string(flags), b) && ok;
    }
  }
  ok = Save(root / "encode", "refused-mode", Bytes{8, 0, 0, 0, 1, 2, 3, 4}) && ok;
  ok = Save(root / "encode", "refused-channels", Bytes{0, 6, 0, 0, 1, 2, 3, 4}) && ok;

  // Codec seeds: every mode and both channel counts, for both directions,
  // and refused calls.
  for (std::size_t m = 0; m < std::size(kCodecModes); ++m) {
    for (std::uint8_t channels : {1, 2}) {
      const auto s = Tones(160, channels);
      const Bytes pcm = PcmPayload(s, 16);
      const Bytes codes =
          m < kAcceptedModes ? Encode(encoder, kCodecModes[m], channels, s) : Bytes(64, 0x3C);
      const std::uint8_t stereo = channels == 2 ? kCodecFlagStereo : 0;
      const std::string stem =
          "mode" + std::to_string(kCodecModes[m]) + (channels == 2 ? "s" : "m");
      const auto seed = [&](const std::string& name, std::uint8_t flags, const Bytes& body) {
        Bytes b = {static_cast<std::uint8_t>(m), flags, static_cast<std::uint8_t>(m * 31),
                   channels};
        Append(b, body);
        ok = Save(root / "codec", name, b) && ok;
      };
      seed(stem + "-dec", stereo, codes);
      seed(stem + "-enc", stereo | kCodecFlagEncode, pcm);
      if (m == 0) seed(stem + "-bad", stereo | kCodecFlagBadCall | 0x50, codes);
    }
  }
  return ok;
}

}  // namespace nuv::fuzz
