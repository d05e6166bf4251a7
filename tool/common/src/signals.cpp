/*
 * Removes temporaries when SIGINT, SIGTERM or SIGHUP ends the process. Watch records a name and
 * its folder descriptor in a fixed table, the handler walks that table and unlinks what it finds
 * before the signal takes its default effect, and ForgetTemp frees the slot. After
 * CountEndingSignals the handler just raises a counter for the program to poll and removes
 * nothing. The folder descriptor has to stay open while its slot is in use, because the handler
 * unlinks relative to it.
 */
#include "nuv/tool/signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace nuv::tool {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by a signal handler, so lock-free atomics and plain bytes only.
static_assert(std::atomic<int>::is_always_lock_free);

struct WatchedTemp {
  std::atomic<int> folder{-1};    // -1: free; -2: being filled
  std::atomic<bool> tree{false};  // a folder, removed with its files
  char name[64] = {};
};
WatchedTemp gWatched[64];

std::atomic<int> gCount{0};
std::atomic<bool> gCounting{false};

sigset_t EndingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

// Only calls a signal handler may make: the entries are read with the
// system call itself, as readdir allocates. Swept again while a thread that
// goes on meanwhile (a worker, with the signals left to others) has just
// made a file in it.
void RemoveTreeAt(int dir, const char* name) {
  for (int sweep = 0; sweep < 4; ++sweep) {
    const int folder = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return;
    alignas(8) char entries[4096];
    long got = 0;
    while ((got = ::syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0) {
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
        const char* entryName = entry->d_name;
        const bool dots =
            entryName[0] == '.' && (!entryName[1] || (entryName[1] == '.' && !entryName[2]));
        if (!dots) ::unlinkat(folder, entryName, 0);
        at += entry->d_reclen;
      }
    }
    ::close(folder);
    // ENOTEMPTY means a file turned up after the entries were read, the one case worth another
    // sweep.
    if (::unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno != ENOTEMPTY) return;
  }
}

// The signal is blocked while its own handler runs, so the raise at the end takes effect on
// return, with the default action already restored.
extern "C" void RemoveTempsAndEnd(int signal) {
  if (gCounting.load(std::memory_order_relaxed)) {
    gCount.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  for (WatchedTemp& temp : gWatched)
    if (const int folder = temp.folder.load(); folder >= 0) {
      if (temp.tree.load())
        RemoveTreeAt(folder, temp.name);
      else
        ::unlinkat(folder, temp.name, 0);
    }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void Install() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = RemoveTempsAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kEndingSignals) sigaction(signal, &action, nullptr);
    return true;
  }();
  (void)installed;
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t set = EndingSet();
  // A signal that arrives meanwhile stays pending; restoring the saved mask, not just unblocking,
  // lets holds nest.
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void RemoveTempsOnEndingSignals() { Install(); }

namespace {

int Watch(int folder, const std::string& name, bool tree) {
  if (name.empty() || name.size() >= sizeof gWatched[0].name) return -1;
  for (int slot = 0; slot < static_cast<int>(std::size(gWatched)); ++slot) {
    // Set anew for each slot, since a failed exchange overwrites it with the value found.
    int free = -1;
    WatchedTemp& temp = gWatched[slot];
    if (!temp.folder.compare_exchange_strong(free, -2)) continue;
    std::memcpy(temp.name, name.c_str(), name.size() + 1);
    temp.tree.store(tree);
    // Stored last: until then the slot holds -2, which the handler skips, so it cannot see a
    // half-copied name.
    temp.folder.store(folder);
    return slot;
  }
  return -1;
}

}  // namespace

int WatchTemp(int folder, const std::string& name) { return Watch(folder, name, false); }

int WatchTempFolder(int folder, const std::string& name) { return Watch(folder, name, true); }

void RemoveTempFolder(int dir, const std::string& name) { RemoveTreeAt(dir, name.c_str()); }

void ForgetTemp(int slot) {
  if (slot >= 0) gWatched[slot].folder.store(-1);
}

void CountEndingSignals() {
  // Set before the handler goes in, so that the first signal it catches is already counted.
  gCounting.store(true);
  Install();
}

int EndingSignalCount() { return gCount.load(std::memory_order_relaxed); }

void LeaveEndingSignalsToOtherThreads() {
  const sigset_t set = EndingSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace nuv::tool
