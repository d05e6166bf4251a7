#pragma once
// The page's markup (with the placeholders the writer fills), its script and
// its style.

namespace nuv::review {

extern const char* const kPageHtml;
extern const char* const kPageScript;
extern const char* const kPageStyle;

}  // namespace nuv::review
