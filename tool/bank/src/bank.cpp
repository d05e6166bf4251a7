/*
 * Turns audio files into prompts and writes a set of them out as C text or as one binary image.
 * MakePrompt or PromptFromContainer fills each Prompt, then Layout sorts the set and fixes the
 * offsets; FindNameClash, PayloadBytes and the writers come after it, because they take the
 * vector's order as the index order. The C source and the binary form's header share IndexEntries
 * and MarkerEntries, and both forms take their payload from PayloadBytes, so an offset means the
 * same in each. Reading errors come back in SourceResult, while the writers report none and rely
 * on the earlier steps having passed.
 */
#include "nuv/bank/bank.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "nuv/tool/file_access.h"
#include "nuv/tool/format.h"
#include "nuvaudio_api.h"

namespace nuv::bank {
using tool::Format;
namespace {

// Spelled out as ASCII ranges instead of isalnum, so the locale cannot change which names a bank
// gets.
bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Works byte by byte, so a character of two UTF-8 bytes becomes two underscores. Empty text gives
// "p_" and "9" gives "p_9". Different inputs can meet in one identifier ("a-b" and "a_b"), which
// Layout reports later as a duplicate name.
std::string MakeIdentifier(std::string_view text) {
  std::string id;
  id.reserve(text.size() + 2);
  for (const char c : text) id += IsIdentifierChar(c) ? c : '_';
  if (id.empty() || (id[0] >= '0' && id[0] <= '9')) id.insert(0, "p_");
  return id;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The payload's length without padding after the last prompt. It looks at the last prompt alone,
// so Layout must have run: payloads of 5 and 3 bytes sit at 0 and 8, and the end is 11.
std::uint32_t PayloadEnd(const std::vector<Prompt>& prompts) {
  return prompts.empty() ? 0
                         : prompts.back().offset +
                               static_cast<std::uint32_t>(prompts.back().coded.payload.size());
}

// Low byte first, whatever the host's byte order; bits above the lowest 16 are dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
// Low half first, so 0x12345678 is written as 78 56 34 12.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The names are identifiers, so a C string of one needs no escapes.
std::string IndexEntries(const std::vector<Prompt>& prompts) {
  std::string text;
  for (const Prompt& p : prompts) {
    // The order of the values must match the fields of nuv_bank_prompt, since the generated
    // initializer is positional.
    text += Format("    {\"%s\", %uu, %uu, %uu, %uu, %u, %d}", p.name.c_str(), p.offset,
                   static_cast<unsigned>(p.coded.payload.size()), static_cast<unsigned>(p.frames),
                   p.coded.sampleRate, static_cast<unsigned>(p.coded.channels), p.coded.mode);
    // Comparing addresses finds the last element, which gets no comma. Each entry still ends in a
    // newline, which AsMacroLines depends on.
    text += &p == &prompts.back() ? "\n" : ",\n";
  }
  return text;
}

// One row of the marker table, for a loop or a cue alike. A cue is a single point: its start and
// end are equal, and its type and play count are 0.
struct MarkerEntry {
  std::uint32_t prompt;
  std::uint32_t kind;  // NUV_BANK_LOOP 1, NUV_BANK_CUE 2
  std::uint32_t type;
  std::uint64_t start, end;
  std::uint32_t playCount, id;
};

// Every prompt's loops then cues, in index order (Layout's).
std::vector<MarkerEntry> MarkerTable(const std::vector<Prompt>& prompts) {
  std::vector<MarkerEntry> table;
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    // The prompt is referred to by its position in the vector, so sorting the prompts again after
    // this would leave the rows pointing at the wrong ones.
    const auto at = static_cast<std::uint32_t>(i);
    for (const prep::Loop& l : prompts[i].markers.loops)
      table.push_back({at, 1, l.type & 0xFFu, l.start, l.end, l.playCount, l.cueId});
    for (const prep::Cue& c : prompts[i].markers.cues)
      table.push_back({at, 2, 0, c.position, c.position, 0, c.id});
  }
  return table;
}

// Rows in the form of IndexEntries: positional values, no comma after the last, and a newline
// after each, so that the text fits both the C source and a macro.
std::string MarkerEntries(const std::vector<MarkerEntry>& table) {
  std::string text;
  for (const MarkerEntry& m : table) {
    text += Format("    {%uu, %u, %u, %lluu, %lluu, %uu, %uu}", m.prompt, m.kind, m.type,
                   static_cast<unsigned long long>(m.start), static_cast<unsigned long long>(m.end),
                   m.playCount, m.id);
    text += &m == &table.back() ? "\n" : ",\n";
  }
  return text;
}

// Where the payloads start in the binary form: after the index and, in
// version 2, the marker table.
std::uint32_t BinPayloadStart(const std::vector<Prompt>& prompts) {
  // Summed in 64 bits before rounding up to the alignment. Three prompts without markers give 16 +
  // 3 * 20 = 76; with two markers the table adds 8 + 2 * 20, making 124. The 8 are the marker
  // count and entry size that WriteBin puts before the rows, so a change to either function needs
  // the same change in the other.
  std::uint64_t bytes = kBinHeaderBytes + std::uint64_t{kBinEntryBytes} * prompts.size();
  if (HasMarkers(prompts))
    bytes += 8 + std::uint64_t{kBinMarkerBytes} * MarkerTable(prompts).size();
  return static_cast<std::uint32_t>((bytes + kPayloadAlignment - 1) / kPayloadAlignment *
                                    kPayloadAlignment);
}

// A multi-line initializer as the lines of a macro.
std::string AsMacroLines(const std::string& entries) {
  std::string joined;
  for (std::size_t start = 0; start < entries.size();) {
    // Each line must end in a newline. Without one, find returns npos, nl + 1 wraps to 0 and the
    // loop starts over for ever. Empty text is fine and gives an empty result.
    const std::size_t nl = entries.find('\n', start);
    joined += entries.substr(start, nl - start) + " \\\n";
    start = nl + 1;
  }
  return joined;
}

// The header guard: behind a prefix of the tool's own, so that a prompt
// named H (a bank of spelled letters) is no clash.
std::string Guard(const std::string& headerName) {
  // "voice.h" gives NUVAUDIO_BANK_VOICE_H.
  return "NUVAUDIO_BANK_" + MakeIdentifier(Upper(headerName));
}

// The macros <stdint.h> and <stddef.h> define (C99), which the header
// includes through nuv_bank_decode.h: an enum constant such as UINT8_C would
// be replaced by them.
bool IsStandardMacro(std::string_view name) {
  // Built on the first call and kept, as FindNameClash asks once for nearly every name.
  static const std::vector<std::string> macros = [] {
    std::vector<std::string> list = {
        "NULL",        "INTPTR_MIN",  "INTPTR_MAX",     "UINTPTR_MAX",    "INTMAX_MIN",
        "INTMAX_MAX",  "UINTMAX_MAX", "INTMAX_C",       "UINTMAX_C",      "PTRDIFF_MIN",
        "PTRDIFF_MAX", "SIZE_MAX",    "SIG_ATOMIC_MIN", "SIG_ATOMIC_MAX", "WCHAR_MIN",
        "WCHAR_MAX",   "WINT_MIN",    "WINT_MAX"};
    // Builds the regular names as a product of 2 * 3 * 4 * 3 = 72 spellings. Some of them, such as
    // UINT8_MIN, are not defined by C99; they count as taken all the same.
    for (const char* sign : {"INT", "UINT"})
      for (const char* kind : {"", "_LEAST", "_FAST"})
        for (const char* bits : {"8", "16", "32", "64"})
          for (const char* what : {"_MIN", "_MAX", "_C"})
            list.push_back(std::string(sign) + kind + bits + what);
    return list;
  }();
  return std::find(macros.begin(), macros.end(), name) != macros.end();
}

// The opening that the headers of both forms share. It leaves the guard's #ifndef open, so the
// caller must end its text with the matching #endif.
std::string Preamble(const std::vector<Prompt>& prompts, const std::string& id,
                     const std::string& headerName) {
  const std::string guard = Guard(headerName);
  std::string text = Format("/* %s: a bank of %u prompts, written by nuvaudio bank. */\n",
                            headerName.c_str(), static_cast<unsigned>(prompts.size()));
  text += "#ifndef " + guard + "\n#define " + guard + "\n\n";
  text += "#include \"nuv_bank_decode.h\"\n\n";
  const std::string up = Upper(id);
  text += Format("#define %s_COUNT %uu\n", up.c_str(), static_cast<unsigned>(prompts.size()));
  text += Format("#define %s_DATA_BYTES %uu\n\n", up.c_str(), PayloadEnd(prompts));
  text += "/* Positions in the index, in the order of the names. */\nenum " + id + "_id {\n";
  // The enum constant joins the upper-case bank identifier to the prompt's name in its own case:
  // bank "voice" with prompt "yes" gives VOICE_yes. Its value is the prompt's position in the
  // vector, hence in the index.
  for (std::size_t i = 0; i < prompts.size(); ++i)
    text += Format("  %s_%s = %u%s\n", up.c_str(), prompts[i].name.c_str(),
                   static_cast<unsigned>(i), i + 1 == prompts.size() ? "" : ",");
  text += "};\n\n";
  return text;
}

}  // namespace

std::string IdentifierFor(std::string_view relativePath) {
  std::string path(relativePath);
  const std::size_t slash = path.find_last_of('/');
  // The last dot starts an extension only if it lies in the base name and is not its first
  // character. "menu/yes.wav" gives "menu_yes", "v1.2/yes" keeps its folder's dot and gives
  // "v1_2_yes", and ".wav" gives "_wav" instead of an empty name.
  const std::size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
      dot != (slash == std::string::npos ? 0 : slash + 1))
    path.erase(dot);
  return MakeIdentifier(path);
}

