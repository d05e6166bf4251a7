#include "explain.h"

#include <filesystem>
#include <optional>

#include "nuv/formats/format_error.h"
#include "text.h"

namespace nuv::cli {
namespace {

// The field each rejection is about, what the converter accepts there, and
// whether sox can make the file acceptable. sox writes 16-bit PCM with
// format tag 1 whatever it reads, as long as there are at most 2 channels
// (it writes the extensible form above that).
enum class Field { kNone, kFormatTag, kChannels, kBits, kFormatCode, kBitWidth };
struct RejectionRow {
  FormatError error;
  Field field;
  const char* accepted;
  bool soxFixes;
};
constexpr RejectionRow kRejectionRows[] = {
    {FormatError::kFmtNotPcm, Field::kFormatTag, "1 (PCM)", true},
    {FormatError::kFmtFloat, Field::kFormatTag, "1 (PCM, integer samples)", true},
    {FormatError::kFmtExtensible, Field::kFormatTag, "1 (plain PCM)", true},
    {FormatError::kFmtChannels, Field::kChannels, "1 or 2", true},
    {FormatError::kFmtBits, Field::kBits, "4, 8 or 16", true},
    {FormatError::kContainerFormatCode, Field::kFormatCode, "0x8000 or 0x8001", false},
    {FormatError::kContainerChannels, Field::kChannels, "1 or 2", false},
    {FormatError::kContainerBitWidth, Field::kBitWidth, "2, 4, 5, 6, 7 or 8", false},
};

bool BitsAccepted(std::uint32_t bits) { return bits == 4 || bits == 8 || bits == 16; }

// The fields besides the first failing one that would fail too, so that a
// 24-bit file in the extensible form is not told only about its form.
std::string AlsoFailing(const RejectionRow& row, const HeaderFields& seen) {
  std::string also;
  // Float samples come in 32 or 64 bits; saying so adds nothing.
  const bool bitsTold = row.field == Field::kBits || row.error == FormatError::kFmtFloat;
  if (!bitsTold && seen.bitsPerSample && !BitsAccepted(*seen.bitsPerSample))
    also += Format(", and %u bits per sample", *seen.bitsPerSample);
  if (row.field != Field::kChannels && seen.channels && *seen.channels > 2)
    also += Format(", and %u channels", *seen.channels);
  return also;
}

// A header that claims no channels or no bits holds no samples that any
// tool could read back.
bool Readable(const HeaderFields& seen) {
  return seen.channels.value_or(1) != 0 && seen.bitsPerSample.value_or(1) != 0;
}

// The sox command that writes an acceptable copy: 16-bit PCM, mixed down to
// two channels when there are more.
std::string SoxFix(const HeaderFields& seen, const std::string& inputName) {
  const std::string downmix = seen.channels && *seen.channels > 2 ? " -c 2" : "";
  if (inputName == "-")  // a filter in a pipeline
    return "sox -t wav - -t wav -b 16 -e signed-integer" + downmix + " -";
  // sox would take a name that begins with '-' for an option.
  const std::string name = inputName.starts_with('-') ? "./" + inputName : inputName;
  const std::filesystem::path in(name);
  const std::string fixed = (in.parent_path() / (in.stem().string() + "-16bit.wav")).string();
  return "sox " + ShellQuote(name) + " -b 16 -e signed-integer" + downmix + " " +
         ShellQuote(fixed);
}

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
      out.reason = *found + AlsoFailing(row, detection.seen) + "; accepted: " + row.accepted;
    if (row.soxFixes && Readable(detection.seen)) out.fix = SoxFix(detection.seen, inputName);
  }
  return out;
}

}  // namespace nuv::cli
