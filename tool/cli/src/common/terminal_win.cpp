// common/terminal.h on Windows: a console is interactive when it takes VT
// sequences (Windows 10 and later), which the progress line and colours
// are written in; its width is its window's.
#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "common/terminal.h"
#include "nuv/tool/win/console.h"
#include "nuv/tool/win/paths.h"

namespace nuv::cli {

bool IsInteractiveTerminal(std::FILE* stream) {
  const int fd = _fileno(stream);
  if (fd != 1 && fd != 2) return false;
  return tool::win::EnableConsoleVt(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  if (const char* columns = std::getenv("COLUMNS")) {
    const int value = std::atoi(columns);
    if (value > 0) return value;
  }
  return 80;
}

std::vector<std::string> ProgramArguments(int /*argc*/, char** /*argv*/) {
  std::vector<std::string> arguments = tool::win::Utf8Arguments();
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

}  // namespace nuv::cli
