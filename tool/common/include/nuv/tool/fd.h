#pragma once
// Descriptors as values: closed when they go, files known by device and
// inode, every byte written however the system splits a write.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace nuv::tool {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Device and inode; on Windows, the volume's serial number and the file's
// index on it (its st_ino is always 0), both of which need 64 bits.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator<(const FileId& o) const {
    return device != o.device ? device < o.device : inode < o.inode;
  }
  bool operator==(const FileId& o) const = default;
};
#if !defined(_WIN32)
inline FileId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }
#endif

// Writes all `size` bytes, again after EINTR and short writes. False with
// errno set when a write fails (EIO when one writes nothing).
bool WriteAll(int fd, const void* data, std::size_t size);

// The system's text for an errno value, as strerror gives it; on Windows
// EBUSY, which a replace meets when another program holds the file, says
// so in words (the C runtime's text is "Resource device").
std::string ErrorText(int error);

// A random suffix for temporary names no other process can guess.
std::string RandomSuffix();

// Raises the soft limit on open descriptors to the hard one, for a batch
// that holds every output folder open (Windows has no such limit to raise).
void RaiseDescriptorLimit();

}  // namespace nuv::tool
