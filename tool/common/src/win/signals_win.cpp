// nuv/tool/signals.h on Windows. Ctrl-C and Ctrl-Break come to a handler
// on a thread of the system's (SetConsoleCtrlHandler), not into the thread
// that runs, so "holding" them is a lock the handler takes before it
// removes anything: a temporary being created and watched, or being
// published, is then either whole or gone when the process ends.
#include <windows.h>

#include <atomic>
#include <string>

#include "nuv/tool/signals.h"
#include "nuv/tool/win/paths.h"

namespace nuv::tool {
namespace {

// The exit status of a console program that Ctrl-C ended.
constexpr UINT kControlCExit = 0xC000013A;

// A critical section, which one thread may enter again: the C++ mutexes
// are missing from the win32-threads compiler the DLL builds use.
class HeldLock {
 public:
  HeldLock() { EnterCriticalSection(Section()); }
  ~HeldLock() { LeaveCriticalSection(Section()); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  static CRITICAL_SECTION* Section() {
    static CRITICAL_SECTION* section = [] {
      static CRITICAL_SECTION s;
      InitializeCriticalSection(&s);
      return &s;
    }();
    return section;
  }
};

std::wstring gWatched[64];  // full paths; empty: free (guarded by HeldLock)
std::atomic<int> gCount{0};
std::atomic<bool> gCounting{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    // Closing the console, logoff and shutdown end the process whatever a
    // handler answers; what is watched goes first.
    const HeldLock lock;
    for (const std::wstring& path : gWatched)
      if (!path.empty()) DeleteFileW(path.c_str());
    return FALSE;
  }
  if (gCounting.load()) {
    gCount.fetch_add(1);
    return TRUE;
  }
  {
    const HeldLock lock;
    // Shared for deleting when created: the name goes now, the file when
    // the process's handle does.
    for (const std::wstring& path : gWatched)
      if (!path.empty()) DeleteFileW(path.c_str());
  }
  ExitProcess(kControlCExit);
}

void Install() {
  static const bool installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
  (void)installed;
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() { EnterCriticalSection(HeldLock::Section()); }

EndingSignalsHeld::~EndingSignalsHeld() { LeaveCriticalSection(HeldLock::Section()); }

void RemoveTempsOnEndingSignals() { Install(); }

int WatchTemp(int folder, const std::string& name) {
  const std::wstring path = win::Below(win::PathOfDescriptor(folder), name);
  if (name.empty() || path.empty()) return -1;
  const HeldLock lock;
  for (int slot = 0; slot < static_cast<int>(std::size(gWatched)); ++slot) {
    if (!gWatched[slot].empty()) continue;
    gWatched[slot] = path;
    return slot;
  }
  return -1;
}

void ForgetTemp(int slot) {
  if (slot < 0) return;
  const HeldLock lock;
  gWatched[slot].clear();
}

void CountEndingSignals() {
  gCounting.store(true);
  Install();
}

int EndingSignalCount() { return gCount.load(); }

void LeaveEndingSignalsToOtherThreads() {}

}  // namespace nuv::tool
