/*
 * Writes JSON piece by piece into one string, adding commas and escapes. The methods that write a
 * key or a value, or open a container, call BeforeValue first, which decides on a comma from
 * afterKey_ and from first_, a stack with one flag per open container. The caller keeps the order:
 * in an object each Key is followed by one value, and each End needs its Begin, as it pops that
 * stack.
 */
#include "json.h"

#include <cmath>
#include <cstdio>

#include "text.h"

namespace nuv::cli {
namespace {

// Length of the valid UTF-8 sequence at `s[i]`, or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t Utf8Length(const std::string& s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  std::size_t length;
  std::uint32_t cp;
  if (b0 < 0x80) return 1;
  // C0 and C1 could begin only overlong forms, so the leads start at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) { length = 2; cp = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { length = 3; cp = b0 & 0x0F; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { length = 4; cp = b0 & 0x07; }
  else return 0;
  if (i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 80 decodes to 0, ED A0 80 to the surrogate
  // D800, and F4 90 80 80 to 110000.
  if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += Format("\\u%04x", c);
      ++i;
      continue;
    }
    const std::size_t length = Utf8Length(text, i);
    // Only one byte is skipped, so each byte of a broken sequence gets its own U+FFFD and the next
    // valid character is kept.
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  out += '"';
  return out;
}

// In {"a":1,"b":2} Key("a") finds the flag true and clears it, the value 1 only clears afterKey_,
// and Key("b") finds the flag false and writes the comma.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void JsonWriter::BeginObject() {
  // Called before the push, so the comma is judged by the enclosing container.
  BeforeValue();
  out_ += '{';
  first_.push_back(true);
}

void JsonWriter::EndObject() {
  first_.pop_back();
  out_ += '}';
}

void JsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  first_.push_back(true);
}

void JsonWriter::EndArray() {
  first_.pop_back();
  out_ += ']';
}

void JsonWriter::Key(const std::string& key) {
  BeforeValue();
  out_ += JsonString(key);
  out_ += ':';
  afterKey_ = true;
}

void JsonWriter::String(const std::string& value) {
  BeforeValue();
  out_ += JsonString(value);
}

void JsonWriter::Number(std::int64_t value) {
  BeforeValue();
  out_ += Format("%lld", static_cast<long long>(value));
}

void JsonWriter::Number(std::uint64_t value) {
  BeforeValue();
  out_ += Format("%llu", static_cast<unsigned long long>(value));
}

void JsonWriter::Number(double value) {
  BeforeValue();
  // Ten significant digits are kept: 1.0 / 3 becomes 0.3333333333.
  out_ += std::isfinite(value) ? Format("%.10g", value) : std::string("null");
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

}  // namespace nuv::cli
