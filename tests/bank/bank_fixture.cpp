// Writes the banks the portable-decoder check compiles: for every codec mode
// a C bank and a binary bank of the same prompts, and beside them the codec
// library's own decoding of each prompt, cut to the original's sample count.
//
//   bank_fixture OUT [RECORDING.wav...]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_builders.h"
#include "nuv/bank/bank.h"
#include "nuv/prep/markers.h"

namespace {

namespace fs = std::filesystem;
using nuv::test::Bytes;

void Write(const fs::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}
void Write(const fs::path& path, const std::string& text) { Write(path, text.data(), text.size()); }

void Fail(const std::string& why) {
  std::fprintf(stderr, "bank_fixture: %s\n", why.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Fail("usage: bank_fixture OUT [RECORDING.wav...]");
  const fs::path out = argv[1];
  fs::remove_all(out);
  fs::create_directories(out / "wav");

  // An odd mono count (the container's bytes would add a value in modes 0,
  // 5 and 13), odd stereo, 8-bit and loud clipped material, and recordings.
  struct Source {
    const char* name;
    int channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::size_t frames;
  };
  const Source generated[] = {{"tone-8001", 1, 8000, 16, 8001},
                              {"stereo_odd", 2, 16000, 16, 4003},
                              {"byte8", 1, 11025, 8, 777},
                              {"noise.loud", 1, 8000, 16, 2999},
                              {"one", 1, 8000, 16, 1},
                              // Names beside the header's own: the guard of
                              // bank.h was BANK_H, and a bank of spelled
                              // letters has an H.
                              {"H", 1, 8000, 16, 301},
                              {"h", 1, 8000, 16, 302},
                              {"count", 1, 8000, 16, 303},
                              {"DATA", 1, 8000, 16, 304},
                              {"INDEX_", 1, 8000, 16, 305}};
  std::vector<fs::path> inputs;
  std::uint32_t seed = 1;
  for (const Source& s : generated) {
    Bytes payload;
    if (s.bits == 8) {
      payload = nuv::test::SignalBytes(s.frames, seed++);
    } else if (std::string(s.name).starts_with("noise")) {
      payload = nuv::test::SignalBytes(s.frames * 2, seed++);
    } else {
      payload = nuv::test::Pcm16Sine(s.frames, s.channels, 440.0 + 100 * seed++, s.rate);
    }
    const Bytes file =
        nuv::test::WavFile(static_cast<std::uint16_t>(s.channels), s.rate, s.bits, payload);
    const fs::path path = out / "wav" / (std::string(s.name) + ".wav");
    Write(path, file.data(), file.size());
    inputs.push_back(path);
  }
  {
    // A looped prompt: the check (bank_check.c) knows these markers.
    nuv::prep::Markers markers;
    markers.sampler = true;
    markers.loops.push_back({7, 0, 1200, 2399, 0, 3});
    markers.cues.push_back({7, 1200, "loop"});
    markers.cues.push_back({9, 50, ""});
    Bytes file = nuv::test::WavFile(1, 8000, 16, nuv::test::Pcm16Sine(3001, 1, 523.0, 8000));
    if (!nuv::prep::AppendMarkerChunks(file, markers, 8000)) Fail("cannot add the markers");
    const fs::path path = out / "wav" / "looped.wav";
    Write(path, file.data(), file.size());
    inputs.push_back(path);
  }
  for (int i = 2; i < argc; ++i) inputs.emplace_back(argv[i]);

  for (const nuv::prompts::CodecMode mode : {0, 1, 2, 3, 4, 5, 13}) {
    std::vector<nuv::bank::Prompt> prompts;
    for (const fs::path& input : inputs) {
      nuv::bank::Prompt prompt;
      const auto made = nuv::bank::MakePrompt(
          input.string(), nuv::bank::IdentifierFor(input.filename().string()), mode, 0, prompt);
      if (!made.ok()) Fail("cannot make a prompt of " + input.string());
      prompts.push_back(std::move(prompt));
    }
    if (nuv::bank::Layout(prompts) >= 0) Fail("two prompts with one name");
    if (const auto clash = nuv::bank::FindNameClash(prompts, "bank", "bank.h"))
      Fail("the names clash at " + clash->identifier);

    const fs::path dir = out / ("mode" + std::to_string(mode));
    fs::create_directories(dir / "c");
    fs::create_directories(dir / "bin");
    const auto c = nuv::bank::WriteC(prompts, "bank", "bank.h");
    Write(dir / "c" / "bank.h", c.header);
    Write(dir / "c" / "bank.c", c.source);
    Write(dir / "bin" / "bank.h", nuv::bank::WriteBinHeader(prompts, "bank", "bank.h"));
    const std::vector<std::uint8_t> bin = nuv::bank::WriteBin(prompts);
    Write(dir / "bin" / "bank.bin", bin.data(), bin.size());

    // The reference: per prompt, in index order, the original's frame
    // count and channels (32-bit little-endian) and the codec library's
    // samples over those frames.
    Bytes ref;
    for (const nuv::bank::Prompt& p : prompts) {
      std::vector<std::int16_t> decoded;
      if (!nuv::prompts::DecodePayload(p.coded.payload, mode, p.coded.channels, decoded))
        Fail("the codec cannot decode " + p.source);
      const std::size_t values = p.frames * static_cast<unsigned>(p.coded.channels);
      if (decoded.size() < values) Fail("the codec gave fewer samples than " + p.source + " has");
      nuv::test::AppendLE32(ref, static_cast<std::uint32_t>(p.frames));
      nuv::test::AppendLE32(ref, static_cast<std::uint32_t>(p.coded.channels));
      for (std::size_t i = 0; i < values; ++i)
        nuv::test::AppendLE16(ref, static_cast<std::uint16_t>(decoded[i]));
    }
    Write(dir / "reference.raw", ref.data(), ref.size());
  }
  return 0;
}
