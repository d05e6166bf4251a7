#pragma once
// Command-line option parsing in the GNU form: "--name VALUE", "--name=VALUE",
// "-n VALUE", "-nVALUE", short flags combined ("-rnq", "-rj4"), a lone "-"
// as an operand, and "--" ending the options wherever it stands. Options
// and operands may be mixed. Each command brings its own table of options,
// so a new option is one row.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nuv::cli {

struct OptionDef {
  const char* longName;   // without the leading "--"
  char shortName;         // 0 when the option has no short form
  const char* valueName;  // what the value is called in help ("N", "DIR"); null for a flag
  const char* help;       // one line for the option list
  bool takesValue() const { return valueName != nullptr; }
  // A value named "[=...]" is optional and given only as "--name=VALUE".
  bool valueOptional() const { return valueName && valueName[0] == '[' && valueName[1] == '='; }
};

struct ParsedArgs {
  std::map<std::string, std::string> values;  // by long name; flags map to ""
  std::vector<std::string> order;             // long names as given, repeats included
  std::vector<std::string> operands;
  // For each option, how many operands came before it (its last time): an
  // option that splits the operands in two, as review's --against does.
  std::map<std::string, std::size_t> operandsBefore;

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  std::optional<std::string> Value(const std::string& name) const;
  // Of `names`, the one given last (as "-n ... -f" lets -f win); empty when
  // none was given.
  std::string Last(std::initializer_list<const char*> names) const;
  // True when anything besides option `name` was given.
  bool HasOtherThan(const std::string& name) const;
};

// Parses `args` against `defs`. On an unknown option or a missing value
// returns false and sets `error` to a message that names the option.
bool ParseArgs(std::span<const std::string> args, std::span<const OptionDef> defs, ParsedArgs& out,
               std::string& error);

// A whole number from `min` to `max`, nothing else (no sign, no trailing text).
bool ParseCount(const std::string& text, unsigned min, unsigned max, unsigned& value);

}  // namespace nuv::cli
