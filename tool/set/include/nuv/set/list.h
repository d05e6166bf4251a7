#pragma once
// A prompt list: the prompts a set is built from, as CSV with a header row
// or as JSON. Each prompt has an id (a C identifier, since the bank names
// its constants after it), the text it speaks, and optionally a recording
// and options of its own. Every fault of a list is found before anything
// is built, with the file and line it is on.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuv::set {

// Options a prompt may set for itself, over the build's own.
struct PromptOptions {
  std::optional<int> mode;          // codec mode
  std::optional<int> bits;          // or its code width
  std::optional<double> targetSnr;  // dB
  std::optional<double> loudness;   // LUFS

  bool operator==(const PromptOptions&) const = default;
};

struct Prompt {
  std::string id;
  std::string text;
  std::string source;  // the recording, relative to the list's folder; empty: none yet
  PromptOptions options;
  std::size_t line = 0;  // where the prompt starts in its list
};

struct ListError {
  std::size_t line = 0;  // 0: the list as a whole
  std::string message;
};

struct PromptList {
  std::vector<Prompt> prompts;
  std::optional<std::string> tts;  // the list's own TTS command template
  std::vector<ListError> errors;   // empty: the list can be built

  bool ok() const { return errors.empty(); }
};

// The columns (CSV) or keys (JSON) a prompt may have.
inline constexpr std::string_view kPromptFields[] = {"id",   "text",       "source",  "mode",
                                                     "bits", "target-snr", "loudness"};

// A name C takes as an identifier and the bank can use: letters, digits
// and underscores, not starting with a digit, at most 63 characters.
bool IsCIdentifier(std::string_view name);

// CSV as RFC 4180 writes it: a header row naming the columns, fields
// quoted with "" for a quote, quoted fields spanning lines, CRLF or LF line
// ends, a UTF-8 byte order mark tolerated.
PromptList ParseCsvList(std::string_view text);

// JSON: an array of prompt objects, or an object with "prompts" (that
// array) and "options" ({"tts": "COMMAND"}).
PromptList ParseJsonList(std::string_view text);

// Reads `path` and parses it by its extension (.csv or .json; otherwise by
// its first character). A list that cannot be read is one error at line 0.
PromptList ReadPromptList(const std::string& path);

}  // namespace nuv::set
