/*
 * Closes each descriptor with its owner and carries writes and random bytes through to the end.
 * Both loops resume after EINTR and partial results, so a caller sees only completion or failure.
 */
#include "nuv/tool/fd.h"

#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "nuv/tool/format.h"

namespace nuv::tool {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(std::exchange(other.fd_, -1));
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

// `fd` must not be the descriptor already held: that one is closed before the new value is stored.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, and retrying it could loop forever.
      if (n == 0) errno = EIO;
      return false;
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string ErrorText(int error) { return std::strerror(error); }

std::string RandomSuffix() {
  unsigned char bytes[8] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no randomness means no safe temporary names
    }
    got += static_cast<std::size_t>(n);
  }
  std::string out;
  // Two digits per byte, 0x0a as "0a", so the suffix is 16 characters whatever the bytes.
  for (const unsigned char b : bytes) out += Format("%02x", b);
  return out;
}

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace nuv::tool
