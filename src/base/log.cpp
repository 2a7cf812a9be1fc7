/*
 * Sends log records to one process-wide sink guarded by a mutex, and prints warnings and errors to
 * stderr when no sink is set. Thread names are kept per thread, and keyed messages can be limited
 * to their first appearance.
 */
#include "base/log.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace lanshu::log {
namespace {

// Function-local statics exist on first use, whatever order static initialisation takes.
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
Sink& currentSink() {
  static Sink s;
  return s;
}
// Empty until the thread calls setThreadName, which makes threadName fall back to the thread id.
thread_local std::string t_threadName;

}  // namespace

void setSink(Sink sink) {
  std::lock_guard lock(sinkMutex());
  currentSink() = std::move(sink);
}

void setThreadName(std::string name) { t_threadName = std::move(name); }

std::string threadName() {
  if (!t_threadName.empty()) return t_threadName;
  std::ostringstream os;
  os << "thread-" << std::this_thread::get_id();
  return os.str();
}

std::string_view levelName(Level level) {
  switch (level) {
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warning: return "warning";
    case Level::Error: return "error";
  }
  return "?";
}

void write(Level level, std::string_view subsystem, std::string_view message) {
  // The record holds only views into this name and the caller's strings, so it is valid just for
  // the sink call.
  const std::string thread = threadName();
  Record record{level, subsystem, thread, message};
  // The lock stays held across the sink call, so sinks run one at a time and a sink must not call
  // write itself.
  std::lock_guard lock(sinkMutex());
  if (currentSink()) {
    currentSink()(record);
    return;
  }
  // Relies on the enum order Debug, Info, Warning, Error; Debug and Info are dropped.
  if (level >= Level::Warning) {
    std::fprintf(stderr, "[%.*s] %.*s: %.*s\n", static_cast<int>(levelName(level).size()), levelName(level).data(),
                 static_cast<int>(subsystem.size()), subsystem.data(), static_cast<int>(message.size()),
                 message.data());
  }
}

void once(Level level, std::string_view subsystem, std::string_view key, std::string_view message) {
  static std::mutex m;
  static std::set<std::string, std::less<>> seen;
  {
    std::lock_guard lock(m);
    // The key is "subsystem/key", so one key in two subsystems logs twice; the first caller wins
    // and later messages for the key are dropped.
    if (!seen.emplace(std::string(subsystem) + "/" + std::string(key)).second) return;
  }
  write(level, subsystem, message);
}

std::string maskSecret(std::string_view secret) { return secret.empty() ? std::string() : std::string("****"); }

}  // namespace lanshu::log
