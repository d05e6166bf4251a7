/*
 * Turns format names and tuning options into the settings the library codes with, and carries
 * those settings to and from a set file. ReadFormatSettings looks up the row in kOutputFormats
 * first, since the later checks depend on it, then parses and checks the options; LibraryOptions
 * hands on just the fields that row takes. The `takes` bits of a row drive the refusals, the help
 * text and the JSON fields alike, so a new row gets much of its behaviour from the table. The
 * lookups return pointers into that constant table, which stay valid for the whole run and are not
 * to be freed.
 */
#include "prepare/formats.h"

#include <vector>

#include "common/text.h"

namespace nuv::cli {
namespace {

// The decoder arithmetics the codes are chosen for (NUV_IMA_*, NUV_MS_*).
struct ArithmeticName {
  const char* name;
  std::int32_t value;
  std::uint8_t takes;  // the rows it goes with
};
// "either" is one value shared by both families, so it carries both bits and passes the family
// test for an IMA row and for a Microsoft row.
constexpr ArithmeticName kArithmetics[] = {
    {"product", NUV_IMA_PRODUCT, kTakesImaTarget},
    {"shift-add", NUV_IMA_SHIFT_ADD, kTakesImaTarget},
    {"either", NUV_IMA_EITHER, kTakesImaTarget | kTakesMsTarget},
    {"floor", NUV_MS_FLOOR, kTakesMsTarget},
    {"truncate", NUV_MS_TRUNCATE, kTakesMsTarget},
};

// An --encoder name and the library constant it selects. FormatJson and FormatFromJson spell the
// two names out themselves, so another encoder has to be added there as well.
struct EncoderName {
  const char* name;
  std::int32_t value;
};
constexpr EncoderName kEncoders[] = {
    {"search", NUV_ENCODER_SEARCH},
    {"greedy", NUV_ENCODER_GREEDY},
};

// Both fields of a WAV block are 16 bits wide.
constexpr double kMaxBlockField = 65535;

const std::vector<OptionDef>& WriteDefs() {
  // Static and declared before `defs`, because the definition is given a pointer into this string
  // and the string has to live as long as the list does.
  static const std::string to = "what to write: " + OutputFormatNames() + " ('help formats')";
  static const std::vector<OptionDef> defs = {
      {"to", 0, "FORMAT", to.c_str()},
      {"block-size", 0, "BYTES", "ima-wav, ms-wav: bytes per block (block align)"},
      {"samples-per-block", 0, "N", "ima-wav: 8k+1 per channel; ms-wav: e.g. 32, 64 ... 512"},
      {"arithmetic", 0, "NAME",
       "the decoder the codes are chosen for: IMA product|shift-add|either, MS "
       "floor|truncate|either"},
      {"encoder", 0, "search|greedy", "IMA, MS: the searching encoder (default) or the greedy one"},
  };
  return defs;
}

const std::vector<OptionDef>& ReadDefs() {
  static const std::string from =
      "read every FILE as FORMAT (raw streams are told by .ima, .ul, .al): " + OutputFormatNames();
  static const std::vector<OptionDef> defs = {
      {"from", 0, "FORMAT", from.c_str()},
      {"arithmetic", 0, "NAME", "decode IMA as product|shift-add, MS ADPCM as floor|truncate"},
      {"rate", 0, "HZ", "a raw stream's sample rate (default 8000; compare: the reference's)"},
      {"channels", 0, "N", "a raw stream's channels, 1 or 2 (default 1; compare: the reference's)"},
  };
  return defs;
}

// Folds ASCII letters only, by hand, so the result does not depend on the locale; other bytes pass
// through unchanged.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower;
}

// "ima-wav, ms-wav": the rows that take `what`.
std::string RowsTaking(std::uint8_t what) {
  // One shared bit is enough, so a mask of several bits lists the rows of each: both arithmetic
  // bits together give "ima-wav, ms-wav, ima, ima-le".
  std::string names;
  for (const OutputFormat& f : kOutputFormats)
    if (f.takes & what) names += (names.empty() ? "" : ", ") + std::string(f.name);
  return names;
}

// A missing option counts as success and leaves `value` alone. As the accepted range starts at 1,
// a 0 in the settings can stand for "not given".
bool ReadBlock(const ParsedArgs& args, const char* option, std::uint32_t& value,
               std::string& error) {
  const std::optional<std::string> text = args.Value(option);
  if (!text) return true;
  unsigned number = 0;
  if (!ParseCount(*text, 1, static_cast<unsigned>(kMaxBlockField), number)) {
    error = Format("--%s: '%s' is not a whole number from 1 to 65535", option, text->c_str());
    return false;
  }
  value = number;
  return true;
}

// What a block size must be that does not hang on the channel count.
bool CheckBlocks(const OutputFormat& f, const FormatSettings& s, std::string& error) {
  if (s.blockAlign && s.samplesPerBlock) {
    error = "--block-size and --samples-per-block each set the block; give one";
    return false;
  }
  if (f.format == NUV_FORMAT_IMA_WAV) {
    // The block header holds one sample and each further group holds 8. 505 passes, as 504 is 63 *
    // 8; 512 fails, and 511 / 8 * 8 + 1 offers 505 or 513. A count of 1 would pass the remainder
    // test, so the lower limit of 9 is tested apart.
    if (s.samplesPerBlock && (s.samplesPerBlock < 9 || (s.samplesPerBlock - 1) % 8 != 0)) {
      const std::uint32_t below = s.samplesPerBlock < 9 ? 9 : (s.samplesPerBlock - 1) / 8 * 8 + 1;
      error = Format(
          "--samples-per-block: an IMA block holds 8k+1 samples per channel (%u or %u, not %u; "
          "32, 64 ... 512 are ms-wav's)",
          below, below + 8, s.samplesPerBlock);
      return false;
    }
    // The least a block can be for one channel: 4 bytes of header and 4 of codes. More channels
    // need more, as BlockSizeAdvice words it: 8 passes here, yet two channels start at 16.
    if (s.blockAlign && (s.blockAlign < 8 || s.blockAlign % 4 != 0)) {
      error = Format(
          "--block-size: an IMA block is 4 bytes per channel and a multiple of 4 more "
          "(256, 512, 1024 ...), not %u",
          s.blockAlign);
      return false;
    }
  }
  if (f.format == NUV_FORMAT_MS_WAV) {
    // A Microsoft block header carries two samples per channel already, so 3 is the first count
    // that needs a code.
    if (s.samplesPerBlock && s.samplesPerBlock < 3) {
      error = "--samples-per-block: a Microsoft ADPCM block holds at least 3 samples per channel";
      return false;
    }
    if (s.blockAlign && s.blockAlign < 7) {
      error = "--block-size: a Microsoft ADPCM block is at least 7 bytes per channel";
      return false;
    }
  }
  return true;
}

}  // namespace

