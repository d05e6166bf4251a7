#pragma once
// The few services of the operating system the tool needs besides files:
// whether standard error is a terminal and how wide it is (signals are
// nuv/tool/signals.h's).

#include <cstdio>

namespace nuv::cli {

// True when `stream` is a terminal that understands carriage return and the
// erase-line sequence (TERM=dumb does not).
bool IsInteractiveTerminal(std::FILE* stream);

// Columns of the terminal behind standard error; 80 when unknown.
int TerminalColumns();

}  // namespace nuv::cli
