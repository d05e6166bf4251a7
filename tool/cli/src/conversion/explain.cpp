#include "conversion/explain.h"

#include <filesystem>
#include <optional>

#include "common/text.h"
#include "nuv/prompts/header_facts.h"
#include "nuv/tool/file_access.h"

namespace nuv::cli {
namespace {
using prompts::HeaderField;
using prompts::RejectionFacts;

std::optional<std::uint32_t> Field(const nuv_result& r, std::uint32_t bit, std::uint32_t value) {
  if ((r.fields & bit) == 0) return std::nullopt;
  return value;
}

bool BitsAccepted(std::uint32_t bits) { return bits == 4 || bits == 8 || bits == 16; }

// The fields besides the first failing one that would fail too, so that a
// 24-bit file in the extensible form is not told only about its form.
std::string AlsoFailing(const RejectionFacts& row, const nuv_result& r) {
  std::string also;
  const auto bits = Field(r, NUV_FIELD_BITS, r.bits_per_sample);
  const auto channels = Field(r, NUV_FIELD_CHANNELS, r.channels);
  // Float samples come in 32 or 64 bits; saying so adds nothing.
  const bool bitsTold = row.field == HeaderField::kBits || r.reason == NUV_REASON_FMT_FLOAT;
  if (!bitsTold && bits && !BitsAccepted(*bits)) also += Format(", and %u bits per sample", *bits);
  if (row.field != HeaderField::kChannels && channels && *channels > 2)
    also += Format(", and %u channels", *channels);
  return also;
}

// A header that claims no channels or no bits holds no samples that any
// tool could read back.
bool Readable(const nuv_result& r) {
  return Field(r, NUV_FIELD_CHANNELS, r.channels).value_or(1) != 0 &&
         Field(r, NUV_FIELD_BITS, r.bits_per_sample).value_or(1) != 0;
}

// The sox command that writes an acceptable copy: 16-bit PCM, mixed down to
// two channels when there are more.
std::string SoxFix(const nuv_result& r, const std::string& inputName) {
  const std::string downmix =
      Field(r, NUV_FIELD_CHANNELS, r.channels).value_or(0) > 2 ? " -c 2" : "";
  if (inputName == "-")  // a filter in a pipeline
    return "sox -t wav - -t wav -b 16 -e signed-integer" + downmix + " -";
  // sox would take a name that begins with '-' for an option.
  const std::string name = inputName.starts_with('-') ? "./" + inputName : inputName;
  const std::filesystem::path in = tool::PathOf(name);
  // Its folder as it was written, separator and all ("\\" on Windows).
  const std::string file = in.filename().string();
  const std::string fixed =
      name.substr(0, name.size() - file.size()) + in.stem().string() + "-16bit.wav";
  return "sox " + ShellQuote(name) + " -b 16 -e signed-integer" + downmix + " " + ShellQuote(fixed);
}

// Names of the WAV format tags a user is likely to meet.
struct TagName {
  std::uint16_t tag;
  const char* name;
};
constexpr TagName kTagNames[] = {
    {0x0001, "PCM"},          {0x0002, "Microsoft ADPCM"},
    {0x0003, "IEEE float"},   {0x0006, "A-law"},
    {0x0007, "mu-law"},       {0x0011, "IMA ADPCM"},
    {0x0055, "MPEG layer 3"}, {0xFFFE, "WAVE_FORMAT_EXTENSIBLE"},
};

std::string DescribeTag(std::uint32_t tag) {
  for (const TagName& entry : kTagNames)
    if (entry.tag == tag) return Format("0x%04X (%s)", tag, entry.name);
  return Format("0x%04X", tag);
}

// "format tag is 0x0003 (IEEE float)", from the fields the reader saw.
std::optional<std::string> FoundValue(HeaderField field, const nuv_result& r) {
  switch (field) {
    case HeaderField::kFormatTag:
      if (!(r.fields & NUV_FIELD_FORMAT_TAG)) return std::nullopt;
      if (r.fields & NUV_FIELD_SUB_FORMAT)
        return "format tag is " + DescribeTag(r.format_tag) + " with sub-format " +
               DescribeTag(r.sub_format);
      return "format tag is " + DescribeTag(r.format_tag);
    case HeaderField::kChannels:
      if (!(r.fields & NUV_FIELD_CHANNELS)) return std::nullopt;
      return Format("channel count is %u", r.channels);
    case HeaderField::kBits:
      if (!(r.fields & NUV_FIELD_BITS)) return std::nullopt;
      return Format("bits per sample is %u", r.bits_per_sample);
    case HeaderField::kFormatCode:
      if (!(r.fields & NUV_FIELD_FORMAT_CODE)) return std::nullopt;
      return Format("format code is 0x%04X", r.format_code);
    case HeaderField::kBitWidth:
      if (!(r.fields & NUV_FIELD_BITS)) return std::nullopt;
      return Format("bit width is %u", r.bits_per_sample);
    case HeaderField::kNone: break;
  }
  return std::nullopt;
}

}  // namespace

Rejection ExplainRejection(const nuv_result& result, const std::string& inputName) {
  const RejectionFacts row = prompts::DescribeRejection(result.reason);
  Rejection out;
  out.reason = nuv_reason_text(result.reason);
  if (row.accepted)
    if (const auto found = FoundValue(row.field, result))
      out.reason = *found + AlsoFailing(row, result) + "; accepted: " + row.accepted;
  if (row.soxFixes && Readable(result)) out.fix = SoxFix(result, inputName);
  return out;
}

}  // namespace nuv::cli
