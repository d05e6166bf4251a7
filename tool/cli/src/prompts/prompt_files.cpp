/*
 * Expands file and folder operands into one flat list of PromptFile entries, keeping the order of
 * the operands and sorting inside each folder. The name filter applies to files found by a walk,
 * not to those named outright. Results are appended to the caller's list, which may already hold
 * earlier operands' files when a later one fails.
 */
#include "prompts/prompt_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "common/text.h"
#include "nuv/tool/file_access.h"
#include "prepare/route.h"

namespace nuv::cli {
namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char may hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Stem(const fs::path& relative) {
  // Drops the last extension alone and writes '/' on every platform: en/a.b.wav gives en/a.b.
  return (relative.parent_path() / relative.stem()).generic_string();
}

}  // namespace

std::string ReadFailureText(prompts::AudioStatus status, const std::string& detail) {
  std::string text = prompts::AudioStatusText(status);
  if (!detail.empty()) text += ": " + detail;
  return text;
}

bool IsSourceAudioName(const std::string& name) {
  // IsConvertibleName ignores case, so the extension is lowered here too; otherwise X.ADP would
  // slip through as source audio.
  return IsConvertibleName(name) && Lower(tool::PathOf(name).extension().string()) != ".adp";
}

bool ListPromptFiles(const std::vector<std::string>& operands, bool walk, const NameFilter& wanted,
                     std::vector<PromptFile>& files, std::string& error) {
  for (const std::string& operand : operands) {
    std::error_code ec;
    const fs::file_status status = fs::status(tool::PathOf(operand), ec);
    if (ec || !fs::exists(status)) {
      error = "cannot open " + EscapeName(operand) + ": No such file or directory";
      return false;
    }
    if (!fs::is_directory(status)) {
      const fs::path name = tool::PathOf(operand).filename();
      // The folder part is dropped: en/hello.wav gets the stem "hello", the same as fr/hello.wav.
      files.push_back({operand, name.string(), Stem(name)});
      continue;
    }
    if (!walk) {
      error = EscapeName(operand) + " is a folder (give -r to take the files below it)";
      return false;
    }
    std::vector<PromptFile> found;
    // A folder that cannot be opened leaves `it` at the end and `ec` set, which is reported after
    // the loop. Subfolders without read permission are passed over silently.
    fs::recursive_directory_iterator it(tool::PathOf(operand),
                                        fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code typeError;
      // A separate error code, so that one entry of unknown type is skipped without ending the
      // walk.
      if (!it->is_regular_file(typeError)) continue;
      if (!wanted(it->path().filename().string())) continue;
      const fs::path relative = it->path().lexically_relative(tool::PathOf(operand));
      found.push_back({it->path().string(), relative.generic_string(), Stem(relative)});
    }
    if (ec) {
      error = "cannot read folder " + EscapeName(operand) + ": " + ec.message();
      return false;
    }
    // The walk's order is unspecified; sorting makes the list the same on each run.
    std::sort(found.begin(), found.end(),
              [](const PromptFile& a, const PromptFile& b) { return a.relative < b.relative; });
    files.insert(files.end(), found.begin(), found.end());
  }
  return true;
}

}  // namespace nuv::cli