std::string BankIdentifier(std::string_view outputPath) {
  // Only the folder is removed here. A dot still in the name becomes an underscore, so "voice.v2"
  // gives "voice_v2".
  return MakeIdentifier(tool::PathOf(outputPath).filename().string());
}

const char* SourceErrorText(SourceError error) {
  // There is no default case, so that a compiler can warn when a new error has no text. kNone
  // falls out to the empty string.
  switch (error) {
    case SourceError::kUnreadable: return "cannot be read";
    case SourceError::kNoOriginal: return "no WAV original beside it to count its samples";
    case SourceError::kOriginalDiffers: return "the WAV beside it is not its original";
    case SourceError::kTooShort: return "its payload is shorter than its original";
    case SourceError::kCodec: return "the codec libraries cannot be loaded or failed";
    case SourceError::kTooLarge: return "too long for a bank's 32-bit fields";
    case SourceError::kNone: break;
  }
  return "";
}

namespace {

// A container's payload as a prompt of `frames` frames, which it must hold
// exactly.
SourceResult WithFrames(const prompts::Coded& coded, std::uint64_t frames, Prompt& prompt,
                        SourceResult& result) {
  // The prompt is filled before the size is checked, so it holds the container's data even when an
  // error is returned; callers must look at the result first.
  prompt.coded = coded;
  prompt.frames = frames;
  const std::uint64_t bits = static_cast<std::uint64_t>(nuv_mode_bits(coded.mode));
  // The codes of all channels are packed together and the total is rounded up to whole bytes. At 4
  // bits a code, 5 mono frames need (20 + 7) / 8 = 3 bytes. Since 6 frames need 3 bytes too, a
  // matching size does not prove the count, which is why it has to come from elsewhere.
  const std::uint64_t needed = (frames * static_cast<unsigned>(coded.channels) * bits + 7) / 8;
  if (coded.payload.size() < needed) {
    result.error = SourceError::kTooShort;
  } else if (coded.payload.size() > needed) {
    // The encoder writes exactly the original's codes; more bytes than that
    // mean the count is not this container's.
    result.error = SourceError::kOriginalDiffers;
  }
  return result;
}

// A master's markers bounded to its own frames (a chunk may name frames
// past the audio).
prep::Markers WithinFrames(const prep::Markers& markers, std::uint32_t rate, std::uint64_t frames) {
  return prep::MapMarkers(markers, rate, rate, 0, frames);
}

}  // namespace

