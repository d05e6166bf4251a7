#pragma once
// How much audio a container's header declares, against what the file
// holds: WAV (RIFF and RIFX), RF64 and BW64, AIFF and AIFC, Sony Wave64 and
// Sun/NeXT AU, which libsndfile reads past a cut without a word. Only the
// few header fields that state the payload are read, through a buffered
// window; no declared size is trusted for anything but the comparison.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace nuv::prep {

struct PayloadExtent {
  std::uint64_t declared = 0;  // payload bytes the header states
  std::uint64_t held = 0;      // of those, the bytes the file holds
  bool cut() const { return held < declared; }
  bool operator==(const PayloadExtent&) const = default;
};

// Reads up to `size` bytes at `offset` into `out`; returns how many it read.
using ReadAt =
    std::function<std::size_t(std::uint64_t offset, std::uint8_t* out, std::size_t size)>;

// nullopt for any other file, or one whose header states no length (an AU
// of unknown size, an RF64 without its ds64).
std::optional<PayloadExtent> DeclaredPayload(const ReadAt& read, std::uint64_t fileSize);
std::optional<PayloadExtent> DeclaredPayload(std::span<const std::uint8_t> bytes);
std::optional<PayloadExtent> DeclaredPayload(const std::string& path);

}  // namespace nuv::prep
