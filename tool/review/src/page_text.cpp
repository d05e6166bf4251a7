/*
 * Makes names, paths and JSON fit to stand in the page, and fills the page's template. JsonString
 * passes its result through ScriptSafe, while FillTemplate inserts texts unchanged, so they must
 * be escaped beforehand.
 */
#include "page_text.h"

#include <nlohmann/json.hpp>

namespace nuv::review {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

std::string ScriptSafe(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (const char c : json) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

std::string JsonString(std::string_view text) {
  return ScriptSafe(nlohmann::json(std::string(text))
                        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string EncodeUrlPath(std::string_view path) {
  std::string out;
  // Read as unsigned, since a negative value could not index kHex: byte 0xC3 becomes "%C3".
  for (const unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string FillTemplate(std::string_view page, std::initializer_list<TemplatePart> parts) {
  std::string out;
  for (std::size_t at = 0;;) {
    std::size_t next = std::string_view::npos;
    const TemplatePart* found = nullptr;
    for (const TemplatePart& part : parts) {
      const std::size_t hit =
          part.placeholder.empty() ? std::string_view::npos : page.find(part.placeholder, at);
      // The earliest hit wins, and on a tie the part listed first. Empty placeholders count as not
      // found, because they would match without moving `at` forward.
      if (hit < next) {
        next = hit;
        found = &part;
      }
    }
    if (!found) {
      out += page.substr(at);
      return out;
    }
    out += page.substr(at, next - at);
    out += found->text;
    // Continues in `page` after the placeholder, so the loop advances and ends once no placeholder
    // is left.
    at = next + found->placeholder.size();
  }
}

}  // namespace nuv::review
