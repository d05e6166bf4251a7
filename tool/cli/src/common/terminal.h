#pragma once
// The few services of the operating system the tool needs besides files:
// whether standard error is a terminal and how wide it is (signals are
// nuv/tool/signals.h's).

#include <cstdio>
#include <string>
#include <vector>

namespace nuv::cli {

// True when `stream` is a terminal that understands carriage return and the
// erase-line sequence (TERM=dumb does not).
bool IsInteractiveTerminal(std::FILE* stream);

// Columns of the terminal behind standard error; 80 when unknown.
int TerminalColumns();

// The program's arguments after its name, in UTF-8: argv itself on POSIX
// systems; on Windows the wide command line, since argv is in the ANSI
// code page there.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace nuv::cli
