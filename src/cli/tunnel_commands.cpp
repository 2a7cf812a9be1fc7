// lanshu-cli entry ... | dial ... | hangup [ENTRY]: the dial-up entry's records and a real dial.
#include <signal.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>

#include "base/log.h"
#include "cli/command.h"
#include "cli/commands.h"
#include "platform/tunnel_facility.h"
#include "text/gbk.h"
#include "tunnel/dial.h"
#include "tunnel/vpn_entry.h"

namespace lanshu::cli {
namespace {

// Entry name used when no --entry is given, and the entry that hangup disconnects when it gets no
// argument.
constexpr const char* kEntryName = "lanshu";

// Result of parseRequest: the request as far as it was read, plus an error that is non-empty when
// the arguments were refused, which every caller checks first.
struct Parsed {
  tunnel::VpnEntryRequest request;
  std::string error;
};

// Reads the first line of a file that only its owner may read; secrets never come from argv.
bool readSecretFile(const std::string& path, std::string* secret, std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    *error = "cannot read " + path;
    return false;
  }
  // Refuses the file when any group or other permission bit (mask 0077) is set; for example mode
  // 0640 fails, while 0600 and 0400 pass.
  if (st.st_mode & 0077) {
    *error = path + " may be read by others: chmod 600 it first";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  // Only the first line is kept, and an empty file still returns true with an empty secret;
  // dropping a trailing carriage return makes a CRLF file give the same secret as an LF one.
  std::getline(in, *secret);
  if (!secret->empty() && secret->back() == '\r') secret->pop_back();
  return true;
}

// Walks the arguments once with defaults of the lanshu entry name and strategy 1; the three flags
// take no value, and every other known option consumes the following argument through value(),
// which advances i.
Parsed parseRequest(const std::vector<std::string>& args) {
  Parsed p;
  tunnel::VpnEntryRequest& r = p.request;
  r.entryName = kEntryName;
  r.vpnStrategy = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Checked before any option that takes a value, so a trailing option becomes an error instead
    // of reading past the end: [--server] alone gives "--server needs a value", and a trailing
    // "foo" gives "unknown argument foo".
    const bool hasValue = i + 1 < args.size();
    auto value = [&]() -> std::string { return hasValue ? args[++i] : std::string(); };
    if (a == "--route-all") {
      r.routeAllTraffic = true;
    } else if (a == "--save-password") {
      r.savePassword = true;
    } else if (a == "--reconnect") {
      r.reconnectIfDropped = true;
    } else if (!hasValue) {
      p.error = a.rfind("--", 0) == 0 ? a + " needs a value" : "unknown argument " + a;
      return p;
    } else if (a == "--server") {
      r.serverAddress = value();
    } else if (a == "--user") {
      // Only the user name is converted from UTF-8 to GBK here; --server, --entry and --phonebook
      // are kept as given.
      r.userName = text::utf8ToGbk(value());
    } else if (a == "--strategy") {
      // std::stoul throws on text that does not begin with a number or is out of range for
      // unsigned long, and the catch turns that into a usage error.
      try {
        r.vpnStrategy = static_cast<std::uint32_t>(std::stoul(value()));
      } catch (...) {
        p.error = "--strategy takes a number";
        return p;
      }
    } else if (a == "--password-file") {
      // A failed read stops parsing with the message that readSecretFile wrote into p.error.
      if (!readSecretFile(value(), &r.password, &p.error)) return p;
    } else if (a == "--key-file") {
      if (!readSecretFile(value(), &r.preSharedKey, &p.error)) return p;
    } else if (a == "--phonebook") {
      r.phonebookPath = value();
    } else if (a == "--entry") {
      r.entryName = value();
    } else {
      p.error = "unknown argument " + a;
      return p;
    }
  }
  // A missing --server is the only completeness check made here; the entry command runs
  // CheckVpnEntryRequest afterwards.
  if (r.serverAddress.empty()) p.error = "--server is required";
  return p;
}

// Formats a flag word as lowercase hex, e.g. 288 becomes "0x120"; 16 bytes hold the longest
// result, "0xffffffff", with its terminator.
std::string hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// Prints one aligned row; text fields are GBK in the structures and are converted to UTF-8 for the
// console.
void field(const char* name, const std::string& value) {
  std::printf("  %-28s %s\n", name, text::gbkToUtf8(value).c_str());
}
void field(const char* name, std::uint32_t value) { std::printf("  %-28s %u\n", name, value); }

// Builds and prints the entry, credential and dial structures for the parsed request without
// dialling; passwords are printed only through log::maskSecret.
int runEntry(const std::vector<std::string>& args) {
  const Parsed p = parseRequest(args);
  if (!p.error.empty())
    return usageError(p.error +
                      "\nusage: lanshu-cli entry --server S --user U [--strategy N] "
                      "[--password-file F] [--key-file F] [--route-all] [--save-password]");
  // A request that parses can still be refused here, and its error detail goes out through
  // failure().
  if (const Status ok = tunnel::CheckVpnEntryRequest(p.request); !ok) return failure(ok.error().detail);
  const tunnel::RasEntry e = tunnel::BuildRasEntry(p.request);
  std::printf("entry %s in %s\n", p.request.entryName.c_str(),
              p.request.phonebookPath.empty() ? "(default phonebook)" : p.request.phonebookPath.c_str());
  field("dwSize", e.dwSize);
  std::printf("  %-28s %s\n", "dwfOptions", hex(e.dwfOptions).c_str());
  field("dwCountryID", e.dwCountryID);
  field("dwCountryCode", e.dwCountryCode);
  field("szLocalPhoneNumber", e.szLocalPhoneNumber);
  field("dwfNetProtocols", e.dwfNetProtocols);
  field("dwFramingProtocol", e.dwFramingProtocol);
  field("szDeviceType", e.szDeviceType);
  field("szDeviceName", e.szDeviceName);
  field("dwDialMode", e.dwDialMode);
  field("dwDialExtraPercent", e.dwDialExtraPercent);
  field("dwDialExtraSampleSeconds", e.dwDialExtraSampleSeconds);
  field("dwHangUpExtraPercent", e.dwHangUpExtraPercent);
  field("dwHangUpExtraSampleSeconds", e.dwHangUpExtraSampleSeconds);
  field("dwIdleDisconnectSeconds", e.dwIdleDisconnectSeconds);
  field("dwType", e.dwType);
  field("dwEncryptionType", e.dwEncryptionType);
  field("dwVpnStrategy", e.dwVpnStrategy);
  std::printf("  %-28s %s\n", "dwfOptions2", hex(e.dwfOptions2).c_str());
  field("dwfOptions3", e.dwfOptions3);
  field("dwRedialCount", e.dwRedialCount);
  field("dwRedialPause", e.dwRedialPause);
  std::printf("  (every other field is zero or empty)\n");
  auto credentials = [](const char* title, const tunnel::RasCredentials& c) {
    std::printf("%s\n", title);
    field("dwSize", c.dwSize);
    field("dwMask", c.dwMask);
    field("szUserName", c.szUserName);
    field("szPassword", log::maskSecret(c.szPassword));
    field("szDomain", c.szDomain);
  };
  credentials("credentials", tunnel::BuildCredentials(p.request));
  // The second credentials block is printed only when a key file was given.
  if (!p.request.preSharedKey.empty())
    credentials("pre-shared key credentials", tunnel::BuildPreSharedKeyCredentials(p.request));
  const tunnel::RasDialParams d = tunnel::BuildDialParams(p.request);
  std::printf("dial\n");
  field("dwSize", d.dwSize);
  field("szEntryName", d.szEntryName);
  field("szPhoneNumber", d.szPhoneNumber);
  field("szCallbackNumber", d.szCallbackNumber);
  field("szUserName", d.szUserName);
  field("szPassword", log::maskSecret(d.szPassword));
  field("szDomain", d.szDomain);
  return 0;
}

// Maps a dial state to the word printed before each event's text; "?" covers any value outside the
// four cases.
const char* stateName(tunnel::DialState s) {
  switch (s) {
    case tunnel::DialState::Connected:
      return "connected";
    case tunnel::DialState::Progress:
      return "progress";
    case tunnel::DialState::Failed:
      return "failed";
    case tunnel::DialState::Idle:
      return "idle";
  }
  return "?";
}

// Starts a real dial and blocks until it fails, the link drops back to Idle, or SIGINT/SIGTERM
// arrives; then it hangs up and returns 1 only after a Failed event.
int runDial(const Args& args, Context& context) {
  Parsed p = parseRequest(args);
  if (!p.error.empty())
    return usageError(p.error +
                      "\nusage: lanshu-cli dial --server S --user U --strategy N --password-file F "
                      "[--key-file F] [--route-all]");
  tunnel::Dialler& dialler = context.state().dialler;
  std::mutex mutex;
  std::condition_variable changed;
  // ended and exitCode are shared by the observer, the waiter thread and this thread, and each
  // write happens under mutex.
  bool ended = false;
  int exitCode = 0;
  // Stops on SIGINT/SIGTERM: the main thread waits for them and hangs up.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Blocked before the waiter thread is created, so the waiter inherits the mask and its sigwait
  // can take these signals.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Runs on the facility's dial thread.
  auto observer = [&](const tunnel::TunnelEvent& event) {
    const tunnel::DialState state = event.state();
    std::printf("%s\t%s\n", stateName(state), text::gbkToUtf8(event.text()).c_str());
    std::fflush(stdout);
    // Printing happens before the lock, and only the shared flags change under it; waiters are
    // woken on every event, including Progress and Connected, where the predicate stays false.
    std::lock_guard lock(mutex);
    if (state == tunnel::DialState::Failed) {
      exitCode = 1;
      ended = true;
    }
    if (state == tunnel::DialState::Idle) ended = true;  // the link went away after connecting
    changed.notify_all();
  };
  const tunnel::ConnectResult started = dialler.ConnectTunnel(p.request, observer);
  // The waiter has not been created yet, so returning here leaves no thread to join.
  if (!started.underWay) {
    return failure(text::gbkToUtf8(started.errorText));
  }
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stop, &sig);
    std::lock_guard lock(mutex);
    // The message is skipped when the dial had already ended by itself.
    if (!ended) std::printf("hanging up on signal %d\n", sig);
    ended = true;
    changed.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    // The predicate form covers spurious wake-ups and an end that was signalled before this wait
    // began.
    changed.wait(lock, [&] { return ended; });
  }
  // Hangs up whichever way the dial ended, including after a Failed or Idle event.
  dialler.HangUpTunnel();
  ::kill(::getpid(), SIGTERM);  // ends the waiter (blocked signal, taken by sigwait)
  // The join must come after the kill, because the waiter stays in sigwait until a signal arrives.
  waiter.join();
  return exitCode;
}

int runHangUp(const Args& args, Context& context) {
  // Takes zero or one argument; with none it disconnects kEntryName.
  if (args.size() > 1) return usageError("usage: lanshu-cli hangup [ENTRY]");
  context.facility().disconnectEntry(args.empty() ? kEntryName : args[0]);
  std::printf("hung up %s\n", args.empty() ? kEntryName : args[0].c_str());
  return 0;
}

}  // namespace

// Each factory pairs a command name and its usage line with its runner from the anonymous
// namespace.
Command EntryCommand() {
  return Command{"entry", "entry --server S --user U [--strategy N] [--password-file F] [--key-file F] [--route-all]",
                 runEntry};
}

Command DialCommand() {
  return Command{"dial", "dial --server S --user U --strategy N --password-file F [--key-file F] [--route-all]  (root)",
                 runDial};
}

Command HangUpCommand() { return Command{"hangup", "hangup [ENTRY]  (root)", runHangUp}; }

}  // namespace lanshu::cli