// Works from the row passed in, not from the `format` member, which is null when no format was
// named. Fields the row does not take keep what nuv_format_options_init gave them, so the init
// call has to come first.
nuv_format_options FormatSettings::LibraryOptions(const OutputFormat& f) const {
  nuv_format_options options;
  nuv_format_options_init(&options);
  options.format = f.format;
  // A reader's --arithmetic names one decoder: IMA's reach no MS file and
  // the other way round, which keep their default.
  for (const ArithmeticName& a : kArithmetics)
    if (a.value == arithmetic && (a.takes & f.takes)) options.arithmetic = arithmetic;
  if (f.takes & kTakesEncoder) options.encoder = encoder;
  // A size that was not given goes through as 0.
  if (f.takes & kTakesBlocks) {
    options.block_align = blockAlign;
    options.samples_per_block = samplesPerBlock;
  }
  return options;
}

bool IsRawFormat(const OutputFormat& f) {
  return f.format == NUV_FORMAT_IMA_RAW || f.format == NUV_FORMAT_IMA_RAW_LE ||
         f.format == NUV_FORMAT_ULAW || f.format == NUV_FORMAT_ALAW;
}

// An alias is swapped for its table name and looked up again: "U-Law" becomes "u-law", then finds
// the "ulaw" row. The second call ends because no table name is itself an alias; an alias entry
// spelled like its own target would recurse without end.
const OutputFormat* FindOutputFormatByName(std::string_view name) {
  const std::string lower = Lower(name);
  for (const FormatAlias& alias : kFormatAliases)
    if (lower == alias.alias) return FindOutputFormatByName(alias.name);
  for (const OutputFormat& format : kOutputFormats)
    if (lower == format.name) return &format;
  return nullptr;
}

// Expects the dot: ".WAV" finds the PCM row, since the coded WAV rows have byExtension false, and
// ".ulaw" matches through the second extension. That one may be null, so it is tested before the
// comparison.
const OutputFormat* FindOutputFormatByExtension(std::string_view extension) {
  const std::string lower = Lower(extension);
  for (const OutputFormat& format : kOutputFormats)
    if (format.byExtension &&
        (lower == format.extension || (format.otherExtension && lower == format.otherExtension)))
      return &format;
  return nullptr;
}

