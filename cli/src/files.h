#pragma once
// File handling of the tool around the library's path-based conversion:
// inputs opened without blocking on a FIFO, standard input and output as
// "-", temporaries that no planted name can redirect, and identities by
// device and inode. The library opens files by name, so each descriptor is
// handed to it as /proc/self/fd/N, which names exactly the open file.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>

namespace nuv::cli {

// How long a FIFO may stay without a writer before it is reported.
inline constexpr int kFifoWriterWaitMs = 2000;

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

// The name under which the library can open descriptor `fd`.
std::string FdPath(int fd);

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator<(const FileId& o) const {
    return device != o.device ? device < o.device : inode < o.inode;
  }
  bool operator==(const FileId& o) const = default;
};
inline FileId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// True for the operand that names standard input or output.
inline bool IsStdio(const std::string& path) { return path == "-"; }

// An input ready for the library. A regular file is opened directly. A pipe
// or a device is streamed: the library reads it as it comes and stops where
// the header's length ends, so an endless source (/dev/zero, a recorder on
// standard input) costs neither memory nor disk. A named FIFO is copied first
// into an unnamed temporary file: the library opens it again by name, and
// once its writer has gone that open would wait for another one forever.
struct OpenedInput {
  UniqueFd fd;
  std::uint64_t size = 0;  // bytes the library will read; 0 while streamed
  bool copied = false;
  bool streamed = false;   // size unknown until the conversion has read it
};

// False with `error` set to the system's reason ("No such file or
// directory", "Is a directory", "FIFO with no writer", ...). A FIFO that no
// process writes to within kFifoWriterWaitMs is reported, not waited on.
bool OpenInput(const std::string& path, OpenedInput& out, std::string& error);

// An unnamed, already unlinked file in the temporary folder ($TMPDIR or
// /tmp), for outputs that are finished before they are copied to a pipe.
// Invalid on failure, with errno set.
UniqueFd CreateScratchFile();

// Copies everything from the start of `from` to `to` (which may be a pipe).
// False with `error` set when a read or write fails.
bool CopyAll(int from, int to, std::string& error);

// A random suffix for temporary names no other process can guess.
std::string RandomSuffix();

}  // namespace nuv::cli
