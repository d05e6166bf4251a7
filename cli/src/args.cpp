#include "args.h"

#include <charconv>

namespace nuv::cli {
namespace {

const OptionSpec* FindLong(std::span<const OptionSpec> specs, const std::string& name) {
  for (const OptionSpec& spec : specs)
    if (name == spec.longName) return &spec;
  return nullptr;
}

const OptionSpec* FindShort(std::span<const OptionSpec> specs, char name) {
  for (const OptionSpec& spec : specs)
    if (spec.shortName != 0 && spec.shortName == name) return &spec;
  return nullptr;
}

}  // namespace

std::optional<std::string> ParsedArgs::Value(const std::string& name) const {
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool ParseArgs(std::span<const std::string> args, std::span<const OptionSpec> specs,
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

    const OptionSpec* spec = nullptr;
    std::optional<std::string> inlineValue;
    std::string shown;  // the option as the user wrote it, for messages
    if (arg[1] == '-') {
      const std::size_t eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      shown = "--" + name;
      if (eq != std::string::npos) inlineValue = arg.substr(eq + 1);
      spec = FindLong(specs, name);
    } else {
      shown = arg.substr(0, 2);
      if (arg.size() > 2) inlineValue = arg.substr(2);
      spec = FindShort(specs, arg[1]);
    }
    if (!spec) {
      error = "unknown option '" + shown + "'";
      return false;
    }

    if (!spec->takesValue) {
      if (inlineValue) {
        error = "option '" + shown + "' takes no value";
        return false;
      }
      out.values[spec->longName] = "";
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = "option '" + shown + "' needs a value";
        return false;
      }
      inlineValue = args[++i];
    }
    out.values[spec->longName] = *inlineValue;
  }
  return true;
}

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