// Code 0 finds the container's row; a code with no row gives null.
const OutputFormat* FindOutputFormatByCode(int code) {
  for (const OutputFormat& format : kOutputFormats)
    if (format.format == code) return &format;
  return nullptr;
}

// Relies on the container being the first row of the table, so that row must not be moved.
const OutputFormat& ContainerFormat() { return kOutputFormats[0]; }

std::string OutputFormatNames() {
  std::string names;
  for (const OutputFormat& format : kOutputFormats) {
    if (!names.empty()) names += '|';
    names += format.name;
  }
  return names;
}

// The spans look into the function-local static lists, so they remain valid after the call.
std::span<const OptionDef> FormatOptionDefs() { return WriteDefs(); }
std::span<const OptionDef> ReadFormatOptionDefs() { return ReadDefs(); }

// Fills `s` as it goes, so after a false return it may be partly changed and should not be used.
// Without `option` the format stays as the caller set it.
bool ReadFormatSettings(const ParsedArgs& args, const char* option, FormatSettings& s,
                        std::string& error) {
  if (const std::optional<std::string> name = args.Value(option)) {
    s.format = FindOutputFormatByName(*name);
    if (!s.format) {
      error = Format("--%s: '%s' is none of %s ('nuvaudio help formats')", option, name->c_str(),
                     OutputFormatNames().c_str());
      return false;
    }
  }
  const OutputFormat* f = s.format;
  // A writer must name a format before it can tune it; a reader may give --arithmetic without
  // --from, to be matched to the file's format later in LibraryOptions.
  const bool writing = std::string_view(option) == "to";
  // What a tuning option needs: a format that takes it.
  const auto refuse = [&](const char* what, std::uint8_t takes) {
    // The ending depends on what was named: "--block-size applies to ima-wav, ms-wav, not ulaw"
    // with a format, " (--to)" when a writer named none, nothing for a reader. The temporary
    // strings behind c_str() last until the whole call is done.
    error = Format("--%s applies to %s%s", what, RowsTaking(takes).c_str(),
                   f         ? Format(", not %s", f->name).c_str()
                   : writing ? " (--to)"
                             : "");
    return false;
  };
  // The numbers are parsed before the format is considered, so a malformed size is reported as
  // such even where the format takes no block size.
  if (!ReadBlock(args, "block-size", s.blockAlign, error) ||
      !ReadBlock(args, "samples-per-block", s.samplesPerBlock, error))
    return false;
  for (const char* block : {"block-size", "samples-per-block"})
    if (args.Has(block) && (!f || !(f->takes & kTakesBlocks))) return refuse(block, kTakesBlocks);
  // With no format there is nothing to check: the loop above has already refused both block
  // options.
  if (f && !CheckBlocks(*f, s, error)) return false;
  if (const std::optional<std::string> name = args.Value("encoder")) {
    if (!f || !(f->takes & kTakesEncoder)) return refuse("encoder", kTakesEncoder);
    const EncoderName* found = nullptr;
    // Matched exactly, so unlike a format name it must be in lower case.
    for (const EncoderName& e : kEncoders)
      if (*name == e.name) found = &e;
    if (!found) {
      error = "--encoder: '" + *name + "' is neither search nor greedy";
      return false;
    }
    s.encoder = found->value;
  }
  if (const std::optional<std::string> name = args.Value("arithmetic")) {
    const std::uint8_t targets = kTakesImaTarget | kTakesMsTarget;
    if ((writing && !f) || (f && !(f->takes & targets))) return refuse("arithmetic", targets);
    const ArithmeticName* found = nullptr;
    // With a format known, the name must also belong to its family: "floor" is refused for ima,
    // and the message then offers "product, shift-add, either". Without one, a name from either
    // family is accepted.
    for (const ArithmeticName& a : kArithmetics)
      if (*name == a.name && (!f || (a.takes & f->takes))) found = &a;
    if (!found) {
      std::string names;
      for (const ArithmeticName& a : kArithmetics)
        if (!f || (a.takes & f->takes)) names += (names.empty() ? "" : ", ") + std::string(a.name);
      error = "--arithmetic: '" + *name + "' is none of " + names + (f ? " for " : "") +
              (f ? f->name : "");
      return false;
    }
    // A reader's "either" is the product: the codes it leaves move alike.
    s.arithmetic = found->value;
  }
  return true;
}

