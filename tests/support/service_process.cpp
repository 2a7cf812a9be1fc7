/*
 * Starts lanshud for a test inside a network namespace through `ip netns exec`, optionally behind
 * systemd-socket-activate, after writing its service.ini into the scratch folder, and sends its
 * output to a log there. The constructor waits until the socket accepts, the child exits, or 15 s
 * pass, and records a gtest failure in the last two cases. terminate (also run by the destructor)
 * and kill9 reap the child and reset m_pid, so a later call does nothing. FrontEndCommand only
 * builds an argument list.
 */
#include "support/service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "config/service_config.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace lanshu::testing {
namespace {

// A successful connect shows that something is listening on the path; the connection is closed at
// once.
bool accepts(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// The deployment's game password, as the build copied it beside the programs.
std::string deploymentGamePassword() {
  std::string ini = readFile(LANSHU_BINARY_DIR "/src/service.ini");
  // readFile returns an empty string for a missing file, so the source tree's copy is used when
  // the build has placed none.
  if (ini.empty()) ini = readFile(LANSHU_SOURCE_DIR "/data/service.ini");
  return config::ParseServiceConfig(ini).gameDialPassword;
}

// mkdir's mode is narrowed by the umask and ignored when the folder already exists; the chmod
// after it sets the exact mode either way.
void makeFolder(const std::string& path, mode_t mode) {
  ::mkdir(path.c_str(), mode);
  ::chmod(path.c_str(), mode);
}

}  // namespace

ServiceProcess::ServiceProcess(const NetNamespace& ns, const std::string& scratchDir, unsigned admittedGid,
                               SocketOwner socketOwner) {
  // Others must pass through the scratch folder to the socket (its folder the service makes 0755).
  ::chmod(scratchDir.c_str(), 0755);
  const std::string config = scratchDir + "config/";
  makeFolder(config, 0700);
  writeFile(config + "service.ini", "[service]\nfacility=demo\ngamedialpassword=" + deploymentGamePassword() +
                                        "\n[daemon]\ngroup=" + std::to_string(admittedGid) + "\n");
  ::chmod((config + "service.ini").c_str(), 0600);
  m_socket = scratchDir + "run/lanshud.sock";
  m_state = scratchDir + "state/";
  m_logPath = scratchDir + "lanshud.log";

  const int logFd = ::open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdin is /dev/null and its stdout and stderr go to the log; if the log cannot be
  // opened, they remain the test's own.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (logFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, logFd, 1);
    posix_spawn_file_actions_adddup2(&actions, logFd, 2);
  }
  std::vector<std::string> argv = {"ip", "netns", "exec", ns.name()};
  // The socket manager creates the socket itself, so the run folder must exist before it starts.
  if (socketOwner == SocketOwner::Manager) {
    // It execs the service in place on the first connection, with the socket as descriptor 3.
    makeFolder(scratchDir + "run", 0755);
    argv.insert(argv.end(), {"systemd-socket-activate", "-l", m_socket});
  }
  argv.insert(argv.end(), {kServiceProgram, "--config", config, "--socket", m_socket, "--state", m_state});
  std::vector<char*> args;
  // These pointers point into argv's strings, which must outlive posix_spawnp.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  if (::posix_spawnp(&m_pid, "ip", &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (logFd >= 0) ::close(logFd);
  if (m_pid < 0) {
    ADD_FAILURE() << "cannot start " << kServiceProgram;
    return;
  }
  // `ip netns exec` (and systemd-socket-activate) exec the program in place: m_pid is the service.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (accepts(m_socket)) {
      // What SocketMode=0666 of lanshud.socket gives; systemd-socket-activate follows the umask.
      if (socketOwner == SocketOwner::Manager) ::chmod(m_socket.c_str(), 0666);
      m_ready = true;
      return;
    }
    int status = 0;
    // A child that has already exited is reaped here, so the loop stops instead of waiting out the
    // full 15 s.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      ADD_FAILURE() << "lanshud ended before its socket accepted:\n" << log();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "lanshud's socket did not accept within 15 s:\n" << log();
}

ServiceProcess::~ServiceProcess() { terminate(); }

std::string ServiceProcess::log() const { return readFile(m_logPath); }

void ServiceProcess::kill9() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGKILL);
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  m_pid = -1;
}

int ServiceProcess::terminate(int graceMs) {
  if (m_pid <= 0) return -1;
  ::kill(m_pid, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  for (;;) {
    // Polls every 10 ms until graceMs has passed, then falls back to SIGKILL and a blocking
    // waitpid.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  m_pid = -1;
  // For example, exit(0) after SIGTERM returns 0, and a child killed by SIGKILL (9) returns 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> FrontEndCommand(const NetNamespace& ns, const std::string& socketPath,
                                         const FrontEndUser& user, const std::string& home,
                                         const std::vector<std::string>& argv) {
  makeFolder(home, 0755);
  // The empty entry covers home itself; each folder is set to 0700 and given to the user, and home
  // must end in '/' because the names are appended directly.
  for (const char* sub : {"", "config", "state", "run"}) {
    const std::string dir = home + sub;
    makeFolder(dir, 0700);
    // A failed chown is recorded as a test failure, but the command is still built.
    if (::chown(dir.c_str(), user.uid, user.gid) != 0) ADD_FAILURE() << "chown " << dir << ": " << std::strerror(errno);
  }
  std::vector<std::string> all = {"ip",
                                  "netns",
                                  "exec",
                                  ns.name(),
                                  "setpriv",
                                  "--reuid",
                                  std::to_string(user.uid),
                                  "--regid",
                                  std::to_string(user.gid)};
  if (user.groups.empty()) {
    all.push_back("--clear-groups");
  } else {
    std::string groups;
    // Groups are joined by commas: {100, 47011} gives "--groups 100,47011".
    for (const unsigned g : user.groups) groups += (groups.empty() ? "" : ",") + std::to_string(g);
    all.insert(all.end(), {"--groups", groups});
  }
  all.insert(all.end(), {"--inh-caps=-all", "--", "env", "LANSHU_SOCKET=" + socketPath, "HOME=" + home,
                         "XDG_CONFIG_HOME=" + home + "config", "XDG_STATE_HOME=" + home + "state",
                         "XDG_RUNTIME_DIR=" + home + "run", "LANG=C.UTF-8"});
  all.insert(all.end(), argv.begin(), argv.end());
  return all;
}

}  // namespace lanshu::testing
