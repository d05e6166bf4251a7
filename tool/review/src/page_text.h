#pragma once
// The page's text from names and paths that may hold any byte: strings for
// its scripts, URLs for the files it loads, and the filling of its template.

#include <initializer_list>
#include <string>
#include <string_view>

namespace nuv::review {

// A JSON text safe inside a <script> element too: '<', '>' and '&' occur
// only inside its strings, where their escapes mean the same.
std::string ScriptSafe(const std::string& json);

// A JSON string, safe inside a <script> element too. Bytes that are not
// UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

// A path as a URL path: every byte outside the unreserved set
// percent-encoded, '/' kept, so that '#', '?' and '%' in a name stay part
// of it.
std::string EncodeUrlPath(std::string_view path);

struct TemplatePart {
  std::string_view placeholder;
  std::string_view text;
};

// Fills every placeholder of `page` in one pass: what is put in is never
// searched again, so a prompt named "{{SCRIPT}}" stays a name.
std::string FillTemplate(std::string_view page, std::initializer_list<TemplatePart> parts);

}  // namespace nuv::review
