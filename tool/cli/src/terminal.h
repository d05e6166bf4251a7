#pragma once
// The few services of the operating system the tool needs besides files:
// whether standard error is a terminal and how wide it is, and Ctrl-C.

#include <cstdio>

namespace nuv::cli {

// True when `stream` is a terminal that understands carriage return and the
// erase-line sequence (TERM=dumb does not).
bool IsInteractiveTerminal(std::FILE* stream);

// Columns of the terminal behind standard error; 80 when unknown.
int TerminalColumns();

// Counts Ctrl-C (SIGINT) and SIGTERM from now on instead of ending the
// process.
void CatchInterrupts();

// Leaves those signals to other threads, so a worker blocked in a read is
// never the one interrupted. Called first thing on each worker thread.
void LeaveInterruptsToOtherThreads();

// How many interrupts arrived since CatchInterrupts.
int InterruptCount();

}  // namespace nuv::cli
