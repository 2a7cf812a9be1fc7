/*
 * Runs one IPsec dial, IKEv2 or L2TP with or without IPsec, on its own thread. StartIpsecDial
 * checks the entry and writes the swanctl connection file with its secrets on the caller's thread,
 * then starts IpsecDial. IpsecDial's run makes sure charon answers, loads the file, initiates the
 * child SA, and then either puts an XFRM interface with address and routes in place and watches it
 * (IKEv2), or drives xl2tpd and pppd over the SA and follows pppd's reports through a FIFO (L2TP).
 * The journal records every file, process and interface, so that a later start can undo them. The
 * free functions end or probe another dial's SA and xl2tpd by entry name.
 */
#include "platform/linux/tunnel/ipsec_dial.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

#include "base/log.h"
#include "platform/journal.h"
#include "platform/linux/net/xfrm_link.h"
#include "platform/linux/tunnel/ipsec_config.h"
#include "platform/linux/tunnel/kernel_support.h"
#include "platform/linux/tunnel/pppd_options.h"
#include "platform/linux/tunnel/pppd_report.h"
#include "platform/secret_leftovers.h"
#include "tunnel/dial_params.h"
#include "tunnel/vpn_entry.h"

// spawn copies this so that children inherit the process's environment, with extraEnv appended
// after it.
extern char** environ;

