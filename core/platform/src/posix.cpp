// POSIX half of the platform layer: messages, file identity and
// descriptors. Loading the codec libraries is posix_libraries.cpp's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "nuv/platform/platform.h"

namespace nuv::platform {

void ShowMessageBox(const char* text, const char* caption, unsigned /*style*/) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // A path that cannot be examined matches nothing, so an output that does not exist yet counts as
  // different. stat follows symbolic links, so a link and its target do match.
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  // Inode numbers are unique only within one device, hence both comparisons.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t ReadDescriptor(int fd, void* buffer, std::size_t size, int& error) {
  for (;;) {
    // POSIX leaves a request above SSIZE_MAX to the implementation, so it is cut and the caller
    // may get less than asked for. Zero is the end of the input, not an error.
    const ssize_t n = read(fd, buffer, size < SSIZE_MAX ? size : SSIZE_MAX);
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

std::int64_t WriteDescriptor(int fd, const void* buffer, std::size_t size, int& error) {
  const auto* at = static_cast<const char*>(buffer);
  std::size_t left = size;
  while (left > 0) {
    // A write may take only part of the data; the loop goes on from there until nothing is left.
    const ssize_t n = write(fd, at, left < SSIZE_MAX ? left : SSIZE_MAX);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of nothing sets no errno, and retrying it could loop forever, so it is reported as
      // EIO.
      error = n < 0 ? errno : EIO;
      return -1;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(size);
}

std::int64_t SeekDescriptor(int fd, std::int64_t offset, int whence, int& error) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = errno;
    return -1;
  }
  // What lseek does on a device that cannot seek is left to the system, so the type is checked
  // first.
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    error = ESPIPE;
    return -1;
  }
  const off_t at = lseek(fd, static_cast<off_t>(offset), whence);
  if (at < 0) error = errno;
  return at;
}

bool AppendsOnly(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_APPEND) != 0;
}

bool SameOpenFile(int a, int b) {
  struct stat sa {
  }, sb{};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  // Checking one side's type is enough, since equal device and inode mean one file. Two
  // descriptors on the same terminal or pipe give false.
  return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int StreamDescriptor(std::FILE* stream) { return stream ? fileno(stream) : -1; }

}  // namespace nuv::platform
