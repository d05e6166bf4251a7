// The Windows half of common/files.h: names through the wide calls, the C
// runtime's descriptors in binary mode (audio and reports are bytes, the
// same as on POSIX systems), pipes and consoles streamed.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/files.h"
#include "nuv/tool/file_access.h"
#include "nuv/tool/win/paths.h"

namespace nuv::cli {
namespace win = tool::win;
namespace {

bool gClosed[3] = {false, false, false};

unsigned gConsoleCodePage = 0;
void RestoreConsoleCodePage() { SetConsoleOutputCP(gConsoleCodePage); }

// Names are printed in UTF-8: a console shows them so once told, and is
// given back its own code page when the tool ends.
void ConsoleTakesUtf8() {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) &&
      !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
    return;
  gConsoleCodePage = GetConsoleOutputCP();
  if (gConsoleCodePage == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  std::atexit(RestoreConsoleCodePage);
}

}  // namespace

void HoldClosedStandardStreams() {
  for (int fd = 0; fd < 3; ++fd) {
    // A program started without a console or with a stream closed has no
    // handle behind the number (-2: none was ever given).
    if (_get_osfhandle(fd) >= 0) {
      _setmode(fd, _O_BINARY);
      continue;
    }
    gClosed[fd] = true;
    const int held = _open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    if (held >= 0 && held != fd) {
      _dup2(held, fd);
      _close(held);
    }
  }
  ConsoleTakesUtf8();
}

bool StandardStreamClosed(int fd) { return fd >= 0 && fd < 3 && gClosed[fd]; }

UniqueFd CreateScratchFile() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) {
    errno = ENOENT;
    return UniqueFd();
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring name = win::Below(folder, ".nuvaudio-" + tool::RandomSuffix());
    // Removed by the system when its handle closes, however the process ends.
    HANDLE file =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      errno = win::ErrnoOf(GetLastError());
      return UniqueFd();
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (fd < 0) CloseHandle(file);
    return UniqueFd(fd);
  }
  errno = EEXIST;
  return UniqueFd();
}

bool OpenInput(const std::string& path, OpenedInput& out, std::string& error) {
  UniqueFd source;
  if (IsStdio(path) && StandardStreamClosed(0)) {
    error = "standard input is closed";
    return false;
  }
  source.reset(IsStdio(path) ? _dup(0) : tool::OpenForReading(path));
  const auto facts = source.valid() ? tool::FactsOfFd(source.get()) : std::nullopt;
  if (!facts) {
    error = std::strerror(errno);
    return false;
  }
  if (facts->kind == tool::FileKind::kDirectory) {
    error = std::strerror(EISDIR);
    return false;
  }
  out.id = facts->id;
  out.streamed = facts->kind != tool::FileKind::kRegular;
  if (!out.streamed) {
    const __int64 at = _lseeki64(source.get(), 0, SEEK_CUR);
    const auto offset = static_cast<std::uint64_t>(at > 0 ? at : 0);
    out.size = facts->size > offset ? facts->size - offset : 0;
  }
  out.fd = std::move(source);
  return true;
}

UniqueFd OpenStreamOutput(const std::string& path, std::string& error) {
  // A named pipe (\\.\pipe\NAME) or a device such as CON or NUL.
  const std::wstring wide = win::WidePath(path);
  HANDLE target = wide.empty()
                      ? INVALID_HANDLE_VALUE
                      : CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (target == INVALID_HANDLE_VALUE) {
    error = std::strerror(wide.empty() ? EILSEQ : win::ErrnoOf(GetLastError()));
    return UniqueFd();
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(target), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(target);
    error = std::strerror(EMFILE);
  }
  return UniqueFd(fd);
}

}  // namespace nuv::cli
