/*
 * Splits command-line words into operands and option values, guided by a table of option
 * definitions. ParseArgs finds each option by its long or short spelling but files it under the
 * long name, so Value is asked by long name only. It stops at the first bad option with a message,
 * and operands and values gathered until then stay in the result.
 */
#include "args.h"

#include <charconv>

namespace nuv::cli {
namespace {

const OptionDef* FindLong(std::span<const OptionDef> defs, const std::string& name) {
  for (const OptionDef& def : defs)
    if (name == def.longName) return &def;
  return nullptr;
}

const OptionDef* FindShort(std::span<const OptionDef> defs, char name) {
  // A shortName of 0 marks an option that has only a long form.
  for (const OptionDef& def : defs)
    if (def.shortName != 0 && def.shortName == name) return &def;
  return nullptr;
}

}  // namespace

std::optional<std::string> ParsedArgs::Value(const std::string& name) const {
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool ParseArgs(std::span<const std::string> args, std::span<const OptionDef> defs,
               ParsedArgs& out, std::string& error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is an operand by convention (it often names standard input).
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      out.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }

    const OptionDef* def = nullptr;
    std::optional<std::string> inlineValue;
    std::string shown;  // the option as the user wrote it, for messages
    if (arg[1] == '-') {
      // For "--jobs=4" the '=' is at 6, so the name is the 4 characters from 2, "jobs", and the
      // value is "4". "--jobs=" still counts as giving a value, an empty one.
      const std::size_t eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      shown = "--" + name;
      if (eq != std::string::npos) inlineValue = arg.substr(eq + 1);
      def = FindLong(defs, name);
    } else {
      shown = arg.substr(0, 2);
      // "-j4" gives 'j' the value "4". Short flags therefore cannot be bundled: a second letter is
      // taken as a value, which a flag refuses.
      if (arg.size() > 2) inlineValue = arg.substr(2);
      def = FindShort(defs, arg[1]);
    }
    if (!def) {
      error = "unknown option '" + shown + "'";
      return false;
    }

    if (!def->takesValue()) {
      if (inlineValue) {
        error = "option '" + shown + "' takes no value";
        return false;
      }
      out.values[def->longName] = "";
      continue;
    }
    // An optional value has to be attached to its option; the next word is left to be parsed on
    // its own.
    if (!inlineValue && def->valueOptional()) inlineValue = "";
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = "option '" + shown + "' needs a value";
        return false;
      }
      // Takes the next word whatever it looks like, even one starting with '-'.
      inlineValue = args[++i];
    }
    // A repeated option overwrites the earlier value, so the last one wins.
    out.values[def->longName] = *inlineValue;
  }
  return true;
}

// Accepts plain decimal digits only, and leaves `value` untouched on failure. "4x" fails because
// parsing stops before the end, and a number too large for unsigned fails through `ec`.
bool ParseCount(const std::string& text, unsigned min, unsigned max, unsigned& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  unsigned parsed = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
  if (ec != std::errc() || ptr != end || parsed < min || parsed > max) return false;
  value = parsed;
  return true;
}

}  // namespace nuv::cli