// Decides the binary version and whether the marker names and table exist. It is true exactly when
// MarkerTable gives at least one row, which is the test WriteC and WriteBinHeader use instead.
bool HasMarkers(const std::vector<Prompt>& prompts) {
  for (const Prompt& p : prompts)
    if (!p.markers.loops.empty() || !p.markers.cues.empty()) return true;
  return false;
}

SourceResult MakePrompt(const std::string& path, std::string name, prompts::CodecMode mode,
                        std::uint32_t decisionDelay, Prompt& prompt) {
  SourceResult result;
  // Clears whatever the caller's object held, so no payload, offset or markers of an earlier
  // prompt survive, even on a failed read.
  prompt = Prompt{};
  prompt.name = std::move(name);
  prompt.source = path;
  const prompts::PromptFile file = prompts::ReadPromptFile(path);
  if (!file.ok()) {
    result.error = SourceError::kUnreadable;
    result.read = file.status;
    result.detail = file.detail;
    return result;
  }
  if (!file.isContainer) {
    prompt.coded.mode = mode;
    prompt.coded.channels = file.pcm.channels;
    prompt.coded.sampleRate = file.pcm.sampleRate;
    prompt.frames = file.pcm.frames();
    // Checked before encoding, so a file that is too long never reaches the codec. At two bytes a
    // sample the limit is 2147483647 samples over all channels.
    if (file.pcm.samples.size() * 2 > std::numeric_limits<std::uint32_t>::max()) {
      result.error = SourceError::kTooLarge;
      return result;
    }
    // A codec failure does not return at once: the markers and their faults are still filled in,
    // and the error travels with them.
    if (!prompts::EncodePcm(file.pcm, mode, decisionDelay, prompt.coded.payload))
      result.error = SourceError::kCodec;
    prompt.markers = WithinFrames(file.markers.markers, file.pcm.sampleRate, prompt.frames);
    result.markerFaults = file.markers.faults;
    return result;
  }

  // The container stores bytes: its last byte may end in padding that
  // decodes as a code, so the count comes from the original beside it.
  std::filesystem::path sibling = tool::PathOf(path);
  // "menu/yes.adp" looks for "menu/yes.wav". The path is stored before the read, so the caller can
  // name the file even when it is absent.
  sibling.replace_extension(".wav");
  result.sibling = sibling.string();
  const prompts::PromptFile original = prompts::ReadPromptFile(result.sibling);
  // A sibling that is itself a container has no sample count to offer. This also covers a
  // container whose own name ends in .wav, where the sibling is the same file.
  if (!original.ok() || original.isContainer) {
    result.error = SourceError::kNoOriginal;
    return result;
  }
  // Only the low 16 bits of the original's rate are compared with the container's: an original at
  // 96000 matches a container that says 30464, which is 96000 - 65536.
  if (original.pcm.channels != file.coded.channels ||
      (original.pcm.sampleRate & 0xFFFF) != file.coded.sampleRate) {
    result.error = SourceError::kOriginalDiffers;
    return result;
  }
  // Bounded by the original's frame count, the same count that WithFrames then checks against the
  // payload. WithFrames leaves the markers alone, so setting them first is fine.
  prompt.markers =
      WithinFrames(original.markers.markers, original.pcm.sampleRate, original.pcm.frames());
  result.markerFaults = original.markers.faults;
  return WithFrames(file.coded, original.pcm.frames(), prompt, result);
}

