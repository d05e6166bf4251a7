#pragma once
// What both systems' Synthesise share: the template's placeholders.

#include <string>
#include <string_view>

#include "nuv/set/tts.h"

namespace nuv::set {

// `arg` with {output}, {text} and {id} put in.
std::string Substitute(const std::string& arg, std::string_view id, std::string_view text,
                       const std::string& output);

// Whether any argument of `command` holds `placeholder`.
bool Mentions(const TtsCommand& command, std::string_view placeholder);

}  // namespace nuv::set
