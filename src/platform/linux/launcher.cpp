#include "platform/launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "base/log.h"
#include "text/gbk.h"

extern char** environ;

namespace lanshu::platform {
namespace {

// Thread: "game-reaper", one per started game; collects the game's exit so that no zombie stays.
void reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool LaunchProgram(const std::string& path) {
  const std::string file = text::gbkToUtf8(path);  // file names on Linux are UTF-8
  if (file.empty()) {
    log::warning("launcher", "no program to start: the stored path is empty");
    return false;
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string arg0 = file;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: the stored text is the program's path, not a name to look up.
  const int rc = posix_spawn(&pid, file.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    log::error("launcher", "could not start " + file + ": " + std::strerror(rc));
    return false;
  }
  log::info("launcher", "started " + file + " (pid " + std::to_string(pid) + ")");
  std::thread(reap, pid).detach();
  return true;
}

}  // namespace lanshu::platform
