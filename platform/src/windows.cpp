// Windows half of the platform layer: the real user-interface, loader and
// file APIs.
#include <windows.h>

#include "nuv/platform/platform.h"

namespace nuv::platform {
namespace {

std::string& DirectoryOverride() {
  static std::string directory;
  return directory;
}

}  // namespace

void ShowMessageBox(const char* text, const char* caption, unsigned style) {
  MessageBoxA(nullptr, text, caption, style);
}

LibraryHandle OpenLibrary(const char* windowsName) {
  const std::string& override = DirectoryOverride();
  if (!override.empty())
    return reinterpret_cast<LibraryHandle>(
        LoadLibraryA((override + "\\" + windowsName).c_str()));
  // The bare name: the host's own folder first, then the system's search.
  return reinterpret_cast<LibraryHandle>(LoadLibraryA(windowsName));
}

void* FindEntry(LibraryHandle library, const char* decoratedName) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(library), decoratedName));
}

void CloseLibrary(LibraryHandle library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

namespace {

bool Identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Opening with no access rights still yields the file's identity, and
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened too.
  HANDLE file = CreateFileA(path.c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

void SetLibraryDirectoryOverride(const std::string& directory) {
  DirectoryOverride() = directory;
}

}  // namespace nuv::platform
