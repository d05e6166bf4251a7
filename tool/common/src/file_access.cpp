// nuv/tool/file_access.h on POSIX systems: names are bytes, handed on as
// they are.
#include "nuv/tool/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nuv::tool {
namespace {

FileFacts FactsOf(const struct stat& st) {
  FileFacts facts;
  // A symlink looked at without following is neither regular nor a directory, so it comes out as
  // kOther.
  facts.kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
               : S_ISDIR(st.st_mode) ? FileKind::kDirectory
                                     : FileKind::kOther;
  // st_size is signed; a negative one cast directly would become an enormous size.
  facts.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // Widened before multiplying, so a narrow time_t cannot overflow: 2 s and 5 ns give 2000000005.
  facts.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  facts.links = static_cast<std::uint64_t>(st.st_nlink);
  facts.id = IdOf(st);
  return facts;
}

}  // namespace

std::optional<FileFacts> FactsOfPath(const std::string& path, bool followLinks) {
  struct stat st {};
  if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
    return std::nullopt;
  return FactsOf(st);
}

std::optional<FileFacts> FactsIn(int dir, const std::string& name, bool followLinks) {
  struct stat st {};
  // A relative `name` is looked up from `dir`, whatever the working directory; an absolute one
  // ignores `dir`.
  if (::fstatat(dir, name.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return FactsOf(st);
}

std::optional<FileFacts> FactsOfFd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FactsOf(st);
}

int OpenForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

std::FILE* OpenStdio(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

// Only EINTR is retried. A short count goes back as it is and 0 means end of file, so a caller
// needing all `size` bytes must call again with a later offset.
std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace nuv::tool
