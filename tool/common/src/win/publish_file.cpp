// The whole-file publish of nuv/tool/publish.h on Windows: a temporary
// beside the target, created exclusively under a random name, written,
// then put in place with ReplaceWith. The descriptor-based half of that
// header (folders held open, unnamed temporaries) has no Windows body.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "nuv/tool/publish.h"
#include "nuv/tool/win/paths.h"
#include "nuv/tool/win/replace.h"

namespace nuv::tool {
namespace {

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    // ReplaceWith reports a target that is a folder with this code.
    case ERROR_DIRECTORY: return EISDIR;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_NO_UNICODE_TRANSLATION: return EILSEQ;
    default: return EIO;
  }
}

// The result can be joined to a name with a backslash: "out\a.wav" gives "out", a bare "a.wav"
// gives ".".
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  // "C:\name" keeps its root; "C:name" is relative to C:'s current folder.
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

bool WriteNew(const std::wstring& path, std::string_view bytes, DWORD& error) {
  // CREATE_NEW refuses a name that exists, so another file is never overwritten; share mode 0
  // keeps others out until the handle is closed.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return false;
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    // WriteFile takes a 32-bit count, so 2.5 GiB goes out as pieces of 1, 1 and 0.5 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD wrote = 0;
    ok = WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) && wrote > 0;
    done += wrote;
  }
  // Read before CloseHandle, which may change the last error.
  if (!ok) error = GetLastError();
  CloseHandle(file);
  return ok;
}

}  // namespace

std::string RandomSuffix() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device random;  // rand_s on MinGW: the system's generator
  std::string suffix(12, '0');
  for (char& c : suffix) c = kDigits[random() % 36];
  return suffix;
}

bool PublishFile(const std::string& path, std::string_view bytes, int& error) {
  error = 0;
  const std::string folder = FolderOf(path);
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  const std::string name = path.substr(path.find_last_of("\\/") + 1);
  if (name.empty() || name == "." || name == "..") {
    error = name.empty() ? ENOENT : EISDIR;
    return false;
  }
  DWORD failure = 0;
  std::string temp;
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Made in the target's own folder, so that putting it in place is a rename on one volume and
    // not a copy.
    temp = folder + "\\.nuvaudio-" + RandomSuffix() + ".part";
    const std::wstring wide = win::WidePath(temp);
    if (wide.empty()) {
      error = EILSEQ;
      return false;
    }
    if (WriteNew(wide, bytes, failure)) break;
    if (failure != ERROR_FILE_EXISTS) {
      // A write that failed midway leaves a partial file behind.
      DeleteFileW(wide.c_str());
      error = ErrnoOf(failure);
      return false;
    }
  }
  if (failure == ERROR_FILE_EXISTS) {
    error = EEXIST;
    return false;
  }
  // ReplaceWith opens the temporary again to flush it, which works only because WriteNew has
  // closed its unshared handle.
  const win::ReplaceResult replaced = win::ReplaceWith(temp, path, true);
  if (replaced.result == win::Replaced::kDone) return true;
  DeleteFileW(win::WidePath(temp).c_str());
  // kInUse comes from a separate probe of the target, so it outranks the system's code, which
  // varies for a file held open.
  error = replaced.result == win::Replaced::kInUse ? EBUSY : ErrnoOf(replaced.error);
  return false;
}

}  // namespace nuv::tool
