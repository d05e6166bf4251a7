#pragma once
// Putting a finished temporary in place with Windows' own calls, the step
// POSIX does with rename(2): the name holds the old file or the new one,
// never a part. Windows only.

#include <cstdint>
#include <string>

namespace nuv::tool::win {

enum class Replaced : std::uint8_t {
  kDone,
  kExists,  // the target exists and replacing was not asked for
  kInUse,   // another process has the target open and does not share it
  kFailed,
};

struct ReplaceResult {
  Replaced result = Replaced::kFailed;
  unsigned long error = 0;  // GetLastError() of the failing call
};

// Moves the complete file `temp` (UTF-8 path) to `target` in its folder.
// An existing target is replaced with ReplaceFileW, which keeps what
// Explorer shows of it (attributes, security, alternate streams), or left
// as it is when `replace` is false; a new one is made with MoveFileExW.
// The data are flushed before the name moves. On any result but kDone
// `temp` is still there, for the caller to remove, and the target is
// unchanged.
ReplaceResult ReplaceWith(const std::string& temp, const std::string& target, bool replace);

}  // namespace nuv::tool::win
