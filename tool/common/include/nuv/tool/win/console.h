#pragma once
// The console on Windows: colours and the progress bar where it can show
// them (Ctrl-C is signals.h's). Windows only.

namespace nuv::tool::win {

// Turns on the console's VT sequences (colours, the progress line's
// carriage returns and erasures) for standard output or standard error
// (`standardHandle` STD_OUTPUT_HANDLE or STD_ERROR_HANDLE) and makes the
// console take UTF-8. False when the handle is a file or a pipe, or the
// console has no VT processing (before Windows 10): the tool then writes
// plain text.
bool EnableConsoleVt(unsigned long standardHandle);

}  // namespace nuv::tool::win
