#include "common/text.h"

namespace nuv::cli {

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

// The length of the valid UTF-8 sequence at `i` (overlong forms, surrogates
// and values past U+10FFFF are not valid), or 0.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size() || at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return length;
}

// Whether the character at `i` is a control that reaches a terminal: C0,
// DEL, a C1 control in UTF-8 (U+0080 to U+009F, which terminals obey as
// they do ESC sequences: U+009B is CSI), or a raw byte 0x80 to 0x9F outside
// any UTF-8 sequence (CSI and the rest on an 8-bit terminal). `length` gets
// the bytes the character spans.
bool IsControlAt(const std::string& text, std::size_t i, std::size_t& length) {
  const auto byte = static_cast<unsigned char>(text[i]);
  length = 1;
  if (byte < 0x80) return byte < 0x20 || byte == 0x7f;
  if (const std::size_t sequence = Utf8Length(text, i); sequence > 0) {
    length = sequence;
    return byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
  }
  return byte <= 0x9F;
}

bool HasControl(const std::string& text) {
  for (std::size_t i = 0, length = 0; i < text.size(); i += length)
    if (IsControlAt(text, i, length)) return true;
  return false;
}

}  // namespace

std::string EscapeName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0, length = 0; i < name.size(); i += length) {
    const char c = name[i];
    if (!IsControlAt(name, i, length)) {
      if (c == '\\')
        out += "\\\\";
      else
        out.append(name, i, length);
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    for (std::size_t k = 0; k < length; ++k)
      out += Format("\\x%02x", static_cast<unsigned char>(name[i + k]));
  }
  return out;
}

std::string ShellQuote(const std::string& text) {
  const bool plain =
      !text.empty() &&
      text.find_first_not_of(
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
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string FormatBytes(std::uint64_t bytes) {
  // Binary units, as file managers and du -h show them.
  constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return Format("%llu B", static_cast<unsigned long long>(bytes));
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  return Format(value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
}

std::string FormatElapsed(double seconds) {
  const auto total = static_cast<unsigned long long>(seconds < 0 ? 0 : seconds);
  const unsigned long long h = total / 3600, m = total / 60 % 60, s = total % 60;
  if (h > 0) return Format("%llu:%02llu:%02llu", h, m, s);
  return Format("%llu:%02llu", m, s);
}

}  // namespace nuv::cli
