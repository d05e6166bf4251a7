// nuv/tool/fd.h on Windows: descriptors are the C runtime's, over the
// system's handles.
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "nuv/tool/fd.h"

namespace nuv::tool {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // The source is emptied before the old descriptor is closed, so one object owns the new one.
  if (this != &other) reset(std::exchange(other.fd_, -1));
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = fd;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    // _write takes an unsigned count.
    const auto piece = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    const int n = ::_write(fd, at, piece);
    if (n < 0 && errno == EINTR) continue;
    // A write of nothing sets no errno, so EIO is put there in place of a stale value; retrying
    // could loop forever.
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string ErrorText(int error) {
  // win::ErrnoOf turns sharing and lock violations into EBUSY, hence this wording.
  if (error == EBUSY) return "the file is open in another program";
  return std::strerror(error);
}

std::string RandomSuffix() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device random;  // rand_s on MinGW: the system's generator
  std::string suffix(16, '0');
  // 16 divides the generator's 32-bit range evenly, so each digit is equally likely; 16 digits
  // carry 64 random bits.
  for (char& c : suffix) c = kDigits[random() % 16];
  return suffix;
}

void RaiseDescriptorLimit() {}

}  // namespace nuv::tool
