#pragma once
// A table of generated inputs whose converted outputs are pinned by their
// fingerprints: any change to the pipelines' bytes shows here. Sizes cross
// every block and buffer boundary the pipelines have, and the WAV layouts
// cover the chunk walk's paths.

#include <string>
#include <vector>

#include "file_builders.h"

namespace nuv::test {

struct GoldenCase {
  std::string name;
  Bytes input;
};

inline std::vector<GoldenCase> GoldenCases() {
  std::vector<GoldenCase> cases;
  std::uint32_t seed = 1;
  const std::size_t wavSizes[] = {1, 2, 3, 127, 128, 129, 1000, 65535, 65536, 65537, 200003};
  for (std::uint16_t bits : {4, 8, 16})
    for (std::uint16_t channels : {1, 2})
      for (std::size_t size : wavSizes) {
        if (bits == 4 && size > 65537) continue;  // 4-bit payloads widen fourfold
        cases.push_back({"wav" + std::to_string(bits) + "-ch" + std::to_string(channels) + "-" +
                             std::to_string(size),
                         WavFile(channels, 22050, bits, SignalBytes(size, seed++))});
      }

  const Bytes fmt = FmtChunk(2, 44100, 16);
  const Bytes payload = SignalBytes(70001, seed++);
  Bytes fmt18Body(fmt.begin() + 8, fmt.end());
  fmt18Body.push_back(0);
  fmt18Body.push_back(0);
  Bytes chunks;
  Append(chunks, Chunk("LIST", Bytes(26, 'x')));
  Append(chunks, fmt);
  Append(chunks, Chunk("junk", Bytes(5, 1)));  // odd size, no pad byte
  Append(chunks, Chunk("data", payload));
  cases.push_back({"wav-list-junk", Riff(chunks)});
  chunks = Chunk("fmt ", fmt18Body);
  Append(chunks, Chunk("data", payload));
  cases.push_back({"wav-fmt18", Riff(chunks)});
  Bytes bare;
  AppendTag(bare, "WAVE");
  Append(bare, fmt);
  Append(bare, Chunk("data", payload));
  cases.push_back({"wav-bare-wave", bare});
  cases.push_back({"wav-96k", WavFile(1, 96000, 16, payload)});
  Bytes truncated = WavHeader(1, 8000, 16, 100000);
  Append(truncated, payload);  // the header claims more than the file holds
  cases.push_back({"wav-truncated", truncated});
  Bytes trailing = WavHeader(1, 8000, 8, 1000);
  Append(trailing, payload);  // bytes after the "data" chunk are never read
  cases.push_back({"wav-trailing", trailing});

  struct Format {
    std::uint16_t code;
    std::uint8_t width;
  };
  constexpr Format kFormats[] = {{0x8001, 4}, {0x8001, 8}, {0x8000, 2}, {0x8000, 4},
                                 {0x8000, 5}, {0x8000, 6}, {0x8000, 7}, {0x8000, 8}};
  const std::size_t containerSizes[] = {1, 128, 129, 1000, 65537, 100001};
  for (const Format& format : kFormats)
    for (std::uint8_t channels : {1, 2})
      for (std::size_t size : containerSizes) {
        const Bytes body = SignalBytes(size, seed++);
        cases.push_back({"audi-" + std::to_string(format.code) + "-w" +
                             std::to_string(format.width) + "-ch" + std::to_string(channels) + "-" +
                             std::to_string(size),
                         ContainerFile(format.code, channels, format.width, 8000,
                                       static_cast<std::uint32_t>(size), body)});
      }
  const Bytes body = SignalBytes(5000, seed++);
  cases.push_back({"audi-truncated", ContainerFile(0x8001, 1, 4, 8000, 9000, body)});
  cases.push_back({"audi-trailing", ContainerFile(0x8001, 2, 4, 8000, 3000, body)});
  cases.push_back({"audi-empty", ContainerFile(0x8001, 1, 4, 8000, 0, {})});
  return cases;
}

}  // namespace nuv::test