namespace lanshu::platform {

const char* const kCharonControlSocket = "/var/run/charon.vici";

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const kViciSocket = kCharonControlSocket;
const char* const kSystemAuthorities = "/etc/swanctl/x509ca";

// privateDir is used as a plain prefix and must end with a separator. StartIpsecDial writes this
// path, run loads and then removes it, and cleanUp removes it again.
std::string confPath(const TunnelFacilityConfig& c, const std::string& name) {
  return c.privateDir + "swanctl-" + name + ".conf";
}

// posix_spawn does not search PATH, so argv[0] must be a full path, and argv must not be empty.
// stdin reads /dev/null, and stdout and stderr go to outputFd or to /dev/null. ownSession puts the
// child in a session of its own. The result is the pid, or -1 when spawning fails.
pid_t spawn(const std::vector<std::string>& argv, int outputFd, const std::vector<std::string>& extraEnv,
            bool ownSession) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  // The child starts with no blocked signals, whatever mask the spawning thread had, so a later
  // SIGTERM reaches it.
  posix_spawnattr_setsigmask(&attributes, &none);
  short flags = POSIX_SPAWN_SETSIGMASK;
  if (ownSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp, args;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawn takes non-const char pointers, so the arguments are copied into strings that this
  // call owns.
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, copy[0].c_str(), &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return rc == 0 ? pid : -1;
}

// Runs a tool (no shell, nothing secret in argv), collects its output, ends it when `stop` turns
// true. The exit code, or -1 when it could not start or was stopped.
int runTool(const std::vector<std::string>& argv, std::string* output, const std::atomic<bool>& stop) {
  int out[2];
  // The write end reaches the tool only through dup2 onto 1 and 2, which clears close-on-exec. Our
  // copy is closed right after spawning, so the read end sees end of file once the tool and its
  // children have closed theirs.
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  const pid_t pid = spawn(argv, out[1], {}, false);
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    return -1;
  }
  bool stopped = false;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    ::poll(&p, 1, 100);
    char buffer[4096];
    if (p.revents & (POLLIN | POLLHUP)) {
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      // Reading goes on past 1 MiB so that the tool never blocks on a full pipe, but later bytes
      // are dropped. The check comes before the append, so the output can exceed 1 << 20 by up to
      // 4095 bytes.
      if (n > 0 && output != nullptr && output->size() < (1u << 20)) output->append(buffer, static_cast<size_t>(n));
      // Only end of file ends the loop, so after SIGTERM it still waits until the tool has closed
      // its output.
      if (n == 0) break;
    }
    if (stop.load() && !stopped) {
      ::kill(pid, SIGTERM);
      stopped = true;
    }
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A stopped tool counts as -1 whatever its exit status, and so does one ended by a signal.
  if (stopped) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// charon counts as running only when a connect to its control socket succeeds; a socket file with
// no listener behind it fails.
bool viciAnswers() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kViciSocket, sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// charon keeps running between dials, as the system's IKE daemon does; there is no systemd here.
Status EnsureCharon(const TunnelFacilityConfig& config) {
  // A charon that already answers is used as it is, with whatever settings it was started with.
  if (viciAnswers()) return Status::ok();
  const std::string settings = config.privateDir + "strongswan.conf";
  if (!KernelHasEsp()) log::warning("tunnel", "this kernel has no ESP (module esp4): charon cannot install IPsec SAs");
  if (const Status s = WritePrivateFile(
          settings, ipsec::CharonConfText(config.ikeRetransmitTries, config.ikeRetransmitTimeoutSeconds));
      !s)
    return s;
  // The settings path reaches charon only through STRONGSWAN_CONF. Its own session keeps charon
  // out of our process group.
  const pid_t charon = spawn({config.charonPath}, -1, {"STRONGSWAN_CONF=" + settings}, true);
  if (charon < 0) return Status::failure(633, "cannot start " + config.charonPath);
  // charon outlives the dial (and its record stays while we run): when we are killed, the next start
  // ends it, together with the SAs and policies it holds.
  if (config.journal != nullptr) {
    // ESRCH counts as no error: a charon that has already ended leaves nothing to undo.
    if (const auto recorded = config.journal->recordProcess(charon); !recorded && recorded.error().code != ESRCH)
      log::error("tunnel", "charon " + std::to_string(charon) + " is not in the journal: " + recorded.error().detail);
  }
  // Runs on a detached "charon-reaper" thread: the daemon outlives the dial, and when it ends while
  // we run, nothing else would collect it.
  std::thread([charon] {
    log::setThreadName("charon-reaper");
    int status = 0;
    while (::waitpid(charon, &status, 0) < 0 && errno == EINTR) {
    }
    log::info("tunnel", "charon ended");
  }).detach();
  // Waits up to 50 × 100 ms = 5 s for the control socket to answer.
  for (int i = 0; i < 50; ++i) {
    if (viciAnswers()) return Status::ok();
    std::this_thread::sleep_for(100ms);
  }
  return Status::failure(633, "charon does not answer on " + std::string(kViciSocket));
}

namespace {

// swanctl takes credentials from the folders beside the file it loads (our private folder): the
// authorities that IKEv2 servers are checked against are the system's (/etc/swanctl/x509ca).
void linkSystemAuthorities(const TunnelFacilityConfig& config) {
  const std::string link = config.privateDir + "x509ca";
  struct stat st {};
  // lstat leaves any existing entry alone, even a dangling link.
  if (::lstat(link.c_str(), &st) == 0) return;
  if (::symlink(kSystemAuthorities, link.c_str()) != 0)
    log::warning("tunnel", "cannot link " + link + ": the system's IKE authorities are not loaded");
}

// The caller's thread and the dial's thread share state only through the atomics. hangUp merely
// sets a flag, and the dial thread notices it between steps and inside runTool's polling loop.
class IpsecDial : public TunnelDial {
 public:
  // m_notify is built from m_setup.notifier after m_setup has taken the moved setup; the order of
  // the fields below keeps this right.
  explicit IpsecDial(IpsecDialSetup setup) : m_setup(std::move(setup)), m_notify(m_setup.notifier) {}
  ~IpsecDial() override {
    hangUp();
    if (m_thread.joinable()) {
      // Joining its own thread would throw std::system_error, so a dial destroyed from its own
      // thread detaches instead.
      if (onOwnThread()) {
        m_thread.detach();
      } else {
        m_thread.join();
      }
    }
  }
  void begin(std::unique_ptr<SecretFilesHold> hold) {
    m_secretFiles = std::move(hold);
    m_thread = std::thread([this] { run(); });
  }
  void hangUp() override { m_hungUp.store(true); }
  bool hungUp() const override { return m_hungUp.load(); }
  bool finished() const override { return m_finished.load(); }
  // Once finished is set, connected stays false even though m_connected stays set.
  bool connected() const override { return m_connected.load() && !m_finished.load(); }
  bool onOwnThread() const override { return std::this_thread::get_id() == m_thread.get_id(); }

