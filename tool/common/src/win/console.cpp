#include "nuv/tool/win/console.h"

#include <windows.h>

#include <atomic>

namespace nuv::tool::win {
namespace {

std::atomic<int> gInterrupts{0};

BOOL WINAPI CountInterrupt(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: gInterrupts.fetch_add(1); return TRUE;  // handled: the process goes on
    default:
      // The console's closing, logoff and shutdown end the process
      // whatever a handler answers.
      return FALSE;
  }
}

}  // namespace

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

void CountConsoleInterrupts() {
  static const bool installed = SetConsoleCtrlHandler(CountInterrupt, TRUE) != 0;
  (void)installed;
}

int ConsoleInterruptCount() { return gInterrupts.load(); }

}  // namespace nuv::tool::win
