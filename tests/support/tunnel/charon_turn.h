#pragma once
// charon has one control socket per machine (/var/run/charon.vici): tests that start one, or that
// must know that none answers, take turns (ctest runs test programs in parallel).

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lanshu::testing {

class CharonTurn {
 public:
  CharonTurn() : m_fd(::open("/tmp/lanshu-test-charon.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
  }
  ~CharonTurn() {
    if (m_fd >= 0) ::close(m_fd);
  }
  CharonTurn(const CharonTurn&) = delete;
  CharonTurn& operator=(const CharonTurn&) = delete;

 private:
  int m_fd;
};

}  // namespace lanshu::testing