 private:
  void notify(std::uint32_t state, std::uint32_t error) {
    // Only the Connected state with no error marks the link as connected.
    if (state == tunnel::kRascsConnected && error == 0) m_connected.store(true);
    m_notify(state, error, [this] { return m_hungUp.load(); });
  }
  void fail(std::uint32_t state, std::uint32_t error) {
    // finished is set before the notification, so a notifier that asks finished() already sees the
    // end.
    m_finished.store(true);
    notify(state, error);
  }
  bool ikev2() const { return m_setup.strategy == tunnel::kVsIkev2Only; }
  // IKEv2 always uses IKE; L2TP uses it unless the settings turn IPsec off.
  bool withIke() const { return ikev2() || !m_setup.settings.l2tpWithoutIpsec; }

  // Runs on the facility's dial thread "tunnel-dial".
  void run() {
    log::setThreadName("tunnel-dial");
    const TunnelFacilityConfig& c = m_setup.config;
    const std::string& name = m_setup.entryName;
    notify(tunnel::kRascsOpenPort, 0);
    notify(tunnel::kRascsPortOpened, 0);
    if (!withIke()) {
      log::warning("tunnel", "L2TP of " + name +
                                 " is dialled without IPsec (tunnel settings): the link is unencrypted apart from "
                                 "what PPP provides");
      for (const std::uint32_t s :
           {tunnel::kRascsConnectDevice, tunnel::kRascsDeviceConnected, tunnel::kRascsAllDevicesConnected})
        notify(s, 0);
      runL2tp();
      // Without IKE, StartIpsecDial wrote no connection file and charon is not involved.
      return cleanUp();
    }
    // L2TP/IPsec needs transport mode, which only the kernel's own IPsec does: without ESP in the
    // kernel the negotiation could only end in an SA that cannot be installed.
    if (!ikev2() && !KernelHasEsp()) {
      log::error("tunnel", "L2TP/IPsec of " + name +
                               " cannot be dialled: this kernel has no ESP (module esp4) for IPsec transport mode");
      cleanUp();
      // cleanUp comes before fail in every failure path, so the files and processes are gone when
      // the error is reported.
      return fail(tunnel::kRascsPortOpened, 789);
    }
    if (const Status s = EnsureCharon(c); !s) {
      log::error("tunnel", s.error().detail);
      cleanUp();
      return fail(tunnel::kRascsPortOpened, 633);
    }
    if (ikev2()) linkSystemAuthorities(c);
    std::string output;
    // A hang-up stops swanctl, and the -1 that follows takes this failure path.
    if (runTool({c.swanctlPath, "--load-all", "--noprompt", "--file", confPath(c, name)}, &output, m_hungUp) != 0) {
      log::warning("tunnel", "swanctl --load-all: " + output);
      cleanUp();
      return fail(tunnel::kRascsPortOpened, 633);
    }
    // The connection file holds the secrets: charon has them now.
    RemoveJournaledFile(c.journal, confPath(c, name));
    notify(tunnel::kRascsConnectDevice, 0);
    output.clear();
    // duration_cast truncates: a 30.5 s deadline gives swanctl 30.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(c.connectDeadline).count();
    const int rc = runTool({c.swanctlPath, "--initiate", "--child", name, "--timeout", std::to_string(seconds)},
                           &output, m_hungUp);
    // A hang-up during initiate ends the dial with cleanUp only, without an error state.
    if (m_hungUp.load()) return cleanUp();
    if (rc != 0) {
      log::info("swanctl", output);
      cleanUp();
      // Output that says "timeout" but not "not responding" gets 718. Output with "peer not
      // responding" skips that and goes to InitiateFailureCode, which gives 809 when no earlier
      // pattern matches.
      const bool timedOut =
          output.find("timeout") != std::string::npos && output.find("not responding") == std::string::npos;
      return fail(tunnel::kRascsConnectDevice, timedOut ? 718 : ipsec::InitiateFailureCode(output, ikev2()));
    }
    notify(tunnel::kRascsDeviceConnected, 0);
    notify(tunnel::kRascsAllDevicesConnected, 0);
    // For IKEv2 the authentication states are reported all at once, after initiate succeeded and
    // the interface is up.
    if (ikev2()) {
      if (!bringUpInterface()) {
        cleanUp();
        return fail(tunnel::kRascsAllDevicesConnected, 633);
      }
      for (const std::uint32_t s : {tunnel::kRascsAuthenticate, tunnel::kRascsAuthAck, tunnel::kRascsAuthenticated,
                                    tunnel::kRascsProjected, tunnel::kRascsConnected})
        notify(s, 0);
      watchSa();
    } else {
      runL2tp();
    }
    // Reached after watchSa or runL2tp returns, for a hang-up as well as a lost link.
    cleanUp();
  }

