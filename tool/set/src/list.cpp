/*
 * Turns the text of a CSV or JSON prompt list into prompts and a collection of errors.
 * ReadPromptList loads the file and picks a parser; ParseCsvList works on the records SplitCsv
 * yields, ParseJsonList on a parsed document plus the lines ObjectLines finds in the raw text.
 * Both pass field values as text to SetField, so the formats share one set of value rules, and
 * both finish with CheckPrompts, which needs the whole list to find repeated ids. A fault in the
 * overall shape returns early, while faults in single prompts are gathered and reading goes on.
 */
#include "nuv/set/list.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "nuv/tool/file_access.h"

namespace nuv::set {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// SetField's error messages spell out this set and kBits by hand, so a change here needs the
// message changed too.
constexpr std::array<int, 7> kModes = {0, 1, 2, 3, 4, 5, 13};
constexpr std::array<int, 6> kBits = {2, 4, 5, 6, 7, 8};

bool IsField(std::string_view name) {
  return std::find(std::begin(kPromptFields), std::end(kPromptFields), name) !=
         std::end(kPromptFields);
}

// Takes the whole text as one finite number or nothing: '12dB' leaves characters over, an empty
// text fails in from_chars, and 'inf' would parse but is refused by isfinite. from_chars accepts
// no leading plus, so that is cut off first.
std::optional<double> Number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// One field of a prompt from its text, checked; false with `error` set.
bool SetField(Prompt& prompt, std::string_view name, const std::string& value, std::string& error) {
  // Compares as doubles before the cast, so '4.0' is accepted as 4 while '4.5' equals no allowed
  // value and is refused, not cut to 4.
  const auto whole = [&](auto allowed) -> std::optional<int> {
    const std::optional<double> n = Number(value);
    if (!n || std::find(allowed.begin(), allowed.end(), *n) == allowed.end()) return std::nullopt;
    return static_cast<int>(*n);
  };
  // These three are stored even when empty, and CheckPrompts judges that later, so their branches
  // must stay above the empty-value one.
  if (name == "id") {
    prompt.id = value;
  } else if (name == "text") {
    prompt.text = value;
  } else if (name == "source") {
    prompt.source = value;
  } else if (value.empty()) {
    // An empty option column leaves the build's own setting.
  } else if (name == "mode") {
    if (!(prompt.options.mode = whole(kModes))) error = "mode '" + value + "' is not 0-5 or 13";
  } else if (name == "bits") {
    if (!(prompt.options.bits = whole(kBits)))
      error = "bits '" + value + "' is not 2, 4, 5, 6, 7 or 8";
  } else if (name == "target-snr") {
    prompt.options.targetSnr = Number(value);
    if (!prompt.options.targetSnr || *prompt.options.targetSnr < -20 ||
        *prompt.options.targetSnr > 200)
      error = "target-snr '" + value + "' is not a number from -20 to 200";
  } else if (name == "loudness") {
    prompt.options.loudness = Number(value);
    if (!prompt.options.loudness || *prompt.options.loudness < -70 || *prompt.options.loudness > 0)
      error = "loudness '" + value + "' is not a number from -70 to 0";
  } else {
    error = "unknown column '" + std::string(name) + "'";
  }
  // Success is read off the error text, so the caller must pass in an empty string; both parsers
  // make a new one per field.
  return error.empty();
}

// What every list checks once its prompts are read.
void CheckPrompts(PromptList& list) {
  std::map<std::string, std::size_t> seen;
  for (const Prompt& p : list.prompts) {
    if (p.id.empty()) {
      list.errors.push_back({p.line, "empty id"});
    } else if (!IsCIdentifier(p.id)) {
      list.errors.push_back({p.line, "id '" + p.id +
                                         "' is no C identifier (letters, digits and _, not "
                                         "starting with a digit, at most 63)"});
    } else if (const auto [at, fresh] = seen.emplace(p.id, p.line); !fresh) {
      list.errors.push_back(
          {p.line, "id '" + p.id + "' is also on line " + std::to_string(at->second)});
    }
    if (p.text.empty() && p.source.empty())
      list.errors.push_back({p.line, "prompt '" + p.id + "' has neither text nor source"});
    if (p.options.mode && p.options.bits)
      list.errors.push_back({p.line, "prompt '" + p.id + "' sets both mode and bits"});
  }
  // Reported just when nothing else is wrong: a list whose rows were all refused already has
  // errors that explain why it is empty.
  if (list.prompts.empty() && list.errors.empty()) list.errors.push_back({0, "no prompts"});
}

struct CsvRecord {
  std::vector<std::string> fields;
  std::size_t line = 0;
};

// Splits CSV into records; false with `error` on an unterminated quote or a
// quote inside an unquoted field.
bool SplitCsv(std::string_view text, std::vector<CsvRecord>& records, ListError& error) {
  std::size_t line = 1, i = 0;
  while (i < text.size()) {
    CsvRecord record;
    record.line = line;
    std::string field;
    // quoted means the reader is inside quotes now; wasQuoted remembers that the current field had
    // them, which tells an empty quoted field from nothing and catches text after the closing
    // quote.
    bool quoted = false, wasQuoted = false;
    for (;;) {
      if (i == text.size()) {
        if (quoted) {
          // Points to the start of the record, since the unclosed quote has swallowed the rest of
          // the text.
          error = {record.line, "a quoted field is not closed"};
          return false;
        }
        break;
      }
      const char c = text[i++];
      if (quoted) {
        if (c == '"') {
          if (i < text.size() && text[i] == '"') {
            field.push_back('"');
            ++i;
          } else {
            quoted = false;
          }
        } else {
          if (c == '\n') ++line;
          field.push_back(c);
        }
      } else if (c == '"') {
        if (!field.empty() || wasQuoted) {
          error = {line, "a quote inside an unquoted field"};
          return false;
        }
        quoted = wasQuoted = true;
      } else if (c == ',') {
        record.fields.push_back(std::move(field));
        field.clear();
        wasQuoted = false;
      } else if (c == '\r' && i < text.size() && text[i] == '\n') {
        // CRLF: the LF ends the record.
      } else if (c == '\n') {
        ++line;
        break;
      } else {
        if (wasQuoted) {
          error = {line, "text after a closing quote"};
          return false;
        }
        field.push_back(c);
      }
    }
    record.fields.push_back(std::move(field));
    // An empty line is dropped, but a line holding just an empty quoted field counts as a record.
    const bool blank = record.fields.size() == 1 && record.fields[0].empty() && !wasQuoted;
    if (!blank) records.push_back(std::move(record));
  }
  return true;
}

// The line of every object directly inside the top-level prompts array,
// found by reading the text as JSON does (strings skipped), in order.
std::vector<std::size_t> ObjectLines(std::string_view text, int depth) {
  // Relies on the parser having accepted the text, so brackets balance and strings are closed.
  // depth is the number of brackets open around a prompt object: 1 for a bare array, 2 when the
  // array sits in an object.
  std::vector<std::size_t> lines;
  std::size_t line = 1;
  int level = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      // Tested before the level rises: in '[{' the brace is met at level 1 and recorded for depth
      // 1, while objects nested in a prompt lie deeper.
      if (c == '{' && level == depth) lines.push_back(line);
      ++level;
    } else if (c == '}' || c == ']') {
      --level;
    }
  }
  return lines;
}

}  // namespace

