#include "terminal.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace nuv::cli {
namespace {

// Written from the signal handler, so it must be lock-free.
std::atomic<int> gInterrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterrupt(int signal) {
  (void)signal;
  gInterrupts.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

bool IsInteractiveTerminal(std::FILE* stream) {
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return false;
  return isatty(fileno(stream)) != 0;
}

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int value = std::atoi(columns);
    if (value > 0) return value;
  }
  return 80;
}

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Restarted system calls keep conversions running on other threads from
  // seeing a read or write fail because of the signal.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void LeaveInterruptsToOtherThreads() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int InterruptCount() { return gInterrupts.load(std::memory_order_relaxed); }

}  // namespace nuv::cli
