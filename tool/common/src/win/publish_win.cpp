// The descriptor half of nuv/tool/publish.h on Windows. A folder is held
// open as a C runtime descriptor over its handle (so that it stays the
// folder it was while the batch runs), a temporary is made in it under a
// random name, exclusively, shared for deleting (so that Ctrl-C's handler
// can remove it while it is written), and Publish puts it in place with
// ReplaceWith: ReplaceFileW over an existing file, MoveFileExW for a new
// one. Windows has no unnamed files and no symlinked targets to follow.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "nuv/tool/file_access.h"
#include "nuv/tool/publish.h"
#include "nuv/tool/win/paths.h"
#include "nuv/tool/win/replace.h"

namespace nuv::tool {
namespace {

UniqueFd OpenFolderWide(const std::wstring& path, int& error) {
  HANDLE folder = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    error = win::ErrnoOf(GetLastError());
    return UniqueFd();
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder, &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(folder);
    error = ENOTDIR;
    return UniqueFd();
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(folder), _O_RDONLY);
  if (fd < 0) {
    error = EMFILE;
    CloseHandle(folder);
  }
  return UniqueFd(fd);
}

// The UTF-8 path of `name` in the open folder `dir`.
std::string InFolder(int dir, const std::string& name) {
  std::string folder;
  if (!win::ToUtf8(win::PathOfDescriptor(dir), folder) || folder.empty()) return {};
  return folder + "\\" + name;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

UniqueFd OpenFolder(const std::string& path, int& error) {
  const std::wstring wide = win::WidePath(path);
  if (wide.empty()) {
    error = path.empty() ? ENOENT : EILSEQ;
    return UniqueFd();
  }
  return OpenFolderWide(wide, error);
}

UniqueFd OpenBelow(int root, const std::string& subdir, bool create, int& error) {
  std::wstring path = win::PathOfDescriptor(root);
  if (path.empty()) {
    error = EBADF;
    return UniqueFd();
  }
  std::size_t start = 0;
  while (start <= subdir.size()) {
    std::size_t end = start;
    while (end < subdir.size() && !IsSeparator(subdir[end])) ++end;
    const std::string part = subdir.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    path = win::Below(path, part);
    if (path.empty()) {
      error = EILSEQ;
      return UniqueFd();
    }
    if (create && !CreateDirectoryW(path.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      error = win::ErrnoOf(GetLastError());
      return UniqueFd();
    }
  }
  return OpenFolderWide(path, error);
}

bool CreateTemp(int dir, Temp& temp, int& error) {
  const std::wstring folder = win::PathOfDescriptor(dir);
  if (folder.empty()) {
    error = EBADF;
    return false;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = ".nuvaudio-" + RandomSuffix() + ".part";
    HANDLE file = CreateFileW(win::Below(folder, name).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      error = win::ErrnoOf(GetLastError());
      return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (fd < 0) {
      CloseHandle(file);
      DeleteFileW(win::Below(folder, name).c_str());
      error = EMFILE;
      return false;
    }
    temp.fd.reset(fd);
    temp.name = name;
    temp.elsewhere = false;
    return true;
  }
  error = EEXIST;
  return false;
}

bool CreateTempFolder(int dir, std::string& name, int& error) {
  const std::wstring folder = win::PathOfDescriptor(dir);
  if (folder.empty()) {
    error = EBADF;
    return false;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = ".nuvaudio-" + RandomSuffix() + ".part";
    if (CreateDirectoryW(win::Below(folder, name).c_str(), nullptr)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  error = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : win::ErrnoOf(GetLastError());
  name.clear();
  return false;
}

bool RenameIn(int dir, const std::string& from, const std::string& to, int& error) {
  const std::wstring folder = win::PathOfDescriptor(dir);
  const std::wstring source = win::Below(folder, from);
  const std::wstring target = win::Below(folder, to);
  if (folder.empty() || source.empty() || target.empty()) {
    error = EILSEQ;
    return false;
  }
  RemoveDirectoryW(target.c_str());  // only an empty one goes
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  error = win::ErrnoOf(GetLastError());
  return false;
}

void RemoveTempName(int dir, const std::string& name) {
  DeleteFileW(win::Below(win::PathOfDescriptor(dir), name).c_str());
}

void DiscardTemp(int dir, Temp& temp) {
  temp.fd.reset();
  if (!temp.name.empty()) RemoveTempName(dir, temp.name);
  temp.name.clear();
}

Published Publish(int dir, Temp& temp, const std::string& name, bool noClobber,
                  const std::set<FileId>& inputs, int& error) {
  const std::string target = InFolder(dir, name);
  const std::string from = InFolder(dir, temp.name);
  if (target.empty() || from.empty()) {
    DiscardTemp(dir, temp);
    error = EILSEQ;
    return Published::kFailed;
  }
  if (const auto facts = FactsOfPath(target); facts && inputs.count(facts->id)) {
    DiscardTemp(dir, temp);
    return Published::kIsInput;
  }
  // The system moves a file only once no handle of this process has it.
  temp.fd.reset();
  const win::ReplaceResult replaced = win::ReplaceWith(from, target, !noClobber);
  if (replaced.result != win::Replaced::kDone) DiscardTemp(dir, temp);
  temp.name.clear();
  switch (replaced.result) {
    case win::Replaced::kDone: return Published::kDone;
    case win::Replaced::kExists: return Published::kSkipped;
    case win::Replaced::kInUse: error = EBUSY; return Published::kFailed;
    case win::Replaced::kFailed: break;
  }
  error = win::ErrnoOf(replaced.error);
  return Published::kFailed;
}

Target ResolveTarget(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  if (slash == std::string::npos) {
    // "C:name" is relative to drive C's current folder.
    if (path.size() >= 2 && path[1] == ':') return {path.substr(0, 2), path.substr(2)};
    return {".", path};
  }
  std::string folder = path.substr(0, slash);
  // "\name" and "C:\name" keep their root.
  if (slash == 0 || (slash == 2 && path[1] == ':')) folder = path.substr(0, slash + 1);
  return {folder, path.substr(slash + 1)};
}

}  // namespace nuv::tool
