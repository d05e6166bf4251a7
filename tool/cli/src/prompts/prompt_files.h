#pragma once
// The file operands of bank and review: named files as they are, folders
// walked for the files of the wanted extensions, sorted, each with its path
// below its folder (or its file name) and that path's stem, which names it.

#include <string>
#include <vector>

namespace nuv::cli {

struct PromptFile {
  std::string path;
  std::string relative;  // below its folder argument, or the file name
  std::string stem;      // `relative` without its extension
};

// False with `error` set for an operand that does not exist, or a folder
// when `walk` is false.
bool ListPromptFiles(const std::vector<std::string>& operands, bool walk,
                     const std::vector<std::string>& extensions, std::vector<PromptFile>& files,
                     std::string& error);

}  // namespace nuv::cli
