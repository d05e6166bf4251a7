// nuv/tool/file_access.h on Windows: UTF-8 names through the wide calls,
// and a file's identity from its volume and index (st_ino is always 0).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "nuv/tool/file_access.h"
#include "nuv/tool/win/paths.h"

namespace nuv::tool {
namespace {

// 100-nanosecond ticks from 1601 to 1970.
constexpr std::int64_t kEpochTicks = 116444736000000000;

std::uint64_t Join(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

std::optional<FileFacts> FactsOfHandle(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) {
    const DWORD type = GetFileType(file);
    // A pipe or a console: no identity, no size.
    if (type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR) return FileFacts{};
    errno = win::ErrnoOf(GetLastError());
    return std::nullopt;
  }
  FileFacts facts;
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kDirectory
               : disk                                             ? FileKind::kRegular
                                                                  : FileKind::kOther;
  facts.size = Join(info.nFileSizeHigh, info.nFileSizeLow);
  const auto ticks = static_cast<std::int64_t>(
      Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  facts.modifiedNs = (ticks - kEpochTicks) * 100;
  facts.links = info.nNumberOfLinks;
  facts.id = {info.dwVolumeSerialNumber, Join(info.nFileIndexHigh, info.nFileIndexLow)};
  return facts;
}

}  // namespace

std::optional<FileFacts> FactsOfPath(const std::string& path, bool followLinks) {
  const std::wstring wide = win::WidePath(path);
  if (wide.empty()) {
    errno = path.empty() ? ENOENT : EILSEQ;
    return std::nullopt;
  }
  // No access rights are needed for the identity; backup semantics let a
  // folder be opened too.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = win::ErrnoOf(GetLastError());
    return std::nullopt;
  }
  std::optional<FileFacts> facts = FactsOfHandle(file);
  CloseHandle(file);
  return facts;
}

std::optional<FileFacts> FactsIn(int dir, const std::string& name, bool followLinks) {
  std::string folder;
  if (!win::ToUtf8(win::PathOfDescriptor(dir), folder) || folder.empty()) {
    errno = EBADF;
    return std::nullopt;
  }
  return FactsOfPath(folder + "\\" + name, followLinks);
}

std::optional<FileFacts> FactsOfFd(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return std::nullopt;
  }
  return FactsOfHandle(handle);
}

int OpenForReading(const std::string& path) {
  const std::wstring wide = win::WidePath(path);
  if (wide.empty()) {
    errno = path.empty() ? ENOENT : EILSEQ;
    return -1;
  }
  // Shared for writing and deleting as well: another program may have the
  // file open, and reading it must not keep that program from its work.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A folder opened as a file is refused as access denied.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    errno = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                ? EISDIR
                : win::ErrnoOf(error);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(file);
  return fd;
}

std::FILE* OpenStdio(const std::string& path, const char* mode) {
  return win::OpenFile(path, mode);
}

std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  // The runtime's descriptor has one offset; it is put back afterwards.
  const __int64 was = _lseeki64(fd, 0, SEEK_CUR);
  if (was < 0 || _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
  const auto piece = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
  const int n = _read(fd, buffer, piece);
  const int readError = errno;
  _lseeki64(fd, was, SEEK_SET);
  errno = readError;
  return n;
}

}  // namespace nuv::tool
