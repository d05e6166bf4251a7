// nuv/tool/signals.h on Windows. Ctrl-C and Ctrl-Break come to a handler
// on a thread of the system's (SetConsoleCtrlHandler), not into the thread
// that runs, so "holding" them is a lock the handler takes before it
// removes anything: a temporary being created and watched, or being
// published, is then either whole or gone when the process ends.
#include <windows.h>

#include <atomic>
#include <filesystem>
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
bool gTree[64] = {};        // a folder, removed with its files

// The handler runs on a thread of its own, so it may do what any code does.
void RemoveWatched() {
  for (int slot = 0; slot < static_cast<int>(std::size(gWatched)); ++slot) {
    if (gWatched[slot].empty()) continue;
    if (gTree[slot]) {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::path(gWatched[slot]), ec);
    } else {
      DeleteFileW(gWatched[slot].c_str());
    }
  }
}
std::atomic<int> gCount{0};
std::atomic<bool> gCounting{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    // Closing the console, logoff and shutdown end the process whatever a
    // handler answers; what is watched goes first.
    const HeldLock lock;
    RemoveWatched();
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
    RemoveWatched();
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

namespace {

int Watch(int folder, const std::string& name, bool tree) {
  const std::wstring path = win::Below(win::PathOfDescriptor(folder), name);
  if (name.empty() || path.empty()) return -1;
  const HeldLock lock;
  for (int slot = 0; slot < static_cast<int>(std::size(gWatched)); ++slot) {
    if (!gWatched[slot].empty()) continue;
    gWatched[slot] = path;
    gTree[slot] = tree;
    return slot;
  }
  return -1;
}

}  // namespace

int WatchTemp(int folder, const std::string& name) { return Watch(folder, name, false); }

int WatchTempFolder(int folder, const std::string& name) { return Watch(folder, name, true); }

void RemoveTempFolder(int dir, const std::string& name) {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(win::Below(win::PathOfDescriptor(dir), name)),
                              ec);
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