// Spells out the ASCII ranges, so the answer does not vary with the locale and the bytes of a
// non-ASCII UTF-8 letter are refused. '_9' passes, '9_' does not.
bool IsCIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Works in stages: a failed split or a faulty header returns at once, as rows could not be matched
// to columns; after that, row faults add up.
PromptList ParseCsvList(std::string_view text) {
  PromptList list;
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  std::vector<CsvRecord> records;
  ListError split;
  if (!SplitCsv(text, records, split)) {
    list.errors.push_back(split);
    return list;
  }
  if (records.empty()) {
    list.errors.push_back({0, "no header row"});
    return list;
  }
  const CsvRecord& header = records.front();
  std::set<std::string> named;
  for (const std::string& column : header.fields) {
    if (!IsField(column)) list.errors.push_back({header.line, "unknown column '" + column + "'"});
    if (!named.insert(column).second)
      list.errors.push_back({header.line, "column '" + column + "' named twice"});
  }
  if (!named.count("id")) list.errors.push_back({header.line, "no 'id' column"});
  if (!named.count("text") && !named.count("source"))
    list.errors.push_back({header.line, "neither a 'text' nor a 'source' column"});
  if (!list.errors.empty()) return list;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    if (record.fields.size() != header.fields.size()) {
      list.errors.push_back({record.line, std::to_string(record.fields.size()) +
                                              " fields where the header has " +
                                              std::to_string(header.fields.size())});
      continue;
    }
    Prompt prompt;
    prompt.line = record.line;
    for (std::size_t f = 0; f < record.fields.size(); ++f) {
      std::string error;
      if (!SetField(prompt, header.fields[f], record.fields[f], error))
        list.errors.push_back({record.line, error});
    }
    // Kept even when a field was refused, so that CheckPrompts still sees its id and content and
    // reports their faults in the same run.
    list.prompts.push_back(std::move(prompt));
  }
  CheckPrompts(list);
  return list;
}