// Lists the rows from the tables, so new formats and aliases show up by themselves; the option
// spellings below are written out and need changing by hand.
std::string FormatsHelp() {
  std::string out =
      "Formats: --to FORMAT writes one, --from FORMAT (info, compare) reads one.\n"
      "Without --to an output's extension decides between adp and wav.\n\n";
  for (const OutputFormat& f : kOutputFormats) {
    std::string names;
    for (const FormatAlias& a : kFormatAliases)
      if (std::string_view(a.name) == f.name)
        names += (names.empty() ? "" : ", ") + std::string(a.alias);
    std::string ext = f.extension;
    if (f.otherExtension) ext += std::string(" ") + f.otherExtension;
    out += Format("  %-9s %-10s %s\n", f.name, ext.c_str(), f.summary);
    // Empty name and extension fields keep the column widths, so this text starts under the
    // summary, after 2 + 9 + 1 + 10 + 1 = 23 characters.
    if (!names.empty()) out += Format("  %-9s %-10s also: %s\n", "", "", names.c_str());
    std::string takes;
    // Each piece brings its own leading space, which is why "takes%s" has none.
    if (f.takes & kTakesBlocks) takes += " --block-size|--samples-per-block";
    if (f.takes & kTakesImaTarget) takes += " --arithmetic product|shift-add|either";
    if (f.takes & kTakesMsTarget) takes += " --arithmetic floor|truncate|either";
    if (f.takes & kTakesEncoder) takes += " --encoder";
    if (!takes.empty()) out += Format("  %-9s %-10s takes%s\n", "", "", takes.c_str());
  }
  out +=
      "\nThe WAV forms are named .wav; only --to tells them from PCM WAV. Raw streams\n"
      "carry no rate or channels: readers are told them (sox -r 8000 -c 1 -t ul).\n";
  return out;
}

// Writes just the settings the row takes, so a container gives its name alone.
nlohmann::ordered_json FormatJson(const OutputFormat& f, const FormatSettings& s) {
  nlohmann::ordered_json j;
  j["name"] = f.name;
  if (f.takes & (kTakesImaTarget | kTakesMsTarget)) {
    const char* name = nullptr;
    for (const ArithmeticName& a : kArithmetics)
      if (a.value == s.arithmetic) name = a.name;
    // A value with no name in the table is written as null; FormatFromJson skips anything but a
    // string there and keeps the default.
    j["arithmetic"] = name ? nlohmann::ordered_json(name) : nlohmann::ordered_json(nullptr);
  }
  if (f.takes & kTakesEncoder) j["encoder"] = s.encoder == NUV_ENCODER_GREEDY ? "greedy" : "search";
  if (f.takes & kTakesBlocks) {
    // A 0 is written as it stands and reads back as "not given".
    j["blockAlign"] = s.blockAlign;
    j["samplesPerBlock"] = s.samplesPerBlock;
  }
  return j;
}

// A null record is the container, but an object must have a string name that the lookup knows,
// aliases included.
std::optional<FormatSettings> FormatFromJson(const nlohmann::ordered_json& j) {
  FormatSettings s;
  s.format = &ContainerFormat();
  if (j.is_null()) return s;
  if (!j.is_object() || !j.contains("name") || !j["name"].is_string()) return std::nullopt;
  s.format = FindOutputFormatByName(j["name"].get<std::string>());
  if (!s.format) return std::nullopt;
  if (const auto a = j.find("arithmetic"); a != j.end() && a->is_string()) {
    for (const ArithmeticName& name : kArithmetics)
      if (a->get<std::string>() == name.name) s.arithmetic = name.value;
  }
  if (j.value("encoder", "search") == "greedy") s.encoder = NUV_ENCODER_GREEDY;
  // The type of the default decides the type that is read, hence 0u; a missing key leaves the size
  // not given.
  s.blockAlign = j.value("blockAlign", 0u);
  s.samplesPerBlock = j.value("samplesPerBlock", 0u);
  return s;
}

// Does the per-channel sums that CheckBlocks cannot: two IMA channels need 8 bytes and a multiple
// of 8 more. A mono Microsoft block starts at 7 + 1 = 8 bytes, and as each code byte holds two
// samples after the two in the header, its count is even; with two channels a byte adds one sample
// to each, and the least is 14. Other formats get an empty string.
std::string BlockSizeAdvice(const OutputFormat& f, std::uint32_t channels) {
  if (f.format == NUV_FORMAT_IMA_WAV)
    return Format("a %u-channel IMA block is %u bytes and a multiple of %u more", channels,
                  4 * channels, 4 * channels);
  if (f.format == NUV_FORMAT_MS_WAV)
    return Format(
        "a %u-channel Microsoft ADPCM block is at least %u bytes%s, within 65535 bytes "
        "and samples",
        channels, 7 * channels + (channels == 1 ? 1 : 0),
        channels == 1 ? " and holds an even count of samples" : "");
  return {};
}

}  // namespace nuv::cli
