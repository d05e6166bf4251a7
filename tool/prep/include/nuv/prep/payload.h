#pragma once
// How much audio a container's header declares, against what the file
// holds: WAV (RIFF and RIFX), RF64 and BW64 (by the ds64 chunk's 64-bit
// size), AIFF and AIFC, Sony Wave64 and Sun/NeXT AU, which libsndfile reads
// past a cut without a word. Only the few header fields that state the
// payload are read, through a buffered window, so a file of a million small
// chunks costs a walk through its bytes, not a read per chunk; no declared
// size is trusted for anything but the comparison.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nuv::prep {

struct PayloadExtent {
  std::uint64_t declared = 0;  // payload bytes the header states
  std::uint64_t held = 0;      // of those, the bytes the file holds
  bool cut() const { return held < declared; }
};

// nullopt for any other file, or one whose header states no length (an AU
// of unknown size, an RF64 without its ds64).
std::optional<PayloadExtent> DeclaredPayload(const std::string& path);
std::optional<PayloadExtent> DeclaredPayload(std::span<const std::uint8_t> bytes);

}  // namespace nuv::prep