PromptList ParseJsonList(std::string_view text) {
  PromptList list;
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The byte the parser stopped at, as a line.
    const std::size_t at = std::min(e.byte, text.size());
    const std::size_t line =
        1 + static_cast<std::size_t>(
                std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    list.errors.push_back({line, "not JSON"});
    return list;
  }
  const nlohmann::json* prompts = &doc;
  int depth = 1;
  if (doc.is_object()) {
    depth = 2;
    for (const auto& [key, value] : doc.items()) {
      if (key != "prompts" && key != "options")
        list.errors.push_back({0, "unknown key '" + key + "'"});
    }
    if (doc.contains("options")) {
      const nlohmann::json& options = doc["options"];
      if (!options.is_object()) {
        list.errors.push_back({0, "\"options\" is not an object"});
      } else {
        for (const auto& [key, value] : options.items()) {
          if (key == "tts" && value.is_string()) {
            list.tts = value.get<std::string>();
          } else {
            list.errors.push_back({0, "unknown or malformed option '" + key + "'"});
          }
        }
      }
    }
    if (!doc.contains("prompts")) {
      list.errors.push_back({0, "no \"prompts\""});
      return list;
    }
    // operator[] on this non-const object would insert a null for a missing key, hence the
    // contains test first. The pointer leads into doc, which must stay unchanged while it is used.
    prompts = &doc["prompts"];
  }
  if (!prompts->is_array()) {
    list.errors.push_back({0, "the prompts are not an array"});
    return list;
  }
  const std::vector<std::size_t> lines = ObjectLines(text, depth);
  for (std::size_t i = 0; i < prompts->size(); ++i) {
    const nlohmann::json& entry = (*prompts)[i];
    Prompt prompt;
    prompt.line = i < lines.size() ? lines[i] : 0;
    if (!entry.is_object()) {
      list.errors.push_back({prompt.line, "prompt " + std::to_string(i + 1) + " is not an object"});
      continue;
    }
    for (const auto& [key, value] : entry.items()) {
      std::string textValue;
      if (value.is_string()) {
        textValue = value.get<std::string>();
      } else if (value.is_number()) {
        // A number goes on as its JSON text, so 4 and "4" pass the same checks in SetField; an id
        // written as 12 becomes '12' and fails later as an identifier.
        textValue = value.dump();
      } else {
        list.errors.push_back({prompt.line, "'" + key + "' is neither a string nor a number"});
        continue;
      }
      std::string error;
      // Has to come before SetField, which accepts an empty value before it gets to its
      // unknown-name branch.
      if (!IsField(key)) {
        list.errors.push_back({prompt.line, "unknown key '" + key + "'"});
      } else if (!SetField(prompt, key, textValue, error)) {
        list.errors.push_back({prompt.line, error});
      }
    }
    list.prompts.push_back(std::move(prompt));
  }
  CheckPrompts(list);
  return list;
}

PromptList ReadPromptList(const std::string& path) {
  std::ifstream file(tool::PathOf(path), std::ios::binary);
  std::ostringstream text;
  // Streaming a buffer that yields no characters sets failbit, so an empty file takes this exit as
  // well.
  if (!file || !(text << file.rdbuf())) {
    PromptList list;
    list.errors.push_back({0, "cannot be read"});
    return list;
  }
  const std::string content = text.str();
  // Searches the whole path: for 'a.b/list' the extension is 'b/list', which matches neither name
  // and leaves the choice to the content.
  const auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (ext == "json") return ParseJsonList(content);
  if (ext == "csv") return ParseCsvList(content);
  const auto first = content.find_first_not_of(" \t\r\n");
  const bool json = first != std::string::npos && (content[first] == '[' || content[first] == '{');
  return json ? ParseJsonList(content) : ParseCsvList(content);
}

}  // namespace nuv::set