SourceResult PromptFromContainer(const std::string& path, std::string name, std::uint64_t frames,
                                 Prompt& prompt) {
  SourceResult result;
  prompt = Prompt{};
  prompt.name = std::move(name);
  prompt.source = path;
  const prompts::PromptFile file = prompts::ReadPromptFile(path);
  // A readable file that is not a container ends here too, because the given frame count is meant
  // to be checked against an existing payload. No original is consulted on this path, so the
  // prompt has no markers.
  if (!file.ok() || !file.isContainer) {
    result.error = SourceError::kUnreadable;
    return result;
  }
  return WithFrames(file.coded, frames, prompt, result);
}

long Layout(std::vector<Prompt>& prompts) {
  // Names compare byte by byte, so upper case sorts before lower case. The order depends on the
  // names alone and not on how the files were found, and it puts equal names side by side for the
  // check below.
  std::sort(prompts.begin(), prompts.end(),
            [](const Prompt& a, const Prompt& b) { return a.name < b.name; });
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    // Returning here leaves this prompt and those after it without new offsets, so after any
    // result but -1 the set must not be written.
    if (i > 0 && prompts[i].name == prompts[i - 1].name) return static_cast<long>(i);
    prompts[i].offset = static_cast<std::uint32_t>(offset);
    offset += prompts[i].coded.payload.size();
    // Rounds up for the next prompt: after a payload of 5 bytes at 0 the next starts at 8. The
    // payload's own size stays 5, and the gap is filled by PayloadBytes.
    offset = (offset + kPayloadAlignment - 1) / kPayloadAlignment * kPayloadAlignment;
  }
  return -1;
}

