#include "nuv/prompts/header_facts.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "nuv/formats/byte_order.h"
#include "nuv/formats/detect.h"
#include "nuv/formats/format_error.h"

namespace nuv::prompts {
namespace {

HeaderField FieldOf(FormatField field) {
  switch (field) {
    case FormatField::kFormatTag: return HeaderField::kFormatTag;
    case FormatField::kChannels: return HeaderField::kChannels;
    case FormatField::kBits: return HeaderField::kBits;
    case FormatField::kFormatCode: return HeaderField::kFormatCode;
    case FormatField::kBitWidth: return HeaderField::kBitWidth;
    case FormatField::kNone: break;
  }
  return HeaderField::kNone;
}

// The container's payload follows its fixed header.
constexpr std::uint64_t kContainerHeaderBytes = 16;

std::optional<PayloadExtent> ContainerExtent(std::ifstream& file, std::uint64_t size) {
  file.clear();
  file.seekg(0);
  const Detection detection = DetectInputFormat(file);
  if (!detection.accepted() || !detection.isContainer()) return std::nullopt;
  const std::uint64_t declared = detection.params.dataLength;
  const std::uint64_t present = size > kContainerHeaderBytes ? size - kContainerHeaderBytes : 0;
  return PayloadExtent{declared, std::min(declared, present)};
}

}  // namespace

RejectionFacts DescribeRejection(int reason) {
  if (reason < 0 || reason > static_cast<int>(FormatError::kContainerBitWidth)) return {};
  const FormatErrorInfo& row = DescribeFormatError(static_cast<FormatError>(reason));
  return {FieldOf(row.field), row.accepted, row.soxFixes};
}

std::optional<PayloadExtent> ReadPayloadExtent(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::uint8_t head[12];
  if (!file.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  file.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(file.tellg());
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return ContainerExtent(file, size);
  // Every chunk up to the first "data" one, whatever the format says: the
  // reader that refuses a format stops before it. The headers are read
  // through a window, so a file of a million small chunks costs a walk
  // through its bytes, not a read and a seek per chunk.
  std::vector<char> window(1 << 16);
  std::uint64_t windowStart = 0, windowHeld = 0;
  for (std::uint64_t offset = 12; offset + 8 <= size;) {
    if (offset < windowStart || offset + 8 > windowStart + windowHeld) {
      file.clear();
      file.seekg(static_cast<std::streamoff>(offset));
      file.read(window.data(), static_cast<std::streamsize>(window.size()));
      windowStart = offset;
      windowHeld = static_cast<std::uint64_t>(file.gcount());
      if (windowHeld < 8) return std::nullopt;
    }
    const auto* chunk =
        reinterpret_cast<const std::uint8_t*>(window.data()) + (offset - windowStart);
    const std::uint64_t length = LoadLE32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0)
      return PayloadExtent{length, std::min<std::uint64_t>(length, size - offset - 8)};
    offset += 8 + length + (length & 1);
  }
  return std::nullopt;
}

}  // namespace nuv::prompts
