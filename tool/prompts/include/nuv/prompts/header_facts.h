#pragma once
// What the converter's header reader knows of a file beyond the library's
// probe: for a refusal, the field whose value failed, what that field may
// hold and whether sox can write an acceptable copy (formats' one table of
// rejections, looked up by the reason numbers of nuvaudio_api.h); and how
// much of the payload its header states the file really holds.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nuv::prompts {

enum class HeaderField : std::uint8_t {
  kNone,
  kFormatTag,
  kChannels,
  kBits,
  kFormatCode,
  kBitWidth
};

struct RejectionFacts {
  HeaderField field = HeaderField::kNone;  // the field whose value failed, if one did
  const char* accepted = nullptr;          // what it may hold: "4, 8 or 16"
  bool soxFixes = false;                   // sox writes an acceptable copy
};

// For a nuv_reason; a number outside the enumeration gets no facts.
RejectionFacts DescribeRejection(int reason);

struct PayloadExtent {
  std::uint64_t declared = 0;  // what the header states
  std::uint64_t held = 0;      // what the file holds of it
  bool cut() const { return held < declared; }
  bool operator==(const PayloadExtent&) const = default;
};

// The payload a header states, against what the file holds of it: the
// first "data" chunk of a WAV file (RIFF or RIFX) whatever its format (a
// file the converter refuses may still be read by libsndfile), of RF64 and
// BW64 (by the ds64 chunk's 64-bit size), the SSND chunk of AIFF and AIFC,
// the data chunk of Sony Wave64, the data size of Sun/NeXT AU, or an
// accepted container's payload; nullopt for other files and for a header
// that states no size. Only the few fields that state it are read, through
// a buffered window, and no declared size is trusted for anything but the
// comparison.
std::optional<PayloadExtent> ReadPayloadExtent(const std::string& path);
// The same for a file's bytes in memory.
std::optional<PayloadExtent> ReadPayloadExtent(std::span<const std::uint8_t> bytes);

}  // namespace nuv::prompts
