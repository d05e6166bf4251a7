#pragma once
// The signals that end the tool (Ctrl-C, kill's default, a terminal that
// went away) and the two ways it meets them: counted, for a batch that
// finishes what runs and then stops; or fatal, after removing every named
// temporary a publish has in flight, so that no signal leaves one behind.
// On Windows the same holds for Ctrl-C and Ctrl-Break at the console
// (SetConsoleCtrlHandler), which come on a thread of their own; the
// process then ends as the console's Ctrl-C ends it.

#include <csignal>
#include <string>

namespace nuv::tool {

// Keeps the ending signals away from this thread while it lives: a signal
// that comes meanwhile waits until it goes.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
#if defined(_WIN32)
  int unused_ = 0;  // the console's handler waits on a lock this takes
#else
  sigset_t previous_;
#endif
};

// From now on an ending signal removes every watched temporary and then
// ends the process as the signal would have. Installed once; a later call
// changes nothing (nor does it undo CountEndingSignals).
void RemoveTempsOnEndingSignals();

// A named temporary (its folder's descriptor and its name) for the handler
// of RemoveTempsOnEndingSignals to remove; -1 when every slot is taken or
// the name is too long (it is then only removed by its owner).
int WatchTemp(int folder, const std::string& name);
// The same for a temporary folder (publish.h's CreateTempFolder): the
// handler removes the files in it, then the folder.
int WatchTempFolder(int folder, const std::string& name);
void ForgetTemp(int slot);
// Removes the temporary folder `name` in `dir` with the files in it, as the
// handler would (it holds no folders of its own).
void RemoveTempFolder(int dir, const std::string& name);

// Counts the ending signals from now on instead of ending the process;
// restarted system calls keep conversions on other threads running.
void CountEndingSignals();
// How many came since CountEndingSignals.
int EndingSignalCount();

// Leaves the ending signals to other threads, so that a worker blocked in
// a read is never the one interrupted. Called first thing on each worker.
void LeaveEndingSignalsToOtherThreads();

}  // namespace nuv::tool