// Collects every generated name with what it stands for, sorts them so that equal ones become
// neighbours, and returns the first clash in alphabetical order. In a bank "voice" a prompt COUNT
// clashes with the macro VOICE_COUNT. Case matters: a prompt "data" clashes with the array in a
// bank "VOICE" (VOICE_data), but not in a bank "voice". A new macro or array in a writer must be
// added to this list, or its clashes go unseen.
std::optional<NameClash> FindNameClash(const std::vector<Prompt>& prompts, const std::string& id,
                                       const std::string& headerName) {
  const std::string up = Upper(id);
  struct Name {
    std::string identifier;
    long prompt;
    std::string what;
  };
  // Both forms' names, so that a set that makes one form makes the other.
  // (The enum's tag, ID_id, is of the tags' namespace, where the decoder's
  // nuv_bank_prompt is the only other name, kept off by the prefix rule.)
  std::vector<Name> names = {
      {Guard(headerName), -1, "the header guard"},
      {up + "_COUNT", -1, "the macro of the prompt count"},
      {up + "_DATA_BYTES", -1, "the macro of the payload bytes"},
      {up + "_PAYLOAD_START", -1, "the macro of the binary form's payload start"},
      {up + "_BIN_BYTES", -1, "the macro of the binary file's size"},
      {up + "_INDEX", -1, "the macro of the binary form's index"},
      {id + "_data", -1, "the payload array"},
      {id + "_index", -1, "the index array"},
  };
  // These names are generated only when there is a marker table, so a prompt called MARKERS is
  // refused only in a bank that has one.
  if (HasMarkers(prompts)) {
    names.push_back({up + "_MARKER_COUNT", -1, "the macro of the marker count"});
    names.push_back({up + "_MARKERS", -1, "the macro of the binary form's markers"});
    names.push_back({id + "_markers", -1, "the marker array"});
  }
  for (std::size_t i = 0; i < prompts.size(); ++i)
    names.push_back({up + "_" + prompts[i].name, static_cast<long>(i),
                     "the enum constant of prompt " + prompts[i].name});

  // Sorts positions and leaves the names in place. The sort is stable, so of two equal names the
  // one listed first comes first and the result is the same on every run.
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return names[a].identifier < names[b].identifier;
  });
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Name& n = names[order[k]];
    if (k + 1 < order.size() && names[order[k + 1]].identifier == n.identifier) {
      // Told from the prompt's side when a prompt is one of the two.
      const Name& m = names[order[k + 1]];
      // The bank's own names are listed before the prompts', so in a mixed pair the prompt is
      // usually m. When both are the bank's own, the clash carries -1 as its prompt.
      const Name& first = n.prompt >= 0 ? n : m;
      const Name& second = n.prompt >= 0 ? m : n;
      return NameClash{n.identifier, first.prompt, second.what};
    }
    std::string other;
    // A name with no equal in the bank is still tested against names from outside it: the
    // decoder's prefix, the standard macros, then the reserved forms of two underscores or an
    // underscore and a capital.
    if (n.identifier.starts_with("NUV_BANK_") || n.identifier.starts_with("nuv_bank_"))
      other = "a name of nuv_bank_decode.h, which owns that prefix";
    else if (IsStandardMacro(n.identifier))
      other = "a macro of <stdint.h>";
    else if (n.identifier.starts_with("__") || (n.identifier.size() > 1 && n.identifier[0] == '_' &&
                                                n.identifier[1] >= 'A' && n.identifier[1] <= 'Z'))
      other = "a name C reserves for its implementation";
    if (!other.empty()) return NameClash{n.identifier, n.prompt, other};
  }
  return std::nullopt;
}

