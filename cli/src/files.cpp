/*
 * Opens conversion inputs so that the library can read them by name, and moves bytes between
 * descriptors. OpenInput hands over a regular file, a device or an anonymous pipe directly, while
 * a named FIFO is drained into a scratch file first. UniqueFd owns the descriptors along the way,
 * and FdPath names one for as long as it stays open. OpenInput and CopyAll report a failure in
 * `error`, while CreateScratchFile leaves errno for its caller.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "text.h"

namespace nuv::cli {
namespace {

constexpr std::size_t kCopyChunk = 1 << 16;

// A write may take fewer bytes than asked, so the loop goes on with the rest: when 4096 of 65536
// bytes are taken, 61440 remain.
bool WriteAll(int fd, const char* data, std::size_t size, std::string& error) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Waits for the first bytes of a FIFO opened without blocking. A read of 0
// before any writer has come means nobody has the FIFO open for writing;
// EAGAIN means a writer is there and the bytes are on their way.
bool AwaitFifoWriter(int fd, int scratch, std::string& error) {
  char buffer[kCopyChunk];
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kFifoWriterWaitMs);
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) return WriteAll(scratch, buffer, static_cast<std::size_t>(n), error);
    // Nothing has been read yet; CopyRest does the waiting once OpenInput has made the descriptor
    // blocking.
    if (n < 0 && errno == EAGAIN) return true;
    if (n < 0 && errno != EINTR) {
      error = std::strerror(errno);
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error = "FIFO with no writer";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Copies from the current offset until a read gives 0, which on a FIFO means that the last writer
// has closed it. The descriptor must be blocking, since EAGAIN would end the copy as an error.
bool CopyRest(int from, int to, std::string& error) {
  char buffer[kCopyChunk];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    if (!WriteAll(to, buffer, static_cast<std::size_t>(n), error)) return false;
  }
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(std::exchange(other.fd_, -1));
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

// An empty object closes nothing, so errno from a failed open passed in here is still intact when
// OpenInput reads it.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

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
  for (const unsigned char b : bytes) out += Format("%02x", b);
  return out;
}

UniqueFd CreateScratchFile() {
  const char* env = std::getenv("TMPDIR");
  const std::string folder = env && *env ? env : "/tmp";
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return UniqueFd(fd);
  // File systems without unnamed files: a random name, removed at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = folder + "/.nuvaudio-" + RandomSuffix();
    const int named = ::open(name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
    if (named >= 0) {
      ::unlink(name.c_str());
      return UniqueFd(named);
    }
    // Only a name clash is retried; any other error ends the loop with its errno left for the
    // caller.
    if (errno != EEXIST) break;
  }
  return UniqueFd();
}

namespace {

// Status flags belong to the open file description, so for standard input, which is a dup, this
// changes the original descriptor too.
void ClearNonblock(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

// A pipe with no name: opening it again through /proc never waits for a
// writer, unlike a named FIFO.
bool IsAnonymousPipe(int fd) {
  char target[64] = {};
  const ssize_t n = ::readlink(FdPath(fd).c_str(), target, sizeof target - 1);
  return n > 5 && std::string(target, 5) == "pipe:";
}

}  // namespace

bool OpenInput(const std::string& path, OpenedInput& out, std::string& error) {
  UniqueFd source;
  if (IsStdio(path)) {
    // A duplicate, so that closing it leaves standard input itself open.
    source.reset(::dup(STDIN_FILENO));
  } else {
    source.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  }
  struct stat st {};
  if (!source.valid() || ::fstat(source.get(), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = std::strerror(EISDIR);
    return false;
  }
  if (!S_ISFIFO(st.st_mode) || IsAnonymousPipe(source.get())) {
    ClearNonblock(source.get());
    out.streamed = !S_ISREG(st.st_mode);
    out.size = out.streamed ? 0 : static_cast<std::uint64_t>(st.st_size);
    out.fd = std::move(source);
    return true;
  }

  UniqueFd scratch = CreateScratchFile();
  if (!scratch.valid()) {
    error = std::string("cannot create a temporary file: ") + std::strerror(errno);
    return false;
  }
  // Standard input may be in blocking mode, where a timed poll cannot work, so CopyRest alone
  // waits for its end.
  if (!IsStdio(path) && !AwaitFifoWriter(source.get(), scratch.get(), error)) return false;
  ClearNonblock(source.get());
  if (!CopyRest(source.get(), scratch.get(), error)) return false;
  struct stat copied {};
  ::fstat(scratch.get(), &copied);
  // The scratch file's offset stands at its end here; opening it again through FdPath starts at 0,
  // and CopyAll rewinds by itself.
  out.fd = std::move(scratch);
  out.size = static_cast<std::uint64_t>(copied.st_size);
  out.copied = true;
  return true;
}

bool CopyAll(int from, int to, std::string& error) {
  // Rewinding needs a seekable source, so a pipe as `from` fails here with ESPIPE.
  if (::lseek(from, 0, SEEK_SET) < 0) {
    error = std::strerror(errno);
    return false;
  }
  return CopyRest(from, to, error);
}

}  // namespace nuv::cli
