#pragma once
// `lanshud` as a child process of a test, inside a network namespace of the test: a fresh config
// folder (service.ini with the demo facility, the deployment's game password, the admitted group
// as a number so that no group has to exist on the machine), its socket and state folders in a
// scratch folder. Ended with SIGTERM (then SIGKILL) when the object goes.
//
// Front ends run against it as another user with FrontEndCommand: inside the same namespace,
// through setpriv, with LANSHU_SOCKET naming the service's socket.

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/netns.h"

namespace lanshu::testing {

inline const std::string kServiceProgram = LANSHU_BINARY_DIR "/src/lanshud";

// The group the test services admit: a number no account of the machine uses.
inline constexpr unsigned kAdmittedGid = 47011;

// Who makes the listening socket: lanshud, or a service manager that hands it over on the first
// connection (systemd-socket-activate, as systemd does with lanshud.socket).
enum class SocketOwner { Service, Manager };

class ServiceProcess {
 public:
  // `scratchDir` ends in '/' and is the test's (its config/, run/, state/ are made here; the folder
  // is opened to others so that a front end of another uid reaches the socket).
  ServiceProcess(const NetNamespace& ns, const std::string& scratchDir, unsigned admittedGid = kAdmittedGid,
                 SocketOwner socketOwner = SocketOwner::Service);
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // True once the socket accepted a connection.
  bool ok() const { return m_ready; }
  const std::string& socketPath() const { return m_socket; }
  const std::string& stateDir() const { return m_state; }
  pid_t pid() const { return m_pid; }
  // What the service wrote to stderr so far (its log).
  std::string log() const;
  // SIGKILL, and reaps it: a crash without clean-up.
  void kill9();
  // SIGTERM (SIGKILL after `graceMs`), reaped; its exit code, or 128 + signal, or -1 when not running.
  int terminate(int graceMs = 10000);

 private:
  pid_t m_pid = -1;
  bool m_ready = false;
  std::string m_socket;
  std::string m_state;
  std::string m_logPath;
};

// A user that a front end runs as.
struct FrontEndUser {
  unsigned uid = 65534;
  unsigned gid = 65534;
  std::vector<unsigned> groups;  // supplementary groups (empty: none)
};

// The command line that runs `argv` inside `ns` as `user` with no capabilities: setpriv --reuid
// --regid --groups (or --clear-groups) --inh-caps=-all, LANSHU_SOCKET=socketPath, and its config,
// state and runtime folders under `home` (ending in '/'; made here, owned by the user).
std::vector<std::string> FrontEndCommand(const NetNamespace& ns, const std::string& socketPath,
                                         const FrontEndUser& user, const std::string& home,
                                         const std::vector<std::string>& argv);

}  // namespace lanshu::testing
