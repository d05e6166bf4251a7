/*
 * Reports the first side file that has an audio file's name or would land on an input, an output
 * or an earlier side file. Each path is reduced to a Place, and Same decides whether two places
 * are one file.
 */
#include "common/clash.h"

#include <filesystem>

#include "common/files.h"
#include "common/text.h"
#include "nuv/prep/read.h"
#include "nuv/tool/file_access.h"

namespace nuv::cli {
namespace fs = std::filesystem;
namespace {

// What a path writes to or reads from: its file's identity where one
// exists (through links), and its resolved path in any case.
struct Place {
  std::optional<FileId> id;
  std::string resolved;
};

Place PlaceOf(const std::string& path) {
  Place place;
  if (const auto facts = tool::FactsOfPath(path)) place.id = facts->id;
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists and normalizes the rest, so a file
  // not yet created can be compared too: "out/../set.json" meets "set.json" when out is a plain
  // folder.
  const fs::path resolved = fs::weakly_canonical(fs::absolute(tool::PathOf(path), ec), ec);
  place.resolved = ec ? path : resolved.string();
  return place;
}

bool Same(const Place& a, const Place& b) {
  // Identity settles it when both files exist, since one file can have several names; a path with
  // no file yet has only its resolved form.
  if (a.id && b.id) return *a.id == *b.id;
  return a.resolved == b.resolved;
}

bool AudioName(const std::string& path) {
  std::string ext = tool::PathOf(path).extension().string();
  // The extension includes its dot, so this drops names with none or with a bare trailing dot.
  if (ext.size() < 2) return false;
  ext.erase(0, 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == "adp" || ext == "wav" || prep::IsReadableExtension(ext);
}

}  // namespace

std::optional<std::string> FindClash(const std::vector<SideFile>& sides,
                                     const std::vector<std::string>& outputs,
                                     const std::vector<std::string>& inputs) {
  // Everything a side file could meet: what is read, what is written.
  struct Other {
    std::string what;
    Place place;
  };
  std::vector<Other> others;
  for (const std::string& input : inputs) {
    if (!IsStdio(input)) others.push_back({"the input " + EscapeName(input), PlaceOf(input)});
  }
  for (const std::string& output : outputs) {
    // An empty output names no file and is passed over, as is standard output.
    if (!output.empty() && !IsStdio(output))
      others.push_back({"the output " + EscapeName(output), PlaceOf(output)});
  }
  for (const SideFile& side : sides) {
    const std::string named = side.option + " " + EscapeName(side.path);
    if (AudioName(side.path))
      return named + " has the name of an audio file; give it a name of its own";
    const Place place = PlaceOf(side.path);
    for (const Other& other : others) {
      if (Same(place, other.place)) return named + " is " + other.what;
    }
    // Added only after its own check, so a side file meets the earlier ones but not itself.
    others.push_back({side.option + " " + EscapeName(side.path), place});
  }
  return std::nullopt;
}

}  // namespace nuv::cli
