#include "file_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstdio>

namespace nuv::prep {

#if defined(_WIN32)
// The C runtime's reads: Windows has no pread, and a FILE's own position
// is all one reader needs.
bool WithFileReader(const std::string& path,
                    const std::function<void(const ReadAt&, std::uint64_t)>& use) {
  struct _stat64 st {};
  if (::_stat64(path.c_str(), &st) != 0 || !(st.st_mode & _S_IFREG)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  const ReadAt read = [file](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    if (::_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) != 0) return std::size_t{0};
    return std::fread(out, 1, n, file);
  };
  use(read, static_cast<std::uint64_t>(st.st_size));
  std::fclose(file);
  return true;
}
#else
bool WithFileReader(const std::string& path,
                    const std::function<void(const ReadAt&, std::uint64_t)>& use) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) {
    const ReadAt read = [fd](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
      std::size_t done = 0;
      while (done < n) {
        const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
      }
      return done;
    };
    use(read, static_cast<std::uint64_t>(st.st_size));
  }
  ::close(fd);
  return regular;
}
#endif

ReadAt MemoryReader(std::span<const std::uint8_t> bytes) {
  return [bytes](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    if (offset >= bytes.size()) return std::size_t{0};
    const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes.size() - offset));
    std::memcpy(out, bytes.data() + offset, got);
    return got;
  };
}

}  // namespace nuv::prep
