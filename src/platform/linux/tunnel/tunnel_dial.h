#pragma once
// One dial of the Linux tunnel facility: a thread of the facility that runs the tools, follows
// them and calls the dial's notifier.

#include <functional>
#include <string>

#include "platform/tunnel_facility.h"

namespace lanshu::platform {

class TunnelDial {
 public:
  virtual ~TunnelDial() = default;  // ends the tools if still running and joins the thread
  // Ends the dial; its notifier is not called again. Any thread, returns at once.
  virtual void hangUp() = 0;
  virtual bool hungUp() const = 0;
  virtual bool finished() const = 0;  // the tools have exited and the thread is done reporting
  // Connected was reported and the link has not ended since.
  virtual bool connected() const { return false; }
  virtual bool onOwnThread() const = 0;  // true when called from the dial's own thread
};

// Calls a notifier unless the dial was hung up; shared by the dial kinds.
class GuardedNotifier {
 public:
  explicit GuardedNotifier(DialNotifier notifier) : m_notifier(std::move(notifier)) {}
  void operator()(std::uint32_t state, std::uint32_t error, const std::function<bool()>& hungUp) const {
    if (!hungUp() && m_notifier) m_notifier(state, error);
  }

 private:
  DialNotifier m_notifier;
};

// The pid named by a pid file when that process is alive and its command name is `command`
// (compared as the kernel keeps it: at most 15 characters); 0 otherwise.
long LiveProcessOfPidFile(const std::string& pidFile, const std::string& command);

// Writes a file that only its owner may read (0600), replacing any earlier one.
Status WritePrivateFile(const std::string& path, const std::string& content);

// The same for a file of a dial, recorded in the journal (when there is one) before it is written;
// fails without writing when the record cannot be made.
Status WriteJournaledFile(Journal* journal, const std::string& path, const std::string& content);
// Removes such a file and its record.
void RemoveJournaledFile(Journal* journal, const std::string& path);

}  // namespace lanshu::platform
