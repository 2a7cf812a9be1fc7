#pragma once
// The diagnostic log. Core code writes through these functions; the program installs a sink
// (the rotating file of the platform layer) at start-up. Without a sink, warnings and errors
// go to stderr and the rest is dropped, which keeps tests quiet.
//
// Never pass a secret (password, pre-shared key, SOCKS5 credentials) to the log: mask it first
// with maskSecret().

#include <functional>
#include <string>
#include <string_view>

namespace lanshu::log {

enum class Level { Debug, Info, Warning, Error };

struct Record {
  Level level;
  std::string_view subsystem;  // "settings", "http", "tunnel", ...
  std::string_view thread;     // name given with setThreadName(), or "thread-<id>"
  std::string_view message;    // UTF-8 or GBK bytes as the caller has them
};

using Sink = std::function<void(const Record&)>;

// Replaces the sink for the whole process; an empty function restores the default.
void setSink(Sink sink);

// Names the calling thread in log records ("ui", "main", "node-choice", "tunnel-dial", ...).
void setThreadName(std::string name);
std::string threadName();

void write(Level level, std::string_view subsystem, std::string_view message);
inline void debug(std::string_view subsystem, std::string_view message) { write(Level::Debug, subsystem, message); }
inline void info(std::string_view subsystem, std::string_view message) { write(Level::Info, subsystem, message); }
inline void warning(std::string_view subsystem, std::string_view message) {
  write(Level::Warning, subsystem, message);
}
inline void error(std::string_view subsystem, std::string_view message) { write(Level::Error, subsystem, message); }

// Logs the message once per process for the given key (e.g. "no CAP_NET_ADMIN").
void once(Level level, std::string_view subsystem, std::string_view key, std::string_view message);

std::string_view levelName(Level level);

// "****" for any non-empty secret, "" for an empty one: shows that a value is set, not what it is.
std::string maskSecret(std::string_view secret);

}  // namespace lanshu::log
