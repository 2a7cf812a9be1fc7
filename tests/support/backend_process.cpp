#include "support/backend_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace lanshu::testing {

ServeProcess::ServeProcess(const std::string& dir) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<std::string> argv = {kBackendProgram, "serve", "--dir", dir, "--port", "0"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // A failed spawn sets the pid to -1. The write end is still closed, so the read below sees end
  // of file and the base stays empty.
  if (posix_spawn(&m_pid, kBackendProgram.c_str(), &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string line;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(fds[0]);
  const std::size_t at = line.rfind("http://");
  if (at != std::string::npos) m_base = line.substr(at);
}

ServeProcess::~ServeProcess() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
}

int ServeProcess::port() const {
  const std::size_t colon = m_base.rfind(':');
  return colon == std::string::npos ? 0 : std::stoi(m_base.substr(colon + 1));
}

}  // namespace lanshu::testing
