#pragma once
// The diagnostic log file: "<stateDir>/lanshu.log", mode 0600, rotated to lanshu.log.1 when it
// would grow past about 1 MiB (one old file kept). One line per record:
//   2026-12-13T00:52:01.123Z info ui settings: message
// Line breaks inside a message are written as "\n" so that a record stays one line. Callers mask
// secrets before logging (log::maskSecret); nothing here can tell a secret from other text.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/log.h"

namespace lanshu::platform {

inline constexpr std::uint64_t kLogRotateBytes = 1024 * 1024;

// One log line (with its '\n') for a record at the given time (milliseconds since the epoch, UTC).
std::string FormatLogLine(const log::Record& record, std::int64_t unixMs);

class LogFile {
 public:
  explicit LogFile(std::string path, std::uint64_t rotateBytes = kLogRotateBytes);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Appends one record; rotates first when the file would pass the limit. Thread-safe.
  void write(const log::Record& record);
  const std::string& path() const { return m_path; }
  bool isOpen();

 private:
  bool openLocked();
  void rotateLocked();

  std::string m_path;
  std::uint64_t m_rotateBytes;
  std::mutex m_mutex;
  int m_fd = -1;
  std::uint64_t m_size = 0;
};

// Makes "<stateDir>/lanshu.log" the sink of the process's log. False when the file cannot be
// opened (the default sink then stays).
bool InstallLogFile(const std::string& stateDir);

}  // namespace lanshu::platform
