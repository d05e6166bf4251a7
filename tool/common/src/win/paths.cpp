#include "nuv/tool/win/paths.h"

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

}  // namespace nuv::tool::win
