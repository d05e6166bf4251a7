#pragma once
// Files by name, the same on every system the tool runs on: what a path
// names (kind, size, time, identity), opening one for reading, reading at
// an offset, and a std::filesystem::path from the tool's UTF-8 names. On
// Windows every name goes through the wide (UTF-16) calls, so a name in
// Japanese or with an accent opens whatever the ANSI code page.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "nuv/tool/fd.h"

namespace nuv::tool {

enum class FileKind : std::uint8_t { kRegular, kDirectory, kOther };

struct FileFacts {
  FileKind kind = FileKind::kOther;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // last modification, nanoseconds since 1970
  std::uint64_t links = 1;      // hard links to the file
  FileId id;
};

// What `path` names, through symlinks unless `followLinks` is false;
// nullopt with errno set when it names nothing (or cannot be looked at).
std::optional<FileFacts> FactsOfPath(const std::string& path, bool followLinks = true);
std::optional<FileFacts> FactsOfFd(int fd);
// `name` in the open folder `dir` (publish.h's OpenFolder).
std::optional<FileFacts> FactsIn(int dir, const std::string& name, bool followLinks = true);

// An existing file opened for reading, in binary; -1 with errno set.
int OpenForReading(const std::string& path);

// std::fopen of a UTF-8 name; null with errno set.
std::FILE* OpenStdio(const std::string& path, const char* mode);

// Up to `size` bytes from `offset`, leaving the descriptor's own offset
// where it was; the bytes read, or -1 with errno set.
std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);

// The path of a UTF-8 name. A std::string converts to a path in the ANSI
// code page on Windows (and byte for byte elsewhere); this converts from
// UTF-8 everywhere. Its string() is UTF-8 again on both.
inline std::filesystem::path PathOf(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

}  // namespace nuv::tool