  // IKEv2 is route-based, as the PPP links are: an XFRM interface named after the entry carries
  // the child's SAs and policies (same if_id), holds the virtual address the server gave us, and
  // the routes into it decide what is encrypted. False (logged) when any step fails.
  bool bringUpInterface() {
    const TunnelFacilityConfig& c = m_setup.config;
    const std::string& name = m_setup.entryName;
    std::string output;
    // The tool's exit code is not checked: empty output simply yields no address.
    runTool({c.swanctlPath, "--list-sas", "--ike", name}, &output, m_hungUp);
    const std::optional<std::uint32_t> address = ipsec::VirtualAddressOf(output);
    if (!address) {
      log::error("tunnel", "the IKEv2 server of " + name + " gave no virtual IPv4 address");
      return false;
    }
    if (c.journal != nullptr) {
      // The record comes before the interface, so a crash between the two still leaves something
      // to undo.
      const auto recorded = c.journal->record(JournalInterface{name, ipsec::kIkev2InterfaceId});
      if (!recorded) {
        log::error("tunnel", "the interface " + name + " is not in the journal: " + recorded.error().detail);
        return false;
      }
      m_interfaceRecord = recorded.value();
    }
    if (const Status s = CreateXfrmInterface(name, ipsec::kIkev2InterfaceId); !s) {
      log::error("tunnel", s.error().detail + " (the kernel needs XFRM interfaces: module xfrm_interface)");
      // Nothing was created, so only the record goes.
      forgetInterface();
      return false;
    }
    // From here on, removeInterface deletes the interface, so run's cleanUp removes it after a
    // later failure.
    m_interfaceMade = true;
    if (const Status s = SetInterfaceAddressUp(name, *address); !s) {
      log::error("tunnel", s.error().detail);
      return false;
    }
    // Everything (two halves that win over the default route and leave it in place, so that the
    // domestic blocks and the server's own route keep their gateway), or what the server offers.
    std::vector<ipsec::Ipv4Block> blocks;
    if (m_setup.defaultRoute) {
      blocks = {{0x00000000, 1}, {0x80000000, 1}};
    } else {
      for (const ipsec::Ipv4Block& b : ipsec::RemoteBlocksOf(output))
        if (b.prefixLength > 0) blocks.push_back(b);
    }
    for (const ipsec::Ipv4Block& b : blocks) {
      if (const Status s = AddInterfaceRoute(name, b.network, b.prefixLength); !s) {
        log::error("tunnel", s.error().detail);
        return false;
      }
    }
    log::info("tunnel", "IKEv2 link of " + name + " on its XFRM interface, " + std::to_string(blocks.size()) +
                            " route(s) into it");
    return true;
  }

  // Deletes the interface (its address and routes go with it) and its record.
  void removeInterface() {
    if (m_interfaceMade) {
      // Any outcome other than Failed counts as removed.
      if (DeleteXfrmInterface(m_setup.entryName, ipsec::kIkev2InterfaceId) == InterfaceRemoval::Failed)
        log::error("tunnel", "cannot remove the interface " + m_setup.entryName);
      m_interfaceMade = false;
    }
    forgetInterface();
  }
  void forgetInterface() {
    // exchange makes the record go only once, whichever path calls this first.
    const JournalId record = std::exchange(m_interfaceRecord, 0);
    if (record != 0 && m_setup.config.journal != nullptr) m_setup.config.journal->erase(record);
  }

