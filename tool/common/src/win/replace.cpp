#include "nuv/tool/win/replace.h"

#include <windows.h>

#include "nuv/tool/win/paths.h"

namespace nuv::tool::win {
namespace {

// Whether another process holds `path` open without letting it be deleted
// or renamed, which is what stops a replace (the error codes the failing
// call returns vary with the call and the way the file was opened).
bool HeldByAnother(const std::wstring& path) {
  HANDLE file =
      CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

ReplaceResult Failure(const std::wstring& target, DWORD error) {
  return {HeldByAnother(target) ? Replaced::kInUse : Replaced::kFailed, error};
}

bool FlushFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BOOL flushed = FlushFileBuffers(file);
  CloseHandle(file);
  return flushed != 0;
}

}  // namespace

ReplaceResult ReplaceWith(const std::string& temp, const std::string& target, bool replace) {
  const std::wstring from = WidePath(temp);
  const std::wstring to = WidePath(target);
  if (from.empty() || to.empty()) return {Replaced::kFailed, ERROR_NO_UNICODE_TRANSLATION};
  if (!FlushFile(from)) return {Replaced::kFailed, GetLastError()};

  const DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // A new name: the move is one step, and fails rather than replace a
    // file that appeared meanwhile.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {Replaced::kDone, 0};
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
      return replace ? ReplaceWith(temp, target, true) : ReplaceResult{Replaced::kExists, error};
    return Failure(to, error);
  }
  if (!replace) return {Replaced::kExists, ERROR_ALREADY_EXISTS};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {Replaced::kFailed, ERROR_DIRECTORY};
  if (ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                   nullptr))
    return {Replaced::kDone, 0};
  return Failure(to, GetLastError());
}

}  // namespace nuv::tool::win
