/*
 * Turns messages, file names, sizes and times into text fit for a terminal line. File names pass
 * through EscapeName so that control characters in them are shown, not obeyed; ShellQuote reuses
 * those escapes for names to be pasted into a shell. The functions keep no state between calls.
 */
#include "text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace nuv::cli {

// A run of line breaks becomes one ": ", written only once another character follows, so trailing
// breaks vanish: "a\r\n\nb\n" gives "a: b".
std::string OneLine(const std::string& message) {
  std::string line;
  bool inBreak = false;
  for (const char c : message) {
    if (c == '\r' || c == '\n') {
      inBreak = true;
      continue;
    }
    if (inBreak) {
      line += ": ";
      inBreak = false;
    }
    line += c;
  }
  return line;
}

namespace {

// U+0080 to U+009F in UTF-8: the C1 controls, which terminals obey as they
// do ESC sequences (U+009B is CSI).
bool IsC1At(const std::string& text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

bool HasControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f || IsC1At(text, i)) return true;
  }
  return false;
}

}  // namespace

// The backslash is doubled so that a real newline and a backslash followed by n stay distinct.
// Other UTF-8 text passes unchanged.
std::string EscapeName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const auto byte = static_cast<unsigned char>(c);
    if (IsC1At(name, i)) {
      // The increment consumes the second byte of the pair, so U+009B gives \xc2\x9b.
      out += Format("\\xc2\\x%02x", static_cast<unsigned char>(name[++i]));
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7f)
      out += Format("\\x%02x", byte);
    else
      out += c;
  }
  return out;
}

std::string ShellQuote(const std::string& text) {
  // Empty text needs quotes too, or the shell would drop the argument.
  const bool plain = !text.empty() && text.find_first_not_of(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.,/+=:@%") ==
      std::string::npos;
  if (plain) return text;
  // Control characters only survive a terminal in bash's $'...' form.
  if (HasControl(text)) {
    std::string out = "$'";
    for (const char c : EscapeName(text)) out += c == '\'' ? std::string("\\'") : std::string(1, c);
    return out + "'";
  }
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote added and the string reopened.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string FormatBytes(std::uint64_t bytes) {
  // Binary units, as file managers and du -h show them.
  constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return Format("%llu B", static_cast<unsigned long long>(bytes));
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Stops at the last unit, so larger values keep growing in TiB.
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  // One decimal below ten only: 1536 gives "1.5 KiB", 10240 gives "10 KiB".
  return Format(value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
}

std::string FormatElapsed(double seconds) {
  // Converting a negative double to an unsigned type is undefined, hence the clamp. 3725.9 gives
  // "1:02:05", 65 gives "1:05".
  const auto total = static_cast<unsigned long long>(seconds < 0 ? 0 : seconds);
  const unsigned long long h = total / 3600, m = total / 60 % 60, s = total % 60;
  if (h > 0) return Format("%llu:%02llu:%02llu", h, m, s);
  return Format("%llu:%02llu", m, s);
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures, and uses up its argument list, so it works on a copy. A
  // formatting error returns a negative length and yields an empty string.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (length > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    out.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  va_end(args);
  return out;
}

}  // namespace nuv::cli
