/*
 * Starts child programs with posix_spawn in two ways. RunHiddenAndWait runs a program with stdin
 * from /dev/null and stdout and stderr on one pipe. logOutput logs that output line by line until
 * the pipe closes, and then the child is reaped. SpawnDetached starts a program in a new session
 * with default signal handling and returns its pid. ReapInBackground waits for such a pid on a
 * detached thread.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "base/log.h"

extern char** environ;

namespace lanshu::platform {
namespace {

std::string programName(const std::string& arg0) {
  const std::size_t slash = arg0.rfind('/');
  return slash == std::string::npos ? arg0 : arg0.substr(slash + 1);
}

// Forwards the child's output to the log, one record per line.
void logOutput(int fd, const std::string& name) {
  // Holds the bytes after the last newline until the rest of that line arrives.
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // EOF comes once every copy of the write end is closed, which includes copies held by anything
    // the child left running.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      log::info("process", name + ": " + line);
      pending.erase(0, nl + 1);
    }
  }
  // A last line without a newline is logged at EOF.
  if (!pending.empty()) log::info("process", name + ": " + pending);
}

}  // namespace

// Runs on the calling thread and blocks it until the child has ended.
bool RunHiddenAndWait(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) {
    log::error("process", "no program to run");
    return false;
  }
  const std::string name = programName(argv.front());
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int out[2];
  // O_CLOEXEC keeps both ends out of the child. The only exceptions are the descriptors 1 and 2
  // made by dup2, which do not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    log::error("process", "cannot make a pipe for " + name + ": " + std::strerror(errno));
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // Nothing else of ours (the instance lock, sockets, files) leaks into the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    log::warning("process", "cannot start " + name + ": " + std::strerror(rc));
    return false;
  }
  log::debug("process", "started " + name + " (pid " + std::to_string(pid) + ")");
  // Output is drained before waitpid, so a child that fills the pipe does not stall.
  logOutput(out[0], name);
  ::close(out[0]);

  int status = 0;
  // waitpid is retried on EINTR. The exit status is only logged: the call returns true whenever
  // the child started.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    log::debug("process", name + " ended with code " + std::to_string(WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    log::info("process", name + " ended by signal " + std::to_string(WTERMSIG(status)));
  }
  return true;
}

Result<int> SpawnDetached(const std::vector<std::string>& argv, bool searchPath, const std::vector<std::string>& env) {
  if (argv.empty() || argv.front().empty()) return Result<int>::failure(ENOENT, "no program to start");
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The new session detaches the child from the caller's terminal and process group. The empty
  // mask and the full set of default dispositions undo any signals the parent blocks or ignores.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  // An empty env inherits the parent's environment. envp points into env, which outlives the spawn
  // call.
  char* const* childEnv = env.empty() ? environ : envp.data();
  // searchPath selects posix_spawnp's PATH lookup; otherwise args[0] must be a path.
  const int rc = searchPath ? ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), childEnv)
                            : ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), childEnv);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Result<int>::failure(rc, "cannot start " + argv.front() + ": " + std::strerror(rc));
  return Result<int>(static_cast<int>(pid));
}

void ReapInBackground(int pid) {
  // Detached: it only waits for the pid, and the program may end before the child does.
  std::thread([pid] {
    log::setThreadName("reaper");
    int status = 0;
    // Reaping keeps the ended child from staying a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace lanshu::platform
