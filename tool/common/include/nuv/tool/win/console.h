#pragma once
// The console on Windows: colours and the progress bar where it can show
// them, and Ctrl-C met as the POSIX build meets SIGINT. Windows only.

namespace nuv::tool::win {

// Turns on the console's VT sequences (colours, the progress line's
// carriage returns and erasures) for standard output or standard error
// (`standardHandle` STD_OUTPUT_HANDLE or STD_ERROR_HANDLE) and makes the
// console take UTF-8. False when the handle is a file or a pipe, or the
// console has no VT processing (before Windows 10): the tool then writes
// plain text.
bool EnableConsoleVt(unsigned long standardHandle);

// From now on Ctrl-C and Ctrl-Break are counted instead of ending the
// process, as CountEndingSignals does on POSIX: a batch finishes what runs
// and then stops. (Closing the console window still ends the process: the
// system allows a handler no more.) Installed once.
void CountConsoleInterrupts();
// How many came since CountConsoleInterrupts.
int ConsoleInterruptCount();

}  // namespace nuv::tool::win
