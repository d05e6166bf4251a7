#pragma once
// The file operands of bank and review: named files as they are, folders
// walked for the files of the wanted extensions, sorted, each with its path
// below its folder (or its file name) and that path's stem, which names it.

#include <functional>
#include <string>
#include <vector>

#include "nuv/prompts/prompt_audio.h"

namespace nuv::cli {

struct PromptFile {
  std::string path;
  std::string relative;  // below its folder argument, or the file name
  std::string stem;      // `relative` without its extension
};

// Why an input could not be read, as every command says it: the status's
// one text, then the reason behind it where there is one.
std::string ReadFailureText(prompts::AudioStatus status, const std::string& detail);

// Which files a folder walk takes, by their names.
using NameFilter = std::function<bool(const std::string& name)>;

// Audio to encode: every name convert takes but a container's.
bool IsSourceAudioName(const std::string& name);

// False with `error` set for an operand that does not exist, or a folder
// when `walk` is false.
bool ListPromptFiles(const std::vector<std::string>& operands, bool walk, const NameFilter& wanted,
                     std::vector<PromptFile>& files, std::string& error);

}  // namespace nuv::cli