  // IKEv2: connected while the interface and the SA live, like a PPP link while its interface
  // does. Either going ends the link: the interface goes too, so the sessions see it gone.
  void watchSa() {
    const TunnelFacilityConfig& c = m_setup.config;
    // Each tick is 100 ms. The interface is checked every 10 ticks (1 s). Because of the else, the
    // SA check runs on ticks divisible by 30 (every 3 s) only when the interface still exists.
    for (int tick = 1; !m_hungUp.load(); ++tick) {
      std::this_thread::sleep_for(100ms);
      if (m_hungUp.load()) return;
      bool lost = false;
      if (tick % 10 == 0 && !InterfaceExists(m_setup.entryName)) {
        log::warning("tunnel", "the interface of " + m_setup.entryName + " went away: the link is lost");
        // The interface is already gone, so removeInterface does not try to delete it and only
        // erases the record.
        m_interfaceMade = false;
        lost = true;
      } else if (tick % 30 == 0) {
        std::string output;
        runTool({c.swanctlPath, "--list-sas", "--ike", m_setup.entryName}, &output, m_hungUp);
        if (m_hungUp.load()) return;
        // Both words must appear, so an IKE SA without an installed child SA counts as lost.
        if (output.find("ESTABLISHED") == std::string::npos || output.find("INSTALLED") == std::string::npos) {
          log::warning("tunnel", "charon holds no established SA of " + m_setup.entryName + ": the link is lost");
          lost = true;
        }
      }
      if (lost) {
        removeInterface();
        m_finished.store(true);
        notify(tunnel::kRascsDisconnected, 0);
        return;
      }
    }
  }

