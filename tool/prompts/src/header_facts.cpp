/*
 * Turns a rejection code, or the header of a file or byte buffer, into plain facts: which header
 * field was at fault, and how many payload bytes are declared against how many are present. Both
 * ReadPayloadExtent overloads ask prep::DeclaredPayload first and turn to ContainerExtent when it
 * gives nothing, so its answer wins where there is one.
 */
#include "nuv/prompts/header_facts.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "nuv/formats/byte_order.h"
#include "nuv/formats/detect.h"
#include "nuv/formats/format_error.h"
#include "nuv/prep/payload.h"
#include "nuv/tool/file_access.h"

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

std::optional<PayloadExtent> ContainerExtent(std::istream& file, std::uint64_t size) {
  // The path overload hands over a stream that stands at its end, so state and position are reset
  // before detection reads the header.
  file.clear();
  file.seekg(0);
  const Detection detection = DetectInputFormat(file);
  if (!detection.accepted() || !detection.isContainer()) return std::nullopt;
  const std::uint64_t declared = detection.params.dataLength;
  // The subtraction is unsigned: without the test a 10-byte file would wrap to a huge count. A
  // 100-byte file has 84 present, so a declared 200 is reported as 200 declared and 84 held.
  const std::uint64_t present = size > kContainerHeaderBytes ? size - kContainerHeaderBytes : 0;
  return PayloadExtent{declared, std::min(declared, present)};
}

}  // namespace

RejectionFacts DescribeRejection(int reason) {
  // A code outside the known range gives default facts and is not cast to the enum.
  if (reason < 0 || reason > static_cast<int>(FormatError::kContainerBitWidth)) return {};
  const FormatErrorInfo& row = DescribeFormatError(static_cast<FormatError>(reason));
  return {FieldOf(row.field), row.accepted, row.soxFixes};
}

std::optional<PayloadExtent> ReadPayloadExtent(const std::string& path) {
  if (const std::optional<prep::PayloadExtent> e = prep::DeclaredPayload(path))
    return PayloadExtent{e->declared, e->held};
  std::ifstream file(tool::PathOf(path), std::ios::binary);
  if (!file) return std::nullopt;
  file.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(file.tellg());
  return ContainerExtent(file, size);
}

std::optional<PayloadExtent> ReadPayloadExtent(std::span<const std::uint8_t> bytes) {
  if (const std::optional<prep::PayloadExtent> e = prep::DeclaredPayload(bytes))
    return PayloadExtent{e->declared, e->held};
  // The length test comes first, so that memcmp does not read past a shorter span.
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "Audi", 4) != 0) return std::nullopt;
  std::istringstream file(std::string(bytes.begin(), bytes.end()));
  return ContainerExtent(file, bytes.size());
}

}  // namespace nuv::prompts
