// Test-only host: reads each file with the preparation layer's reader
// (libsndfile and its codecs) and prints one line per file:
//
//   NAME frames F channels C rate R digest D     (an FNV-1a hash of the float
//                                                 samples' bits)
//   NAME status S
//
// The Windows suite runs the MinGW build (on the libraries
// scripts/cross-libs.sh built) under Wine and compares its lines with the
// Linux build's for FLAC, Ogg Vorbis, Opus, MP3 and WAV inputs.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "nuv/prep/read.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    const nuv::prep::ReadResult read = nuv::prep::ReadAudioFile(path);
    if (!read.ok()) {
      std::printf("%s status %d\n", name.c_str(), static_cast<int>(read.status));
      continue;
    }
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const float sample : read.audio.samples) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &sample, sizeof bits);
      for (int b = 0; b < 4; ++b) {
        hash ^= (bits >> (8 * b)) & 0xFF;
        hash *= 0x100000001B3ull;
      }
    }
    std::printf("%s frames %llu channels %u rate %u digest %016llx\n", name.c_str(),
                static_cast<unsigned long long>(read.audio.frames()),
                static_cast<unsigned>(read.audio.channels), static_cast<unsigned>(read.audio.rate),
                static_cast<unsigned long long>(hash));
  }
  return 0;
}
