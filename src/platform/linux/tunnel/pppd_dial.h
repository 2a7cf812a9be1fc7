#pragma once
// One pppd run: pppd with an options file, its plugin's reports on an inherited pipe, its log on
// standard output, our own deadline, and the notifications that follow from them.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/types.h>

#include "platform/journal.h"
#include "platform/linux/tunnel/pppd_report.h"
#include "platform/linux/tunnel/tunnel_dial.h"
#include "platform/secret_leftovers.h"
#include "tunnel/dial_params.h"

namespace lanshu::platform {

struct PppdDialSetup {
  std::string pppdPath;
  std::string optionsPath;  // written 0600 before the start, removed once pppd has read it
  std::string optionsText;
  int reportFd = 3;      // the descriptor number pppd's plugin writes to
  int passwordFd = -1;   // the descriptor number pppd's passwordfd plugin reads the password from
  std::string password;  // secret: written into that pipe, then forgotten
  std::chrono::milliseconds deadline{60000};
  DialNotifier notifier;
  Journal* journal = nullptr;  // records the options file and pppd (not owned)
};

class PppdDial : public TunnelDial {
 public:
  // Starts pppd on the calling thread (so that it runs in the caller's network namespace) and
  // the dial's thread. Fails with a remote-access code when pppd cannot be started.
  static Result<std::unique_ptr<PppdDial>> start(PppdDialSetup setup);
  ~PppdDial() override;

  void hangUp() override;
  bool hungUp() const override { return m_hungUp.load(); }
  bool finished() const override { return m_finished.load(); }
  bool connected() const override { return m_connected.load() && !m_finished.load(); }
  bool onOwnThread() const override { return std::this_thread::get_id() == m_thread.get_id(); }

 private:
  explicit PppdDial(PppdDialSetup setup) : m_setup(std::move(setup)), m_notify(m_setup.notifier) {}
  void run();
  void notify(std::uint32_t state, std::uint32_t error);
  void removeOptions();
  void sendSignal(int sig);
  bool reap(int* exitCode);

  PppdDialSetup m_setup;
  GuardedNotifier m_notify;
  std::mutex m_pidMutex;  // the pid is signalled only while it is still ours (not yet reaped)
  pid_t m_pid = -1;
  bool m_reaped = false;
  JournalId m_pidRecord = 0;
  int m_reportRead = -1;
  int m_logRead = -1;
  std::atomic<bool> m_hungUp{false};
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_connected{false};
  std::once_flag m_optionsRemoved;
  std::unique_ptr<SecretFilesHold> m_filesHold;  // a start of another program leaves our options file alone
  std::thread m_thread;
};

}  // namespace lanshu::platform
