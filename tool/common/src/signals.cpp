#include "nuv/tool/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace nuv::tool {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by a signal handler, so lock-free atomics and plain bytes only.
static_assert(std::atomic<int>::is_always_lock_free);

struct WatchedTemp {
  std::atomic<int> folder{-1};  // -1: free; -2: being filled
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

extern "C" void RemoveTempsAndEnd(int signal) {
  if (gCounting.load(std::memory_order_relaxed)) {
    gCount.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  for (WatchedTemp& temp : gWatched)
    if (const int folder = temp.folder.load(); folder >= 0) ::unlinkat(folder, temp.name, 0);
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
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void RemoveTempsOnEndingSignals() { Install(); }

int WatchTemp(int folder, const std::string& name) {
  if (name.empty() || name.size() >= sizeof gWatched[0].name) return -1;
  for (int slot = 0; slot < static_cast<int>(std::size(gWatched)); ++slot) {
    int free = -1;
    WatchedTemp& temp = gWatched[slot];
    if (!temp.folder.compare_exchange_strong(free, -2)) continue;
    std::memcpy(temp.name, name.c_str(), name.size() + 1);
    temp.folder.store(folder);
    return slot;
  }
  return -1;
}

void ForgetTemp(int slot) {
  if (slot >= 0) gWatched[slot].folder.store(-1);
}

void CountEndingSignals() {
  gCounting.store(true);
  Install();
}

int EndingSignalCount() { return gCount.load(std::memory_order_relaxed); }

void LeaveEndingSignalsToOtherThreads() {
  const sigset_t set = EndingSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace nuv::tool
