#pragma once
// What the converter's header reader knows of a file beyond the library's
// probe: for a refusal, the field whose value failed, what that field may
// hold and whether sox can write an acceptable copy (formats' one table of
// rejections, looked up by the reason numbers of nuvaudio_api.h); and how
// much of the payload its header states the file really holds.

#include <cstdint>
#include <optional>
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
};

// The first "data" chunk of a RIFF/WAVE file, whatever its format (a file
// the converter refuses may still be read by libsndfile), or an accepted
// container's payload; nullopt for other files.
std::optional<PayloadExtent> ReadPayloadExtent(const std::string& path);

}  // namespace nuv::prompts
