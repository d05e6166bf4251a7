#include "test_support.h"

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <random>
#include <stdexcept>

namespace nuv::test {

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("nuvtest-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void AppendLE16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void AppendLE32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void AppendBE16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void AppendBE32(Bytes& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void AppendTag(Bytes& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}
void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes FmtChunk(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
               std::uint16_t formatTag) {
  Bytes body;
  AppendLE16(body, formatTag);
  AppendLE16(body, channels);
  AppendLE32(body, sampleRate);
  AppendLE32(body, sampleRate * channels * bits / 8);
  AppendLE16(body, static_cast<std::uint16_t>(channels * bits / 8));
  AppendLE16(body, bits);
  return Chunk("fmt ", body);
}

Bytes Chunk(const char (&id)[5], const Bytes& body) {
  return ChunkWithSize(id, static_cast<std::uint32_t>(body.size()), body);
}

Bytes ChunkWithSize(const char (&id)[5], std::uint32_t size, const Bytes& body) {
  Bytes out;
  AppendTag(out, id);
  AppendLE32(out, size);
  Append(out, body);
  return out;
}

Bytes Riff(const Bytes& chunks) {
  Bytes out;
  AppendTag(out, "RIFF");
  AppendLE32(out, static_cast<std::uint32_t>(4 + chunks.size()));
  AppendTag(out, "WAVE");
  Append(out, chunks);
  return out;
}

Bytes WavFile(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
              const Bytes& payload) {
  Bytes chunks = FmtChunk(channels, sampleRate, bits);
  Append(chunks, Chunk("data", payload));
  return Riff(chunks);
}

Bytes ContainerFile(std::uint16_t formatCode, std::uint8_t channels, std::uint8_t bitWidth,
                    std::uint16_t sampleRate, std::uint32_t dataLength, const Bytes& payload) {
  Bytes out;
  AppendTag(out, "Audi");
  AppendBE16(out, formatCode);
  out.push_back(channels);
  out.push_back(bitWidth);
  AppendBE16(out, sampleRate);
  AppendBE16(out, 0);
  AppendBE32(out, dataLength);
  Append(out, payload);
  return out;
}

MessageCapture::MessageCapture() {
  previous_ = SetThreadMessageSink([this](const std::string& caption, const std::string& text) {
    captions_.push_back(caption);
    texts_.push_back(text);
  });
}

MessageCapture::~MessageCapture() { SetThreadMessageSink(std::move(previous_)); }

int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count - 1;  // the directory stream itself
}

std::string TestCodecDir(const std::string& name) {
  return std::string(NUV_TEST_CODEC_DIR) + "/" + name;
}

std::string BuildLibDir() { return NUV_BUILD_LIB_DIR; }

Bytes Pcm16Sine(std::size_t frames, int channels, double hz, std::uint32_t rate) {
  Bytes out;
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const double v = 12000.0 * std::sin(2 * M_PI * hz * (c + 1) * static_cast<double>(i) / rate);
      AppendLE16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))));
    }
  return out;
}

}  // namespace nuv::test
