#pragma once
// The undo journal of a privileged process: what it changed on this machine (routes through a
// gateway, tools it started, secret files it wrote), written down before each change so that the
// changes of a process that was killed can be undone by the next one.
//
// A record is appended (and fsynced) before its step; it is erased when the step is undone in the
// normal way. `replay()` undoes every live record: it is what a fresh start does with the journal
// of a killed predecessor, and what a repair of the network asks for.
//
// Thread: any; one lock guards the file and the live records.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace lanshu::platform {

using JournalId = std::uint64_t;  // 0 is "not recorded"

inline constexpr std::uint32_t kMainRouteTable = 254;

// A route added to the kernel, or (putBack) one the service removed to put its own in its place,
// such as the default route a tunnel replaces: replay deletes the first kind and adds the second
// back. Addresses in host order (1.2.3.4 is 0x01020304).
struct JournalRoute {
  std::uint32_t destination = 0;
  int prefixLength = 32;
  std::optional<std::uint32_t> gateway;  // none: a route on the device itself
  std::string interfaceName;             // empty: the kernel chose it
  std::uint32_t metric = 0;
  std::uint32_t table = kMainRouteTable;
  bool putBack = false;
  bool operator==(const JournalRoute&) const = default;
};

// A process started: identified by its pid and, since pids are reused, by its start time (field
// 22 of /proc/PID/stat, in clock ticks since boot) and its command name as the kernel keeps it.
struct JournalProcess {
  int pid = 0;
  std::uint64_t startTime = 0;
  std::string comm;
  bool operator==(const JournalProcess&) const = default;
};

// A file that may hold a secret.
struct JournalFile {
  std::string path;
  bool operator==(const JournalFile&) const = default;
};

// A network interface made for a link (an XFRM interface of that id): replay deletes it, and with
// it the addresses and routes it carries. An interface of that name of any other kind is left alone.
struct JournalInterface {
  std::string name;
  std::uint32_t xfrmInterfaceId = 0;
  bool operator==(const JournalInterface&) const = default;
};

using JournalRecord = std::variant<JournalRoute, JournalProcess, JournalFile, JournalInterface>;

// The identity of a running process as /proc tells it now; nothing when it is gone (or a zombie).
std::optional<JournalProcess> ProcessIdentity(int pid);

struct JournalReplayReport {
  int routesRemoved = 0;
  int routesGone = 0;  // not there any more (their interface went, or someone removed them)
  int routesFailed = 0;
  int processesEnded = 0;
  int processesGone = 0;  // ended already, or the pid now belongs to another program: left alone
  int interfacesRemoved = 0;
  int interfacesGone = 0;
  int interfacesFailed = 0;
  int filesRemoved = 0;
  int filesGone = 0;  // not there, or no regular file (a symbolic link is never followed nor removed)
  int filesFailed = 0;
  int linesSkipped = 0;  // damaged lines of the file (a write cut short by the crash)
  bool empty() const;
};

class Journal {
 public:
  // Opens (or creates, 0600) the journal at `path`, in a folder private to the process. Refuses a
  // symbolic link, anything but a regular file of our own user, and a journal that another living
  // process holds open (each journal has one writer). Reads the live records; damaged lines are
  // skipped.
  static Result<std::unique_ptr<Journal>> open(const std::string& path);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Appends the record and makes it durable; the id to erase it with. Call before the step.
  Result<JournalId> record(const JournalRecord& record);
  // Many records with one write and one fsync (a route list); ids in the same order.
  Result<std::vector<JournalId>> record(const std::vector<JournalRecord>& records);
  // The process `pid` as it is now (see ProcessIdentity); fails when it is gone already.
  Result<JournalId> recordProcess(int pid);

  // The step was undone: the records are dropped (ids no longer live are ignored).
  void erase(JournalId id);
  void erase(const std::vector<JournalId>& ids);
  // Drops every live route record that `matches` says yes to; how many.
  int eraseRoutes(const std::function<bool(const JournalRoute&)>& matches);
  // Drops every live file record of that path.
  void eraseFile(const std::string& path);

  // Undoes every live record (processes first, then interfaces, routes, files), logs what it did and
  // leaves the journal empty. The damaged lines met when the journal was opened are counted.
  JournalReplayReport replay();

  // The live records, oldest first.
  std::vector<std::pair<JournalId, JournalRecord>> live() const;

  struct State;

 private:
  explicit Journal(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace lanshu::platform