  // L2TP over the SA: xl2tpd starts pppd with our options; the plugin reports through a FIFO.
  void runL2tp() {
    const TunnelFacilityConfig& c = m_setup.config;
    const std::string& name = m_setup.entryName;
    const std::string fifo = c.privateDir + "report-" + name + ".fifo";
    const std::string options = c.privateDir + "l2tp-" + name + ".options";
    const std::string xl2tpdConf = c.privateDir + "xl2tpd-" + name + ".conf";
    const std::string control = c.privateDir + "xl2tpd-" + name + ".control";
    ::unlink(fifo.c_str());
    if (::mkfifo(fifo.c_str(), 0600) != 0) return fail(tunnel::kRascsAllDevicesConnected, 633);
    // Opening read-write holds a writer ourselves, so the open does not wait for one and read
    // never returns 0 when the plugin closes its end. Non-blocking reads return -1 when empty.
    const int reports = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // never sees end of file
    pppd::OptionsInput in;
    in.defaultRoute = m_setup.defaultRoute;
    in.entryName = name;
    in.serverAddress = m_setup.serverAddress;
    in.userName = m_setup.userName;
    in.password = m_setup.password;
    in.pluginPath = m_setup.pluginPath;
    in.reportPath = fifo;
    in.l2tp = true;
    auto text = pppd::OptionsText(in);
    if (reports < 0 || !text || !WriteJournaledFile(c.journal, options, text.value()) ||
        !WriteJournaledFile(c.journal, xl2tpdConf, ipsec::Xl2tpdConfText(name, m_setup.serverAddress, options))) {
      if (reports >= 0) ::close(reports);
      ::unlink(fifo.c_str());
      RemoveJournaledFile(c.journal, options);
      return fail(tunnel::kRascsAllDevicesConnected, 633);
    }
    // The pid file named here is the one LiveXl2tpdOf reads later.
    const pid_t xl2tpd =
        spawn({c.xl2tpdPath, "-D", "-c", xl2tpdConf, "-C", control, "-p", c.privateDir + "xl2tpd-" + name + ".pid"}, -1,
              {}, false);
    if (xl2tpd > 0 && c.journal != nullptr) {
      if (const auto recorded = c.journal->recordProcess(xl2tpd)) {
        m_xl2tpdRecord.store(recorded.value());
      } else if (recorded.error().code != ESRCH) {  // one that ended already leaves nothing to undo
        log::error("tunnel", "xl2tpd " + std::to_string(xl2tpd) + " is not in the journal: " + recorded.error().detail);
      }
    }
    // Stored so that cleanUp can end xl2tpd; -1 when spawning failed, which skips the loop.
    m_xl2tpd.store(xl2tpd);
    bool asked = false;
    pppd::ReportParser parser;
    pppd::DialTracker tracker;
    tracker.onStart();
    const auto deadline = Clock::now() + c.connectDeadline;
    bool deadlinePassed = false;
    int exitCode = -1;
    while (xl2tpd > 0 && !m_hungUp.load()) {
      // The connect request is retried every round until xl2tpd has its control file open and the
      // whole command is written.
      if (!asked) {
        const int ctl = ::open(control.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (ctl >= 0) {
          // Asks for the LAC that Xl2tpdConfText names after the entry.
          const std::string command = "c " + name + "\n";  // no secret: pppd reads them from its file
          asked = ::write(ctl, command.data(), command.size()) == static_cast<ssize_t>(command.size());
          ::close(ctl);
        }
      }
      pollfd p{reports, POLLIN, 0};
      ::poll(&p, 1, 100);
      char buffer[1024];
      // Read every round even on timeout; with nothing waiting, the non-blocking read returns -1.
      const ssize_t n = ::read(reports, buffer, sizeof buffer);
      bool exited = false;
      if (n > 0) {
        for (const pppd::Report& r : parser.feed(std::string_view(buffer, static_cast<size_t>(n)))) {
          // Any report means pppd has started, so the options file with the password goes at the
          // first one.
          RemoveJournaledFile(c.journal, options);
          if (r.kind == pppd::Report::Kind::Exit) {
            exitCode = r.value;
            exited = true;
          }
          for (const auto s : tracker.onReport(r)) notify(s, 0);
        }
      }
      if (exited) break;
      // The deadline applies only until the tracker counts the link as connected; after that, only
      // pppd's exit, a hang-up or xl2tpd ending stops the loop.
      if (!tracker.connected() && Clock::now() >= deadline) {
        deadlinePassed = true;
        break;
      }
      // This collects xl2tpd here, so cleanUp finds -1 and neither kills nor waits for it.
      if (::waitpid(xl2tpd, nullptr, WNOHANG) == xl2tpd) {
        m_xl2tpd.store(-1);
        forgetXl2tpd();
        break;
      }
    }
    ::close(reports);
    ::unlink(fifo.c_str());
    RemoveJournaledFile(c.journal, options);
    RemoveJournaledFile(c.journal, xl2tpdConf);
    // After a hang-up no outcome is reported; cleanUp ends xl2tpd.
    if (m_hungUp.load()) return;
    // The tracker turns pppd's exit code, or the passed deadline, into the final state and error.
    const pppd::DialTracker::Outcome outcome = tracker.onExit(exitCode, deadlinePassed);
    m_finished.store(true);
    notify(outcome.state, outcome.error);
  }

  void cleanUp() {
    const TunnelFacilityConfig& c = m_setup.config;
    RemoveJournaledFile(c.journal, confPath(c, m_setup.entryName));
    removeInterface();
    // exchange lets only one path kill and collect xl2tpd.
    const pid_t xl2tpd = m_xl2tpd.exchange(-1);
    if (xl2tpd > 0) {
      ::kill(xl2tpd, SIGTERM);  // its pppd goes with it
      ::waitpid(xl2tpd, nullptr, 0);
      forgetXl2tpd();
    }
    // The flag never turns true, so only swanctl's own 5 s timeout bounds this.
    if (withIke() && viciAnswers()) {
      std::atomic<bool> never{false};
      runTool({c.swanctlPath, "--terminate", "--ike", m_setup.entryName, "--timeout", "5"}, nullptr, never);
    }
    m_finished.store(true);
  }

  // xl2tpd has been collected: its pid is free for others.
  void forgetXl2tpd() {
    const JournalId record = m_xl2tpdRecord.exchange(0);
    if (record != 0 && m_setup.config.journal != nullptr) m_setup.config.journal->erase(record);
  }

  IpsecDialSetup m_setup;
  GuardedNotifier m_notify;
  std::atomic<bool> m_hungUp{false};
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_connected{false};
  // The xl2tpd pid and its record are atomics because runL2tp's loop and cleanUp both read and
  // clear them.
  std::atomic<pid_t> m_xl2tpd{-1};
  std::atomic<JournalId> m_xl2tpdRecord{0};
  // IKEv2's interface; touched by the dial's thread only.
  bool m_interfaceMade = false;
  JournalId m_interfaceRecord = 0;
  std::unique_ptr<SecretFilesHold> m_secretFiles;  // until the dial is gone: its files are its own
  std::thread m_thread;
};

}  // namespace

// Everything that can refuse the dial is checked on the caller's thread, so a refusal returns at
// once. The dial's thread starts only after the connection file is written.
Result<std::unique_ptr<TunnelDial>> StartIpsecDial(IpsecDialSetup setup) {
  using R = Result<std::unique_ptr<TunnelDial>>;
  ipsec::ConfigInput in;
  in.name = setup.entryName;
  in.serverAddress = setup.serverAddress;
  in.ikev2 = setup.strategy == tunnel::kVsIkev2Only;
  in.userName = setup.userName;
  in.password = setup.password;
  in.preSharedKey = setup.preSharedKey;
  in.legacyCiphers = setup.settings.allowLegacyCiphers;
  const bool withIke = in.ikev2 || !setup.settings.l2tpWithoutIpsec;
  // Without IKE, SwanctlConfText is not called, so the server address is checked here instead.
  if (!withIke && !pppd::IsUsableServerAddress(setup.serverAddress))
    return R::failure(868, "the server address is not a host name or IPv4 address");
  auto text = withIke ? ipsec::SwanctlConfText(in) : Result<std::string>(std::string());
  if (!text) return R::failure(text.error().code, text.error().detail);
  if (!in.ikev2) {
    // Checked now, so that a refused dial is told at once rather than on the dial's thread.
    pppd::OptionsInput check;
    check.entryName = setup.entryName;
    check.userName = setup.userName;
    check.password = setup.password;
    check.pluginPath = setup.pluginPath;
    check.reportPath = "/check";
    check.l2tp = true;
    // Only whether OptionsText succeeds matters here; its text is discarded, and the dial's thread
    // builds the real one with the FIFO's path.
    if (auto ok = pppd::OptionsText(check); !ok) return R::failure(ok.error().code, ok.error().detail);
  }
  // The hold is handed to the dial, which keeps it until it is destroyed; a failure below destroys
  // it here.
  auto hold = std::make_unique<SecretFilesHold>(setup.config.privateDir);
  if (const Status s =
          withIke ? WriteJournaledFile(setup.config.journal, confPath(setup.config, setup.entryName), text.value())
                  : Status::ok();
      !s)
    return R::failure(633, s.error().detail);
  auto dial = std::make_unique<IpsecDial>(std::move(setup));
  dial->begin(std::move(hold));
  return R(std::unique_ptr<TunnelDial>(std::move(dial)));
}

void TerminateIpsec(const TunnelFacilityConfig& config, const std::string& entryName) {
  // The entry name is checked before it goes into swanctl's argv.
  if (!pppd::IsUsableEntryName(entryName) || !viciAnswers()) return;  // no charon: no SA of ours
  std::atomic<bool> never{false};
  runTool({config.swanctlPath, "--terminate", "--ike", entryName, "--timeout", "5"}, nullptr, never);
  // An xl2tpd that a dial of another process left behind.
  if (const long pid = LiveXl2tpdOf(config, entryName); pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
}

long LiveXl2tpdOf(const TunnelFacilityConfig& config, const std::string& entryName) {
  if (!pppd::IsUsableEntryName(entryName)) return 0;
  // The program name is what follows the last '/': "/usr/sbin/xl2tpd" gives "xl2tpd", and a path
  // without '/' is taken whole, since npos + 1 is 0.
  const std::string program = config.xl2tpdPath.substr(config.xl2tpdPath.rfind('/') + 1);
  return LiveProcessOfPidFile(config.privateDir + "xl2tpd-" + entryName + ".pid", program);
}

// Counts as existing when "name:" appears and the output holds ESTABLISHED or CONNECTING anywhere.
bool IpsecSaExists(const TunnelFacilityConfig& config, const std::string& entryName) {
  if (!pppd::IsUsableEntryName(entryName) || !viciAnswers()) return false;
  std::atomic<bool> never{false};
  std::string output;
  if (runTool({config.swanctlPath, "--list-sas", "--ike", entryName}, &output, never) != 0) return false;
  return output.find(entryName + ":") != std::string::npos &&
         (output.find("ESTABLISHED") != std::string::npos || output.find("CONNECTING") != std::string::npos);
}

}  // namespace lanshu::platform
