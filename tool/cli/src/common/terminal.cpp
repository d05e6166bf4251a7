/*
 * Answers questions about the terminal from the system and the environment, and hands on the
 * program's arguments.
 */
#include "common/terminal.h"

#include <cstdlib>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

namespace nuv::cli {
bool IsInteractiveTerminal(std::FILE* stream) {
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return false;
  return isatty(fileno(stream)) != 0;
}

int TerminalColumns() {
  winsize size{};
  // A terminal may report 0 columns; COLUMNS is tried then, and text without a number gives 0,
  // hence 80.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int value = std::atoi(columns);
    if (value > 0) return value;
  }
  return 80;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace nuv::cli
