#include "nuv/tool/win/paths.h"

#include <io.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <cerrno>
#include <climits>

namespace nuv::tool::win {
namespace {

// Shorter paths need no prefix: a folder's may be up to MAX_PATH less the
// 8.3 name the system keeps room for, a file's up to MAX_PATH.
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;

}  // namespace

bool ToWide(std::string_view utf8, std::wstring& out) {
  out.clear();
  if (utf8.empty()) return true;
  if (utf8.size() > INT_MAX) return false;
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), n);
  return true;
}

bool ToUtf8(std::wstring_view wide, std::string& out) {
  out.clear();
  if (wide.empty()) return true;
  if (wide.size() > INT_MAX / 3) return false;
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr, 0,
                                    nullptr, nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, out.data(), n, nullptr,
                      nullptr);
  return true;
}

std::vector<std::string> Utf8Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return arguments;
  for (int i = 0; i < count; ++i) {
    std::string argument;
    // The command line came from UTF-16 and only a lone surrogate fails;
    // it stays a "?" then, as the narrow argv would have it.
    if (!ToUtf8(wide[i], argument)) argument.assign(1, '?');
    arguments.push_back(std::move(argument));
  }
  LocalFree(wide);
  return arguments;
}

std::wstring WidePath(std::string_view utf8) {
  std::wstring path;
  if (!ToWide(utf8, path)) return {};
  // A \\?\ path is taken literally, its "/" included.
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (path.size() < kPlainPathLimit) return path;
  // The prefix turns off the system's own clean-up of ".", ".." and
  // doubled separators, so the full path is made first.
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return path;
  full.resize(written);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
  const std::wstring path = WidePath(utf8Path);
  std::wstring wideMode;
  if (path.empty() || !ToWide(mode, wideMode)) {
    errno = path.empty() && !utf8Path.empty() ? EILSEQ : ENOENT;
    return nullptr;
  }
  return _wfopen(path.c_str(), wideMode.c_str());
}

int ErrnoOf(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIRECTORY: return EISDIR;  // ReplaceWith: the target is a folder
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_NO_UNICODE_TRANSLATION: return EILSEQ;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
  }
}

std::wstring PathOfDescriptor(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.assign(n + 1, L'\0');
  }
}

std::wstring Below(const std::wstring& folder, const std::string& name) {
  std::wstring wide;
  if (!ToWide(name, wide) || (wide.empty() && !name.empty())) return {};
  if (folder.empty()) return wide;
  const wchar_t last = folder.back();
  return last == L'\\' || last == L'/' ? folder + wide : folder + L'\\' + wide;
}

}  // namespace nuv::tool::win
