#include "nuv/tool/win/console.h"

#include <windows.h>

namespace nuv::tool::win {

bool EnableConsoleVt(unsigned long standardHandle) {
  HANDLE handle = GetStdHandle(standardHandle);
  DWORD mode = 0;
  // GetConsoleMode fails for anything but a console: a file or a pipe.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
    return false;
  if (!SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return false;
  SetConsoleOutputCP(CP_UTF8);
  return true;
}

}  // namespace nuv::tool::win
