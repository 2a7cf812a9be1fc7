/*
 * Implements the helpers declared in netns.h by running iproute2's `ip` as a child process.
 * runCommand spawns a program with posix_spawnp, gathers its stdout and stderr through one pipe,
 * and returns its exit code. Every NetNamespace operation is built on it: `ip netns add/del` for
 * life, `ip netns exec` for commands inside, `ip -n` for interface setup, and repeated route reads
 * for polling. Enter moves only the calling thread with setns, using the file that `ip netns add`
 * leaves under /run/netns. Failures go to gtest through ADD_FAILURE and are not thrown.
 */
#include "netns.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

// Passed to posix_spawnp so that each child gets the test's own environment.
extern char** environ;

namespace lanshu::testing {

// Root is checked first; `ip -V` only prints a version, so exit code 0 shows that `ip` can be run.
std::string netnsUnavailableReason() {
  if (geteuid() != 0) return "network-namespace tests need root (CI runs them as root)";
  if (runCommand({"ip", "-V"}) != 0) return "iproute2's `ip` is not installed (scripts/setup installs it)";
  return {};
}

int runCommand(const std::vector<std::string>& argv, std::string* output) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed, or the read loop below would never see end of file
  // while this process still holds a writer.
  close(pipeFds[1]);
  // Output is read to end of file before waitpid, so a child that writes more than the pipe holds
  // is not left blocked; when the spawn failed no writer is left and the first read returns 0.
  std::string collected;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) collected.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  if (output) *output = collected;
  // -1 cannot be confused with an exit code, which is 0 to 255 or 128 plus a signal number.
  if (rc != 0) return -1;
  int status = 0;
  // Retried while waitpid fails, as when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // Signal deaths are reported shell-style: a child killed by SIGTERM (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

NetNamespace::NetNamespace(const std::string& tag) {
  // One counter for every object in the process, atomic so that namespaces made on different
  // threads get distinct numbers; the third one tagged "icmp" in process 4321 is "lt-icmp-4321-2".
  static std::atomic<int> counter{0};
  m_name = "lt-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  std::string out;
  // m_ok stays false when the namespace was not created, so the destructor does not try to delete
  // it.
  m_ok = runCommand({"ip", "netns", "add", m_name}, &out) == 0;
  if (!m_ok) {
    ADD_FAILURE() << "ip netns add " << m_name << ": " << out;
    return;
  }
  // A new namespace's loopback starts down.
  ip({"link", "set", "lo", "up"});
}

NetNamespace::~NetNamespace() {
  if (m_ok) runCommand({"ip", "netns", "del", m_name});
}

int NetNamespace::run(const std::vector<std::string>& argv, std::string* output) const {
  std::vector<std::string> full = {"ip", "netns", "exec", m_name};
  full.insert(full.end(), argv.begin(), argv.end());
  return runCommand(full, output);
}

void NetNamespace::ip(const std::vector<std::string>& args) const {
  std::vector<std::string> full = {"ip", "-n", m_name};
  full.insert(full.end(), args.begin(), args.end());
  std::string out;
  const int rc = runCommand(full, &out);
  if (rc != 0) {
    std::string joined;
    for (const auto& a : full) joined += a + " ";
    ADD_FAILURE() << joined << "exited " << rc << ": " << out;
  }
}

NetNamespace::Enter::Enter(const NetNamespace& ns) {
  // /proc/thread-self rather than /proc/self, because setns moves only the calling thread; when
  // this open fails m_original stays negative and the destructor leaves the thread where it is.
  m_original = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = open(("/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
  if (target < 0 || setns(target, CLONE_NEWNET) != 0) ADD_FAILURE() << "cannot enter namespace " << ns.name();
  if (target >= 0) close(target);
}

NetNamespace::Enter::~Enter() {
  if (m_original >= 0) {
    if (setns(m_original, CLONE_NEWNET) != 0) std::perror("setns back");
    close(m_original);
  }
}

std::vector<std::string> NetNamespace::clientCommand(const std::string& home,
                                                     const std::vector<std::string>& argv) const {
  // `home` is joined without a separator, so it needs its trailing '/': "/tmp/h/" gives
  // "/tmp/h/config".
  std::vector<std::string> all = {"ip",
                                  "netns",
                                  "exec",
                                  m_name,
                                  "env",
                                  "XDG_CONFIG_HOME=" + home + "config",
                                  "XDG_STATE_HOME=" + home + "state",
                                  "XDG_RUNTIME_DIR=" + home + "run",
                                  "LANG=C.UTF-8"};
  all.insert(all.end(), argv.begin(), argv.end());
  return all;
}

std::string NetNamespace::routes() const {
  std::string out;
  run({"ip", "-4", "route", "show", "table", "main"}, &out);
  return out;
}

bool NetNamespace::routesUntil(const std::function<bool(const std::string&)>& done,
                               std::chrono::milliseconds timeout) const {
  // The do-while checks at least once even with a zero timeout; with the 50 ms sleep and the time
  // routes() takes, the wait can run past `timeout` by about one round.
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    if (done(routes())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

}  // namespace lanshu::testing
