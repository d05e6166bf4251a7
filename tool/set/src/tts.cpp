/*
 * Turns a command line template into an argument list and fills in its placeholders. ParseTts
 * splits on blanks and quotes itself, with no shell, and refuses a template without {output}.
 * Substitute works on arguments already split, so a text with spaces or quotes stays within one
 * argument.
 */
#include "nuv/set/tts.h"

#include "tts_args.h"

namespace nuv::set {

std::string Substitute(const std::string& arg, std::string_view id, std::string_view text,
                       const std::string& output) {
  std::string out;
  // Only the template is scanned, not what was put in: a text that itself holds {id} is copied as
  // it stands.
  for (std::size_t i = 0; i < arg.size();) {
    if (arg.compare(i, 8, "{output}") == 0) {
      out += output;
      i += 8;
    } else if (arg.compare(i, 6, "{text}") == 0) {
      out += text;
      i += 6;
    } else if (arg.compare(i, 4, "{id}") == 0) {
      out += id;
      i += 4;
    } else {
      out.push_back(arg[i++]);
    }
  }
  return out;
}

bool Mentions(const TtsCommand& command, std::string_view placeholder) {
  for (const std::string& arg : command.argv)
    if (arg.find(placeholder) != std::string::npos) return true;
  return false;
}

std::optional<TtsCommand> ParseTts(std::string_view text, std::string& error) {
  TtsCommand command;
  std::string arg;
  bool inArg = false;
  char quote = 0;
  for (const char c : text) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        arg.push_back(c);
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      // Set at the quote, so '' yields an empty argument. Quotes may also sit inside a word: a"b
      // c"d becomes the single argument ab cd.
      inArg = true;
    } else if (c == ' ' || c == '\t') {
      if (inArg) command.argv.push_back(std::move(arg));
      arg.clear();
      inArg = false;
    } else {
      arg.push_back(c);
      inArg = true;
    }
  }
  if (quote) {
    error = "the TTS command has an unclosed quote";
    return std::nullopt;
  }
  if (inArg) command.argv.push_back(std::move(arg));
  if (command.argv.empty()) {
    error = "the TTS command is empty";
    return std::nullopt;
  }
  if (!Mentions(command, "{output}")) {
    error = "the TTS command does not say where to write: it needs {output}";
    return std::nullopt;
  }
  return command;
}

}  // namespace nuv::set
