// The POSIX half of common/files.h: descriptors opened without blocking on
// a FIFO, unnamed scratch files.
#include "common/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/text.h"

namespace nuv::cli {
namespace {

void ClearNonblock(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

// Waits for a writer on a FIFO opened without blocking. Until a writer has
// opened it, poll reports nothing (not even a hang-up), so an answer within
// the wait means a writer came; after it, a read tells EAGAIN (a writer is
// there, silent) from 0 (none). A byte read then is kept in `head`.
bool AwaitFifoWriter(int fd, std::string& head, std::string& error) {
  pollfd watch{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&watch, 1, kFifoPeerWaitMs);
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      error = std::strerror(errno);
      return false;
    }
    break;
  }
  char byte = 0;
  const ssize_t n = ::read(fd, &byte, 1);
  if (n == 1) {
    head.assign(1, byte);
    return true;
  }
  if (n < 0 && errno == EAGAIN) return true;
  error = n < 0 ? std::strerror(errno) : "FIFO with no writer";
  return false;
}

bool gClosed[3] = {false, false, false};

}  // namespace

void HoldClosedStandardStreams() {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one, the ones below being open.
    const int held = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    gClosed[fd] = true;
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

bool StandardStreamClosed(int fd) { return fd >= 0 && fd < 3 && gClosed[fd]; }

UniqueFd CreateScratchFile() {
  const char* env = std::getenv("TMPDIR");
  const std::string folder = env && *env ? env : "/tmp";
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return UniqueFd(fd);
  // File systems without unnamed files: a random name, removed at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = folder + "/.nuvaudio-" + tool::RandomSuffix();
    const int named =
        ::open(name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
    if (named >= 0) {
      ::unlink(name.c_str());
      return UniqueFd(named);
    }
    if (errno != EEXIST) break;
  }
  return UniqueFd();
}

bool OpenInput(const std::string& path, OpenedInput& out, std::string& error) {
  UniqueFd source;
  if (IsStdio(path) && StandardStreamClosed(STDIN_FILENO)) {
    error = "standard input is closed";
    return false;
  }
  if (IsStdio(path))
    source.reset(::dup(STDIN_FILENO));
  else
    source.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!source.valid() || ::fstat(source.get(), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = std::strerror(EISDIR);
    return false;
  }
  // Standard input was opened by someone else: it may be blocking already,
  // and its FIFO has its writer.
  if (S_ISFIFO(st.st_mode) && !IsStdio(path) && !AwaitFifoWriter(source.get(), out.head, error))
    return false;
  if (!IsStdio(path)) ClearNonblock(source.get());
  out.id = tool::IdOf(st);
  out.streamed = !S_ISREG(st.st_mode);
  if (!out.streamed) {
    const off_t at = ::lseek(source.get(), 0, SEEK_CUR);
    const auto offset = static_cast<std::uint64_t>(at > 0 ? at : 0);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    out.size = size > offset ? size - offset : 0;
  }
  out.fd = std::move(source);
  return true;
}

UniqueFd OpenStreamOutput(const std::string& path, std::string& error) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kFifoPeerWaitMs);
  for (;;) {
    UniqueFd target(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (target.valid()) {
      ClearNonblock(target.get());
      return target;
    }
    // ENXIO: a FIFO that nobody has open for reading yet.
    if (errno != ENXIO) {
      error = std::strerror(errno);
      return UniqueFd();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error = "FIFO with no reader";
      return UniqueFd();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace nuv::cli
