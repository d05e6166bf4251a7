/*
 * Turns the command line's words into a ParsedArgs in one pass from left to right. ParseArgs sorts
 * each word into operand, long option or cluster of short ones, looks options up in the command's
 * table and stores them through Record, which the query methods then rely on. After a failure
 * `out` still holds what came before the bad word, so it is complete only when ParseArgs returns
 * true.
 */
#include "common/args.h"

#include <algorithm>
#include <charconv>

namespace nuv::cli {
namespace {

const OptionDef* FindLong(std::span<const OptionDef> defs, const std::string& name) {
  for (const OptionDef& def : defs)
    if (name == def.longName) return &def;
  return nullptr;
}

const OptionDef* FindShort(std::span<const OptionDef> defs, char name) {
  for (const OptionDef& def : defs)
    if (def.shortName != 0 && def.shortName == name) return &def;
  return nullptr;
}

// A repeated option overwrites its value and position but adds to the order: "-j2 a -j4" leaves
// jobs = "4", two entries in `order` and operandsBefore = 1.
void Record(ParsedArgs& out, const OptionDef& def, std::string value) {
  out.values[def.longName] = std::move(value);
  out.order.emplace_back(def.longName);
  out.operandsBefore[def.longName] = out.operands.size();
}

}  // namespace

// A flag that was given yields an empty string, not nullopt, so the two cases stay distinct.
std::optional<std::string> ParsedArgs::Value(const std::string& name) const {
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::string ParsedArgs::Last(std::initializer_list<const char*> names) const {
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    for (const char* name : names)
      if (*it == name) return *it;
  return "";
}

bool ParsedArgs::HasOtherThan(const std::string& name) const {
  return !operands.empty() ||
         std::any_of(order.begin(), order.end(), [&](const std::string& o) { return o != name; });
}

bool ParseArgs(std::span<const std::string> args, std::span<const OptionDef> defs, ParsedArgs& out,
               std::string& error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is an operand by convention (it names standard input).
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      out.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }

    if (arg[1] == '-') {
      // Only the first '=' splits, so a value may contain more of them. In "--jobs=4" it stands at
      // 6, and the name is the 6 - 2 = 4 characters after the dashes.
      const std::size_t eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const OptionDef* def = FindLong(defs, name);
      if (!def) {
        error = "unknown option '--" + name + "'";
        return false;
      }
      if (!def->takesValue()) {
        if (eq != std::string::npos) {
          error = "option '--" + name + "' takes no value";
          return false;
        }
        Record(out, *def, "");
        continue;
      }
      if (eq != std::string::npos) {
        Record(out, *def, arg.substr(eq + 1));
        continue;
      }
      // The next word is left alone and will be parsed in its own right, so it may become an
      // operand.
      if (def->valueOptional()) {
        Record(out, *def, "");
        continue;
      }
      if (i + 1 >= args.size()) {
        error = "option '--" + name + "' needs a value";
        return false;
      }
      // The next word is taken whatever it looks like, even when it begins with a dash, and ++i
      // keeps the loop from reading it again.
      Record(out, *def, args[++i]);
      continue;
    }

    // A cluster of short options: flags until one that takes a value, which
    // takes the rest of the cluster or, when nothing is left, the next word.
    for (std::size_t at = 1; at < arg.size(); ++at) {
      const OptionDef* def = FindShort(defs, arg[at]);
      if (!def) {
        error = std::string("unknown option '-") + arg[at] + "'";
        if (arg.size() > 2) error += " in '" + arg + "'";
        return false;
      }
      if (!def->takesValue()) {
        Record(out, *def, "");
        continue;
      }
      // "-rj4" records r, then j with "4"; "-rj 4" reaches the next branch. An '=' is not stripped
      // here, so "-j=4" gives the value "=4".
      if (at + 1 < arg.size()) {
        Record(out, *def, arg.substr(at + 1));
      } else if (i + 1 < args.size()) {
        Record(out, *def, args[++i]);
      } else {
        error = std::string("option '-") + arg[at] + "' needs a value";
        return false;
      }
      break;
    }
  }
  return true;
}

bool ParseCount(const std::string& text, unsigned min, unsigned max, unsigned& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  unsigned parsed = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
  // A number too large for unsigned sets ec, and "12x" stops ptr before the end. `value` is
  // written only on success, so a caller's default survives a refusal.
  if (ec != std::errc() || ptr != end || parsed < min || parsed > max) return false;
  value = parsed;
  return true;
}

}  // namespace nuv::cli
