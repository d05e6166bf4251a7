#pragma once
// Byte builders for the files the system reads: RIFF chunks, "fmt " bodies,
// whole WAV files and containers, plus deterministic signals. Free of any
// test framework, so the tests, the fuzz seeds and the benchmarks share them.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace nuv::test {

using Bytes = std::vector<std::uint8_t>;

void AppendLE16(Bytes& out, std::uint16_t v);
void AppendLE32(Bytes& out, std::uint32_t v);
void AppendBE16(Bytes& out, std::uint16_t v);
void AppendBE32(Bytes& out, std::uint32_t v);
void AppendTag(Bytes& out, const char (&tag)[5]);
void Append(Bytes& out, const Bytes& more);
// The parts one after another.
Bytes Join(std::initializer_list<Bytes> parts);

// The 16-byte body of a PCM "fmt " chunk.
Bytes FmtBody(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
              std::uint16_t formatTag = 1);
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
// The 44 bytes in front of a canonical WAV payload of `dataLength` bytes.
Bytes WavHeader(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
                std::uint32_t dataLength);
// "Audi" and the 12-byte header.
Bytes ContainerHeader(std::uint16_t formatCode, std::uint8_t channels, std::uint8_t bitWidth,
                      std::uint16_t sampleRate, std::uint32_t dataLength);
// "Audi", the 12-byte header and the payload.
Bytes ContainerFile(std::uint16_t formatCode, std::uint8_t channels, std::uint8_t bitWidth,
                    std::uint16_t sampleRate, std::uint32_t dataLength, const Bytes& payload);

// Deterministic test signals.
Bytes Pcm16Sine(std::size_t frames, int channels, double hz, std::uint32_t rate);
// `count` bytes of a sine sweep with some noise, for any sample width: the
// same seed gives the same bytes on every platform.
Bytes SignalBytes(std::size_t count, std::uint32_t seed);

// 64-bit FNV-1a: a fingerprint of an output file to compare across builds.
std::uint64_t Fingerprint(const std::uint8_t* data, std::size_t size);
inline std::uint64_t Fingerprint(const Bytes& bytes) {
  return Fingerprint(bytes.data(), bytes.size());
}

}  // namespace nuv::test
