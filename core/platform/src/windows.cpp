// Windows half of the platform layer: the real user-interface, loader and
// file APIs.
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "nuv/platform/platform.h"

namespace nuv::platform {

void ShowMessageBox(const char* text, const char* caption, unsigned style) {
  MessageBoxA(nullptr, text, caption, style);
}

LibraryHandle OpenLibrary(const char* windowsName, const std::string& directory) {
  // The bare name: the host's own folder first, then the system's search.
  HMODULE module =
      LoadLibraryA(directory.empty() ? windowsName : (directory + "\\" + windowsName).c_str());
  if (!module) return nullptr;
  // Pinned: the codec stays loaded for the life of the process, however
  // often this library itself is loaded and unloaded; the reference taken
  // above is still ours to release. Pinning an already pinned module is a
  // no-op, so nothing accumulates.
  HMODULE pinned = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCSTR>(module), &pinned);
  return reinterpret_cast<LibraryHandle>(module);
}

void* FindEntry(LibraryHandle library, const char* decoratedName) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), decoratedName));
}

void CloseLibrary(LibraryHandle library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

namespace {

bool Identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Opening with no access rights still yields the file's identity, and
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened too.
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BOOL ok = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  return ok != 0;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!Identity(a, ia) || !Identity(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string LibraryFolder(const char* /*windowsName*/, const std::string& directory) {
  if (!directory.empty()) return directory;
  // LoadLibraryA with a bare name looks in the host program's folder first.
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::string folder(path, length);
  const auto slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

std::int64_t ReadDescriptor(int fd, void* buffer, std::size_t size, int& error) {
  for (;;) {
    const int n = _read(fd, buffer, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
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
    const int n = _write(fd, at, static_cast<unsigned>(left < INT_MAX ? left : INT_MAX));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      return -1;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(size);
}

std::int64_t SeekDescriptor(int fd, std::int64_t offset, int whence, int& error) {
  // A pipe or a console reports a position it cannot keep.
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK) {
    error = ESPIPE;
    return -1;
  }
  const __int64 at = _lseeki64(fd, offset, whence);
  if (at < 0) error = errno;
  return at;
}

// The C runtime keeps its append flag to itself; a handle opened with
// FILE_APPEND_DATA alone would be the system's equivalent.
bool AppendsOnly(int /*fd*/) { return false; }

bool SameOpenFile(int a, int b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  const auto handleA = reinterpret_cast<HANDLE>(_get_osfhandle(a));
  const auto handleB = reinterpret_cast<HANDLE>(_get_osfhandle(b));
  if (handleA == INVALID_HANDLE_VALUE || handleB == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(handleA) != FILE_TYPE_DISK) return false;
  if (!GetFileInformationByHandle(handleA, &ia) || !GetFileInformationByHandle(handleB, &ib))
    return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

int StreamDescriptor(std::FILE* stream) { return stream ? _fileno(stream) : -1; }

}  // namespace nuv::platform