std::vector<std::uint8_t> PayloadBytes(const std::vector<Prompt>& prompts) {
  // Starting from zeros fills the alignment gaps, which keeps the output the same from run to run.
  // Offsets must come from Layout, or a copy could run past the end.
  std::vector<std::uint8_t> bytes(PayloadEnd(prompts), 0);
  for (const Prompt& p : prompts)
    std::copy(p.coded.payload.begin(), p.coded.payload.end(), bytes.begin() + p.offset);
  return bytes;
}

CText WriteC(const std::vector<Prompt>& prompts, const std::string& id,
             const std::string& headerName) {
  CText out;
  const std::string up = Upper(id);
  out.header = Preamble(prompts, id, headerName);
  // C++ firmware that includes the header then looks for the arrays under their C names, as the
  // generated .c file defines them.
  out.header += "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
  out.header += "/* Every prompt's payload, each at a multiple of 4 bytes. */\n";
  out.header += "extern const uint8_t " + id + "_data[" + up + "_DATA_BYTES];\n";
  out.header += "extern const nuv_bank_prompt " + id + "_index[" + up + "_COUNT];\n";
  const std::vector<MarkerEntry> markers = MarkerTable(prompts);
  if (!markers.empty()) {
    out.header += Format("\n/* Loops and cues, by prompt. */\n#define %s_MARKER_COUNT %zuu\n",
                         up.c_str(), markers.size());
    out.header += "extern const nuv_bank_marker " + id + "_markers[" + up + "_MARKER_COUNT];\n";
  }
  out.header += "\n";
  out.header += "#ifdef __cplusplus\n}\n#endif\n\n#endif\n";

  out.source = "/* " + id + ": written by nuvaudio bank. */\n";
  out.source += "#include \"" + headerName + "\"\n\n";
  out.source += "const uint8_t " + id + "_data[" + up +
                "_DATA_BYTES] NUV_BANK_ALIGNED NUV_BANK_DATA_ATTR = {\n";
  const std::vector<std::uint8_t> bytes = PayloadBytes(prompts);
  std::size_t next = 0;
  for (const Prompt& p : prompts) {
    out.source += Format("    /* %s: offset %u, %u bytes */\n", p.name.c_str(), p.offset,
                         static_cast<unsigned>(p.coded.payload.size()));
    // A prompt's block runs up to the next one's offset, so the padding zeros are written after
    // the payload they follow. A 5-byte payload followed by offset 8 prints 8 values though its
    // comment says 5 bytes. Were they left out, every later offset would be wrong.
    const std::size_t end = &p == &prompts.back() ? bytes.size() : (&p + 1)->offset;
    // Rows hold up to 16 bytes and start afresh at each prompt. The comma is dropped only after
    // the last byte of the whole bank, not of each prompt.
    for (std::size_t i = next; i < end; i += 16) {
      out.source += "   ";
      for (std::size_t j = i; j < std::min(end, i + 16); ++j)
        out.source += Format(" 0x%02x%s", bytes[j], j + 1 == bytes.size() ? "" : ",");
      out.source += "\n";
    }
    next = end;
  }
  out.source += "};\n\n";
  out.source +=
      "const nuv_bank_prompt " + id + "_index[" + up + "_COUNT] NUV_BANK_INDEX_ATTR = {\n";
  out.source += IndexEntries(prompts);
  out.source += "};\n";
  if (!markers.empty()) {
    out.source += "\nconst nuv_bank_marker " + id + "_markers[" + up +
                  "_MARKER_COUNT] NUV_BANK_INDEX_ATTR = {\n";
    out.source += MarkerEntries(markers);
    out.source += "};\n";
  }
  return out;
}

