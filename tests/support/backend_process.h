#pragma once
// `lanshu-backend serve` as a child process of a test: started on a free loopback port, stopped
// with SIGTERM at the end.

#include <sys/types.h>

#include <string>

namespace lanshu::testing {

inline const std::string kBackendProgram = LANSHU_BINARY_DIR "/backend/lanshu-backend";
inline const std::string kCliProgram = LANSHU_BINARY_DIR "/src/lanshu-cli";

class ServeProcess {
 public:
  explicit ServeProcess(const std::string& dir);
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // "http://127.0.0.1:PORT", empty when the server did not start.
  const std::string& base() const { return m_base; }
  int port() const;

 private:
  pid_t m_pid = -1;
  std::string m_base;
};

}  // namespace lanshu::testing
