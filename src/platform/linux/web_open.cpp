#include "platform/web_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "base/log.h"
#include "web/web_address.h"

extern char** environ;

namespace lanshu::platform {

bool OpenWebAddress(const std::string& address, const std::string& opener) {
  if (!web::IsWebAddress(address)) {
    // The text may be anything the back end sent; log a bounded, printable form of it.
    std::string shown;
    for (const char c : address.substr(0, 120)) {
      shown += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) ? '?' : c;
    }
    log::warning("open", "refused to open \"" + shown + "\": only http and https addresses are opened");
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
  std::string arg0 = opener;
  std::string arg1 = address;  // IsWebAddress: starts with http(s)://, so never read as an option
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, opener.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    log::error("open", "could not start " + opener + ": " + std::strerror(rc));
    return false;
  }
  log::info("open", "opening " + address);
  // Thread: "open-reaper"; only collects the opener's exit so that no zombie stays.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace lanshu::platform
