// Synthesise on POSIX systems: posix_spawnp, the text through a pipe.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "nuv/set/tts.h"
#include "nuv/tool/file_access.h"
#include "tts_args.h"

extern char** environ;

namespace nuv::set {
namespace {

// Writes all of `text` to `fd`, then closes it. A command that exits
// without reading its input must not take this process down with SIGPIPE:
// the signal is held on this thread while writing, and one it raised is
// taken off again before the mask is restored.
void Feed(int fd, std::string_view text) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  bool broken = false;
  std::size_t done = 0;
  while (done < text.size()) {
    // A pipe may take only part of the text: if 65536 of 100000 bytes go in, the next round offers
    // the remaining 34464.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = n < 0 && errno == EPIPE;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // If the caller already had SIGPIPE blocked, a pending one could be its own, so it stays
  // pending. The zero timeout below keeps the wait from blocking.
  if (broken && !sigismember(&old, SIGPIPE)) {
    const timespec now{0, 0};
    sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

// Blocks until the command has ended or been killed. Each early return fills in error; ok is set
// only after exit status 0 and a non-empty output file.
TtsRun Synthesise(const TtsCommand& command, std::string_view id, std::string_view text,
                  const std::string& output, std::chrono::seconds timeout) {
  TtsRun run;
  std::vector<std::string> args;
  for (const std::string& arg : command.argv) args.push_back(Substitute(arg, id, text, output));
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so args must stay unchanged until the spawn is
  // done.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Asks the template, not the filled-in arguments, so the content of the text cannot change how
  // it is delivered.
  const bool textOnStdin = !Mentions(command, "{text}");
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (textOnStdin) {
    // Close-on-exec keeps the child from holding the write end itself, which would deny it an end
    // of input. The copy made by dup2 on stdin does not carry the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      run.error = std::string("cannot run the TTS command: ") + std::strerror(errno);
      posix_spawn_file_actions_destroy(&actions);
      return run;
    }
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // What the synthesiser says is not the tool's output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Returns the error number instead of setting errno, hence strerror(spawned) below.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Must come before Feed: while this process holds a read end, writing to a command that has
  // exited would fill the pipe and block instead of failing with EPIPE.
  if (textOnStdin) ::close(pipeFds[0]);
  if (spawned != 0) {
    if (textOnStdin) ::close(pipeFds[1]);
    run.error = "cannot run '" + args[0] + "': " + std::strerror(spawned);
    return run;
  }
  if (textOnStdin) Feed(pipeFds[1], text);

  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Gives 0 while the command still runs, which leads on to the deadline check and a short
    // sleep.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      run.error = std::string("lost the TTS command: ") + std::strerror(errno);
      return run;
    }
    // SIGKILL cannot be caught, and the blocking wait after it reaps the child so no zombie is
    // left.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.error = "the TTS command took longer than " + std::to_string(timeout.count()) + " s";
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.error = WIFEXITED(status)
                    ? "the TTS command exited with " + std::to_string(WEXITSTATUS(status))
                    : "the TTS command was killed by signal " + std::to_string(WTERMSIG(status));
    return run;
  }
  if (const auto facts = tool::FactsOfPath(output); !facts || facts->size == 0) {
    run.error = "the TTS command wrote nothing to " + output;
    return run;
  }
  run.ok = true;
  return run;
}

}  // namespace nuv::set
