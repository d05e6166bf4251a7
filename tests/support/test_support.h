#pragma once
// Shared helpers for the tests: temporary directories, whole-file I/O,
// little builders for WAV and container bytes, and message capture.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "nuv/entry/messages.h"

namespace nuv::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);

void AppendLE16(Bytes& out, std::uint16_t v);
void AppendLE32(Bytes& out, std::uint32_t v);
void AppendBE16(Bytes& out, std::uint16_t v);
void AppendBE32(Bytes& out, std::uint32_t v);
void AppendTag(Bytes& out, const char (&tag)[5]);
void Append(Bytes& out, const Bytes& more);

// A 16-byte PCM "fmt " chunk, header included.
Bytes FmtChunk(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
               std::uint16_t formatTag = 1);
// A chunk with any id and body, header included; size defaults to the body's.
Bytes Chunk(const char (&id)[5], const Bytes& body);
Bytes ChunkWithSize(const char (&id)[5], std::uint32_t size, const Bytes& body);
// "RIFF", size, "WAVE" and then the given chunks.
Bytes Riff(const Bytes& chunks);
// A complete canonical WAV file.
Bytes WavFile(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
              const Bytes& payload);
// "Audi", the 12-byte header and the payload.
Bytes ContainerFile(std::uint16_t formatCode, std::uint8_t channels, std::uint8_t bitWidth,
                    std::uint16_t sampleRate, std::uint32_t dataLength, const Bytes& payload);

// Collects the messages shown on this thread while it lives.
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  const std::vector<std::string>& texts() const { return texts_; }
  std::vector<std::string> captions() const { return captions_; }

 private:
  std::vector<std::string> texts_;
  std::vector<std::string> captions_;
  MessageSink previous_;
};

// Number of file descriptors this process holds open.
int OpenDescriptorCount();

// Where the build put a directory of test codec libraries.
std::string TestCodecDir(const std::string& name);
// Where the build put the real libraries (libnuvaudio.so and the codec pair).
std::string BuildLibDir();

// Deterministic test signals.
Bytes Pcm16Sine(std::size_t frames, int channels, double hz, std::uint32_t rate);

}  // namespace nuv::test