std::string WriteBinHeader(const std::vector<Prompt>& prompts, const std::string& id,
                           const std::string& headerName) {
  const std::string up = Upper(id);
  std::string text = Preamble(prompts, id, headerName);
  // Computed by the same function WriteBin uses, so the macros agree with the file as long as both
  // are made from the same prompts.
  const std::uint32_t payloadStart = BinPayloadStart(prompts);
  text +=
      "/* Where the first payload byte sits in the binary file; the index's\n"
      " * offsets count from there. */\n";
  text += Format("#define %s_PAYLOAD_START %uu\n", up.c_str(), payloadStart);
  text += Format("#define %s_BIN_BYTES %uu\n\n", up.c_str(), payloadStart + PayloadEnd(prompts));
  text +=
      "/* The index, for a table of the firmware's own:\n"
      " *   const nuv_bank_prompt index[] = " +
      up + "_INDEX; */\n";
  text += "#define " + up + "_INDEX { \\\n";
  // Every entry line ends in a backslash and the closing brace does not, which ends the macro
  // there.
  text += AsMacroLines(IndexEntries(prompts)) + "  }\n";
  const std::vector<MarkerEntry> markers = MarkerTable(prompts);
  if (!markers.empty()) {
    text += Format(
        "\n/* Loops and cues, by prompt:\n *   const nuv_bank_marker markers[] = "
        "%s_MARKERS; */\n",
        up.c_str());
    text += Format("#define %s_MARKER_COUNT %zuu\n", up.c_str(), markers.size());
    text += "#define " + up + "_MARKERS { \\\n" + AsMacroLines(MarkerEntries(markers)) + "  }\n";
  }
  text += "\n#endif\n";
  return text;
}

// Writes header, index, optional marker table and payload in that order, all numbers low byte
// first. Names are not stored: firmware finds a prompt by the position that the header's enum
// gives.
std::vector<std::uint8_t> WriteBin(const std::vector<Prompt>& prompts) {
  const auto count = static_cast<std::uint32_t>(prompts.size());
  const std::uint32_t payloadStart = BinPayloadStart(prompts);
  const bool markers = HasMarkers(prompts);
  // Magic 4, version 2, entry size 2, count 4 and payload start 4 make the 16 bytes of
  // kBinHeaderBytes.
  std::vector<std::uint8_t> out(kBinMagic, kBinMagic + 4);
  Put16(out, markers ? kBinMarkerVersion : kBinVersion);
  Put16(out, kBinEntryBytes);
  Put32(out, count);
  Put32(out, payloadStart);
  // Four 32-bit fields, two single bytes and two zero bytes make the 20 of kBinEntryBytes, and
  // keep the next entry on a multiple of 4.
  for (const Prompt& p : prompts) {
    Put32(out, p.offset);
    Put32(out, static_cast<std::uint32_t>(p.coded.payload.size()));
    Put32(out, static_cast<std::uint32_t>(p.frames));
    Put32(out, p.coded.sampleRate);
    out.push_back(static_cast<std::uint8_t>(p.coded.channels));
    out.push_back(static_cast<std::uint8_t>(p.coded.mode));
    Put16(out, 0);
  }
  if (markers) {
    const std::vector<MarkerEntry> table = MarkerTable(prompts);
    Put32(out, static_cast<std::uint32_t>(table.size()));
    Put32(out, kBinMarkerBytes);
    // 2 + 1 + 1 bytes and four 32-bit fields make the 20 of kBinMarkerBytes.
    for (const MarkerEntry& m : table) {
      Put16(out, m.prompt);
      out.push_back(static_cast<std::uint8_t>(m.kind));
      out.push_back(static_cast<std::uint8_t>(m.type));
      Put32(out, static_cast<std::uint32_t>(m.start));
      Put32(out, static_cast<std::uint32_t>(m.end));
      Put32(out, m.playCount);
      Put32(out, m.id);
    }
  }
  // Brings the file to the payload start recorded in the header. BinPayloadStart must count
  // everything written so far, since a smaller value would make resize cut the tables.
  out.resize(payloadStart, 0);
  const std::vector<std::uint8_t> payload = PayloadBytes(prompts);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace nuv::bank
