/*
 * Appends log records to a private text file that is rotated by size, and installs that file as
 * the log sink. FormatLogLine turns a record into exactly one line. LogFile::write formats outside
 * its mutex, then, holding it, rotates when the next line would pass the bound, reopens a closed
 * file and writes the whole line. openLocked and rotateLocked expect m_mutex to be held.
 * InstallLogFile creates the file under the state folder and hands the sink a shared owner of it.
 */
#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace lanshu::platform {
namespace {

// Milliseconds become the fraction after the seconds, e.g. 1234567 ms gives seconds 1234 and
// ".567".
std::string isoTime(std::int64_t unixMs) {
  const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(unixMs % 1000));
  return buf;
}

// Breaks are written as the two characters backslash-n or backslash-r, so a record never spans
// lines: "a\nb" becomes "a\\nb".
void appendOneLine(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
}

std::int64_t nowUnixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string FormatLogLine(const log::Record& record, std::int64_t unixMs) {
  std::string line = isoTime(unixMs);
  line += ' ';
  line += log::levelName(record.level);
  line += ' ';
  // An empty thread name is shown as "-", so the line keeps the same number of fields before the
  // colon.
  appendOneLine(line, record.thread.empty() ? std::string_view("-") : record.thread);
  line += ' ';
  appendOneLine(line, record.subsystem);
  line += ": ";
  appendOneLine(line, record.message);
  line += '\n';
  return line;
}

LogFile::LogFile(std::string path, std::uint64_t rotateBytes) : m_path(std::move(path)), m_rotateBytes(rotateBytes) {
  // openLocked expects the mutex held. A failed open leaves m_fd negative: isOpen reports it, and
  // write tries again.
  std::lock_guard lock(m_mutex);
  openLocked();
}

LogFile::~LogFile() {
  if (m_fd >= 0) ::close(m_fd);
}

bool LogFile::openLocked() {
  m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_fd < 0) return false;
  ::fchmod(m_fd, 0600);  // a file left wider by someone else is closed again
  struct stat st {};
  // If fstat fails the size counts from zero, which only delays the next rotation.
  m_size = ::fstat(m_fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return true;
}

void LogFile::rotateLocked() {
  // The current file becomes path + ".1", replacing an earlier ".1". If the reopen fails, the next
  // write tries to open again.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  ::rename(m_path.c_str(), (m_path + ".1").c_str());
  openLocked();
}

bool LogFile::isOpen() {
  std::lock_guard lock(m_mutex);
  return m_fd >= 0;
}

// Runs on whichever thread logs; records are written whole, one at a time.
void LogFile::write(const log::Record& record) {
  // Formatting runs before the lock so the critical section holds only the rotation check and the
  // write.
  const std::string line = FormatLogLine(record, nowUnixMs());
  std::lock_guard lock(m_mutex);
  if (m_fd >= 0 && m_size > 0 && m_size + line.size() > m_rotateBytes) rotateLocked();
  if (m_fd < 0 && !openLocked()) return;
  std::size_t done = 0;
  while (done < line.size()) {
    // Short writes continue from the offset reached, and EINTR retries. Any other error or a zero
    // return stops, and only the bytes written are counted.
    const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  m_size += done;
}

bool InstallLogFile(const std::string& stateDir) {
  std::string dir = stateDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  // The sink lambda holds the shared_ptr, so the file lives as long as the sink is installed. If
  // the open fails, no sink is set and false is returned.
  auto file = std::make_shared<LogFile>(dir + "lanshu.log");
  if (!file->isOpen()) return false;
  log::setSink([file](const log::Record& record) { file->write(record); });
  return true;
}

}  // namespace lanshu::platform
