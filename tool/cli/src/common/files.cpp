// What common/files.h does the same on every system: names for the
// messages, the first bytes of an input, copying a finished output.
#include "common/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "nuv/tool/file_access.h"

namespace nuv::cli {
namespace {

constexpr std::size_t kCopyChunk = 1 << 16;
constexpr std::size_t kTagBytes = 4;

// Copies from the current offset until a read returns 0. After a failure, what was already written
// stays in `to`.
bool CopyRest(int from, int to, std::string& error) {
  char buffer[kCopyChunk];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      // A signal came before any byte did, so the read is simply repeated.
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    if (!tool::WriteAll(to, buffer, static_cast<std::size_t>(n))) {
      error = std::strerror(errno);
      return false;
    }
  }
}

}  // namespace

std::string InputName(const std::string& path) { return IsStdio(path) ? "(standard input)" : path; }

std::string OutputName(const std::string& path) {
  return IsStdio(path) ? "(standard output)" : path;
}

bool PeekTag(OpenedInput& input, std::string& tag, std::string& error) {
  if (!input.streamed) {
    char bytes[kTagBytes] = {};
    // The offset is only asked for, not moved; the tag is taken there rather than at byte 0.
    const auto at = ::lseek(input.fd.get(), 0, SEEK_CUR);
    const std::int64_t n = tool::ReadAt(input.fd.get(), bytes, sizeof bytes,
                                        at < 0 ? 0 : static_cast<std::uint64_t>(at));
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    tag.assign(bytes, static_cast<std::size_t>(n));
    return true;
  }
  // A pipe may give fewer bytes than asked for, so reads repeat until four are held. With one byte
  // already in `head`, the next read asks for 3.
  while (input.head.size() < kTagBytes) {
    char bytes[kTagBytes] = {};
    const ssize_t n = ::read(input.fd.get(), bytes, kTagBytes - input.head.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    // A stream that ends early is no failure: the tag is just shorter.
    if (n == 0) break;
    input.head.append(bytes, static_cast<std::size_t>(n));
  }
  tag = input.head;
  return true;
}

bool CopyAll(int from, int to, std::string& error) {
  // Writing leaves the offset at the end, so it is moved back first. A pipe as `from` fails here,
  // since it cannot seek.
  if (::lseek(from, 0, SEEK_SET) < 0) {
    error = std::strerror(errno);
    return false;
  }
  return CopyRest(from, to, error);
}

}  // namespace nuv::cli
