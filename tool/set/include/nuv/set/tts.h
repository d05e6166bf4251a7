#pragma once
// Placeholders for prompts that have text and no recording yet: a speech
// synthesiser run as a command template. The template is split into
// arguments once and run without a shell, so nothing in a prompt's text or
// id can become a command; the text goes in as one argument where the
// template says {text}, or on the command's standard input otherwise.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuv::set {

// espeak-ng (a Debian package the install script installs), reading the
// text on its standard input and writing a WAV file.
inline constexpr std::string_view kDefaultTts = "espeak-ng -w {output}";

struct TtsCommand {
  std::vector<std::string> argv;  // as written, placeholders still in
};

// Splits a template at spaces, with '...' and "..." quoting as a shell
// would (no expansions); the arguments may hold {output} (required),
// {text} and {id}. nullopt with `error` set for a malformed template.
std::optional<TtsCommand> ParseTts(std::string_view text, std::string& error);

struct TtsRun {
  bool ok = false;
  std::string error;  // why not, for the report
};

// Runs the command for one prompt, waiting at most `timeout`; the command
// must exit 0 and leave a non-empty file at `output`.
TtsRun Synthesise(const TtsCommand& command, std::string_view id, std::string_view text,
                  const std::string& output,
                  std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace nuv::set
