// Windows half of the platform layer: the real user-interface, loader and
// file APIs.
#include <windows.h>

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

}  // namespace nuv::platform
