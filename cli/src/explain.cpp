#include "explain.h"

#include <filesystem>
#include <optional>

#include "nuv/formats/format_error.h"
#include "text.h"

namespace nuv::cli {
namespace {

// sox turns any WAV it reads into 16-bit PCM with format tag 1 (it writes
// the extensible form only above 16 bits or 2 channels).
constexpr const char* kSoxTo16 = "sox %s -b 16 -e signed-integer %s";
constexpr const char* kSoxToStereo16 = "sox %s -b 16 -e signed-integer -c 2 %s";

// The field each rejection is about, what the converter accepts there, and
// the command that fixes it (null where no tool can).
enum class Field { kNone, kFormatTag, kChannels, kBits, kFormatCode, kBitWidth };
struct RejectionRow {
  FormatError error;
  Field field;
  const char* accepted;
  const char* fix;
};
constexpr RejectionRow kRejectionRows[] = {
    {FormatError::kFmtNotPcm, Field::kFormatTag, "1 (PCM)", kSoxTo16},
    {FormatError::kFmtFloat, Field::kFormatTag, "1 (PCM, integer samples)", kSoxTo16},
    {FormatError::kFmtExtensible, Field::kFormatTag, "1 (plain PCM)", kSoxTo16},
    {FormatError::kFmtChannels, Field::kChannels, "1 or 2", kSoxToStereo16},
    {FormatError::kFmtBits, Field::kBits, "4, 8 or 16", kSoxTo16},
    {FormatError::kContainerFormatCode, Field::kFormatCode, "0x8000 or 0x8001", nullptr},
    {FormatError::kContainerChannels, Field::kChannels, "1 or 2", nullptr},
    {FormatError::kContainerBitWidth, Field::kBitWidth, "2, 4, 5, 6, 7 or 8", nullptr},
};

// Names of the WAV format tags a user is likely to meet.
struct TagName {
  std::uint16_t tag;
  const char* name;
};
constexpr TagName kTagNames[] = {
    {0x0001, "PCM"},      {0x0002, "Microsoft ADPCM"}, {0x0003, "IEEE float"},
    {0x0006, "A-law"},    {0x0007, "mu-law"},          {0x0011, "IMA ADPCM"},
    {0x0055, "MPEG layer 3"}, {0xFFFE, "WAVE_FORMAT_EXTENSIBLE"},
};

std::string DescribeTag(std::uint16_t tag) {
  for (const TagName& entry : kTagNames)
    if (entry.tag == tag) return Format("0x%04X (%s)", tag, entry.name);
  return Format("0x%04X", tag);
}

// "format tag is 0x0003 (IEEE float)", from the fields the reader saw.
std::optional<std::string> FoundValue(Field field, const HeaderFields& seen) {
  switch (field) {
    case Field::kFormatTag:
      if (!seen.formatTag) return std::nullopt;
      if (seen.subFormat)
        return "format tag is " + DescribeTag(*seen.formatTag) + " with sub-format " +
               DescribeTag(*seen.subFormat);
      return "format tag is " + DescribeTag(*seen.formatTag);
    case Field::kChannels:
      if (!seen.channels) return std::nullopt;
      return Format("channel count is %u", *seen.channels);
    case Field::kBits:
      if (!seen.bitsPerSample) return std::nullopt;
      return Format("bits per sample is %u", *seen.bitsPerSample);
    case Field::kFormatCode:
      if (!seen.formatCode) return std::nullopt;
      return Format("format code is 0x%04X", *seen.formatCode);
    case Field::kBitWidth:
      if (!seen.bitsPerSample) return std::nullopt;
      return Format("bit width is %u", *seen.bitsPerSample);
    case Field::kNone: break;
  }
  return std::nullopt;
}

}  // namespace

Rejection ExplainRejection(const Detection& detection, const std::string& inputName) {
  Rejection out;
  out.reason = DescribeFormatError(detection.reason).text;
  for (const RejectionRow& row : kRejectionRows) {
    if (row.error != detection.reason) continue;
    if (const auto found = FoundValue(row.field, detection.seen))
      out.reason = *found + "; accepted: " + row.accepted;
    if (row.fix) {
      const std::filesystem::path in(inputName);
      const std::string fixed =
          (in.parent_path() / (in.stem().string() + "-16bit.wav")).string();
      out.fix = Format(row.fix, ShellQuote(inputName).c_str(), ShellQuote(fixed).c_str());
    }
  }
  return out;
}

}  // namespace nuv::cli
