/*
 * Runs one pppd process for a dial and turns its output into notifications. start writes the
 * options file, makes pipes for the plugin's reports, pppd's log and optionally the password, and
 * spawns pppd with those pipes at agreed descriptor numbers. It then records the process in the
 * journal and hands the read ends to run on the dial's thread. run polls both pipes, feeds reports
 * and log lines to a DialTracker, enforces the deadline and the hang-up with SIGTERM and then
 * SIGKILL, and notifies the outcome once pppd is reaped. The pid is shared between threads under
 * m_pidMutex.
 */
#include "platform/linux/tunnel/pppd_dial.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/log.h"

extern char** environ;

namespace lanshu::platform {
namespace {

using Clock = std::chrono::steady_clock;
// Time allowed between SIGTERM and SIGKILL, both for a missed deadline and for a hang-up.
constexpr auto kKillGrace = std::chrono::seconds(5);

// Sets the descriptor to -1 after closing it, so a second call, or a call on an unopened end, does
// nothing.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what is there; false on end of file or error.
bool readSome(int fd, std::string& out) {
  char buffer[4096];
  // Returns after the first chunk instead of reading to the end. On the non-blocking pipes, EAGAIN
  // means nothing is there yet and keeps the pipe open.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
}

void drain(int fd, std::string& out) {
  char buffer[4096];
  // Reads until the pipe is empty, ends or fails, and stops once the text passes 1 MiB. On a
  // non-blocking pipe an empty read returns EAGAIN at once, so a child still holding the write end
  // cannot make this wait.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && out.size() < (1u << 20);)
    out.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

// Returns the pid only when the process with that pid runs the named program, and 0 otherwise.
// /proc/<pid>/comm holds at most 15 characters, so a 20-character command is compared by its first
// 15. A pid of 0, 1, a negative one or an unreadable file gives 0.
long LiveProcessOfPidFile(const std::string& pidFile, const std::string& command) {
  std::ifstream in(pidFile);
  long pid = 0;
  if (!(in >> pid) || pid <= 1) return 0;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return !name.empty() && name == command.substr(0, 15) ? pid : 0;
}

Status WritePrivateFile(const std::string& path, const std::string& content) {
  ::unlink(path.c_str());  // never write through a link or a file someone else prepared
  // O_EXCL with O_NOFOLLOW fails if anything reappeared at the path after the unlink, so the file
  // written is one that this call created.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Status::failure(errno, "cannot create " + path + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write also counts as a failure, so the loop cannot spin. The partial file is
    // removed so that no half-written content stays on disk.
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return Status::failure(e, "cannot write " + path);
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return Status::ok();
}

// The path is recorded before anything is on disk. If the write then fails, the record is dropped
// again.
Status WriteJournaledFile(Journal* journal, const std::string& path, const std::string& content) {
  if (journal != nullptr) {
    if (const auto recorded = journal->record(JournalFile{path}); !recorded)
      return Status::failure(recorded.error().code, "cannot record " + path + ": " + recorded.error().detail);
  }
  const Status written = WritePrivateFile(path, content);
  if (!written && journal != nullptr) journal->eraseFile(path);
  return written;
}

void RemoveJournaledFile(Journal* journal, const std::string& path) {
  // The journal entry is dropped only when the file is gone, whether it was removed now or was
  // already missing. Any other unlink failure keeps the record.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
    if (journal != nullptr) journal->eraseFile(path);
  }
}

Result<std::unique_ptr<PppdDial>> PppdDial::start(PppdDialSetup setup) {
  using R = Result<std::unique_ptr<PppdDial>>;
  // The hold covers the options file's folder, the path up to and including its last "/":
  // "/run/x/a.opt" gives "/run/x/". A path without "/" gives an empty folder.
  auto hold = std::make_unique<SecretFilesHold>(setup.optionsPath.substr(0, setup.optionsPath.rfind('/') + 1));
  if (const Status written = WriteJournaledFile(setup.journal, setup.optionsPath, setup.optionsText); !written) {
    log::error("tunnel", written.error().detail);
    return R::failure(633, written.error().detail);
  }
  // From here on every failure path calls removeOptions, so the options file and the hold go away
  // with the failed dial.
  std::unique_ptr<PppdDial> dial(new PppdDial(std::move(setup)));
  dial->m_filesHold = std::move(hold);
  int report[2] = {-1, -1};
  int logPipe[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(logPipe, O_CLOEXEC) != 0) {
    // An end that was never opened is -1, which closeFd ignores.
    for (int fd : {report[0], report[1], logPipe[0], logPipe[1]}) closeFd(fd);
    dial->removeOptions();
    return R::failure(633, "no pipe for pppd");
  }
  // The write end moves to a high number first, so that dup2 onto the agreed number always
  // makes a copy without close-on-exec.
  const int reportWrite = ::fcntl(report[1], F_DUPFD_CLOEXEC, 64);
  ::close(report[1]);
  // The password goes into a pipe whose only reader is pppd: nothing of it is left when the dial
  // ends, however it ends. It fits the pipe's buffer, so the write never waits.
  int passwordRead = -1;
  if (dial->m_setup.passwordFd >= 0) {
    int secret[2] = {-1, -1};
    std::string& password = dial->m_setup.password;
    const bool written = ::pipe2(secret, O_CLOEXEC) == 0 &&
                         ::write(secret[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
    std::fill(password.begin(), password.end(), '\0');
    password.clear();
    if (secret[1] >= 0) ::close(secret[1]);
    // The read end is moved to 64 or above for the same reason as the report's write end.
    passwordRead = written ? ::fcntl(secret[0], F_DUPFD_CLOEXEC, 64) : -1;
    if (secret[0] >= 0) ::close(secret[0]);
    if (passwordRead < 0) {
      for (int fd : {report[0], reportWrite, logPipe[0], logPipe[1]}) closeFd(fd);
      dial->removeOptions();
      return R::failure(633, "no pipe for the password");
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // pppd gets /dev/null as input and the log pipe as both output and error. The report and
  // password ends land on the descriptor numbers given in the setup.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, logPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, logPipe[1], 2);
  posix_spawn_file_actions_adddup2(&actions, reportWrite, dial->m_setup.reportFd);
  if (passwordRead >= 0) posix_spawn_file_actions_adddup2(&actions, passwordRead, dial->m_setup.passwordFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with no signals blocked and with these four at their default action, whatever
  // the calling thread blocks or ignores.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Secrets never reach the command line: it holds only the options file's path.
  std::string program = dial->m_setup.pppdPath;
  std::string fileWord = "file";
  std::string optionsPath = dial->m_setup.optionsPath;
  // posix_spawn takes non-const char*, so the strings are copied into locals that live until the
  // call.
  char* argv[] = {program.data(), fileWord.data(), optionsPath.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(reportWrite);
  ::close(logPipe[1]);
  // With the parent's copies of every write end closed, the read ends see end of file once pppd,
  // and anything that inherited the pipes from it, are gone.
  if (passwordRead >= 0) ::close(passwordRead);
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
  if (rc != 0) {
    ::close(report[0]);
    ::close(logPipe[0]);
    dial->removeOptions();
    log::error("tunnel", "cannot start " + program + ": " + std::strerror(rc));
    return R::failure(633, "cannot start pppd");
  }
  dial->m_pid = pid;
  if (Journal* journal = dial->m_setup.journal) {
    // Recorded as soon as it runs: a pid alone could name another program by the time it is undone.
    if (const auto recorded = journal->recordProcess(pid)) {
      dial->m_pidRecord = recorded.value();
    } else if (recorded.error().code != ESRCH) {  // one that ended already leaves nothing to undo
      log::error("tunnel", "pppd " + std::to_string(pid) + " is not in the journal: " + recorded.error().detail);
    }
  }
  // Non-blocking read ends let readSome and drain return on EAGAIN instead of waiting.
  dial->m_reportRead = report[0];
  dial->m_logRead = logPipe[0];
  ::fcntl(dial->m_reportRead, F_SETFL, O_NONBLOCK);
  ::fcntl(dial->m_logRead, F_SETFL, O_NONBLOCK);
  PppdDial* self = dial.get();
  // The thread gets a raw pointer because the destructor joins it before the object goes, unless
  // the destructor runs on that same thread.
  dial->m_thread = std::thread([self] { self->run(); });
  return R(std::move(dial));
}

// hangUp sends SIGTERM, and the join then waits for run, which polls until pppd is reaped. If pppd
// ignores SIGTERM, destruction blocks for about kKillGrace until SIGKILL.
PppdDial::~PppdDial() {
  hangUp();
  if (m_thread.joinable()) {
    if (onOwnThread()) {
      m_thread.detach();  // cannot happen through the facility, which never ends a dial from inside it
    } else {
      m_thread.join();
    }
  }
  closeFd(m_reportRead);
  closeFd(m_logRead);
}

void PppdDial::hangUp() {
  // exchange lets only the first call send the signal; later calls, including the destructor's, do
  // nothing.
  if (m_hungUp.exchange(true)) return;
  sendSignal(SIGTERM);
}

void PppdDial::sendSignal(int sig) {
  // reap takes the same mutex, so a kill never reaches a pid that has already been reaped and that
  // the system could reuse.
  std::lock_guard lock(m_pidMutex);
  if (m_pid > 0 && !m_reaped) ::kill(m_pid, sig);
}

bool PppdDial::reap(int* exitCode) {
  std::lock_guard lock(m_pidMutex);
  int wstatus = 0;
  // With WNOHANG this returns false while pppd still runs. After the reap, later calls return true
  // without touching exitCode.
  if (m_reaped || ::waitpid(m_pid, &wstatus, WNOHANG) != m_pid) return m_reaped;
  m_reaped = true;
  if (m_setup.journal != nullptr && m_pidRecord != 0) m_setup.journal->erase(m_pidRecord);
  *exitCode = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return true;
}

void PppdDial::notify(std::uint32_t state, std::uint32_t error) {
  // The connected flag stays set once set; connected() masks it with the finished flag. The
  // notifier also receives a check of the hang-up flag.
  if (state == tunnel::kRascsConnected && error == 0) m_connected.store(true);
  m_notify(state, error, [this] { return m_hungUp.load(); });
}

void PppdDial::removeOptions() {
  // The report handler, the end of run and start's failure paths may all call this. call_once
  // removes the file and releases the hold only once.
  std::call_once(m_optionsRemoved, [this] {
    RemoveJournaledFile(m_setup.journal, m_setup.optionsPath);
    m_filesHold.reset();
  });
}

// Runs on the facility's dial thread "tunnel-dial": every notification of this dial comes from here.
void PppdDial::run() {
  log::setThreadName("tunnel-dial");
  pppd::ReportParser parser;
  pppd::DialTracker tracker;
  std::string logText;
  bool deadlinePassed = false;
  std::optional<Clock::time_point> killAt;
  // The deadline counts from the moment the thread starts, not from the spawn.
  const Clock::time_point deadline = Clock::now() + m_setup.deadline;
  bool reportOpen = true, logOpen = true;
  int exitCode = -1;
  bool exited = false;

  // The dial's start notifications go out before any pppd output is read.
  for (const auto s : tracker.onStart()) notify(s, 0);
  auto takeLog = [&](bool flush) {
    // Only complete lines reach the tracker. A partial line waits for more bytes unless flush is
    // set at the end.
    for (std::size_t nl; (nl = logText.find('\n')) != std::string::npos;) {
      const std::string line = logText.substr(0, nl);
      logText.erase(0, nl + 1);
      tracker.onLogLine(line);
      log::info("pppd", line);
    }
    if (flush && !logText.empty()) {
      tracker.onLogLine(logText);
      log::info("pppd", logText);
      logText.clear();
    }
  };
  auto takeReports = [&](const std::string& bytes) {
    for (const pppd::Report& r : parser.feed(bytes)) {
      removeOptions();  // pppd reports only after reading its options: the secrets leave the disk
      takeLog(false);   // log lines that came first explain what follows
      for (const auto s : tracker.onReport(r)) notify(s, 0);
    }
  };

  // Each round waits at most 100 ms, so the deadline, the hang-up and the reap are checked about
  // ten times a second even when the pipes are quiet. A closed pipe is given fd -1, which poll
  // ignores.
  while (!exited) {
    pollfd fds[2] = {{reportOpen ? m_reportRead : -1, POLLIN, 0}, {logOpen ? m_logRead : -1, POLLIN, 0}};
    ::poll(fds, 2, 100);
    if (logOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) logOpen = readSome(m_logRead, logText);
    takeLog(false);
    if (reportOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      std::string bytes;
      reportOpen = readSome(m_reportRead, bytes);
      takeReports(bytes);
    }
    if (reap(&exitCode)) {
      exited = true;
      break;
    }
    const auto now = Clock::now();
    // The deadline ends pppd only before the tracker has seen a connection, and only once. A
    // hang-up sets its own kill timer.
    if (!tracker.connected() && !deadlinePassed && !m_hungUp.load() && now >= deadline) {
      log::info("tunnel", "the dial did not connect in time: ending pppd");
      deadlinePassed = true;
      sendSignal(SIGTERM);
      killAt = now + kKillGrace;
    }
    // The SIGTERM for a hang-up came from hangUp; here only the SIGKILL timer starts.
    if (m_hungUp.load() && !killAt) killAt = now + kKillGrace;
    if (killAt && now >= *killAt) {
      sendSignal(SIGKILL);
      // Moving the timer an hour ahead keeps SIGKILL from being resent every round while the reap
      // is awaited.
      killAt = now + std::chrono::hours(1);
    }
  }
  // What pppd wrote before it went: the rest of both pipes.
  // (A pty child that outlives pppd may hold the pipes open: take what is there, do not wait.)
  if (logOpen) drain(m_logRead, logText);
  // Flushing also passes a last unterminated log line to the tracker.
  takeLog(true);
  if (reportOpen) {
    std::string bytes;
    drain(m_reportRead, bytes);
    takeReports(bytes);
  }
  removeOptions();
  log::info("tunnel", "pppd exited with " + std::to_string(exitCode));
  // The final state depends on the exit code and on whether the deadline ended pppd.
  const pppd::DialTracker::Outcome outcome = tracker.onExit(exitCode, deadlinePassed);
  // finished is set before the last notification, so a listener reacting to it already sees the
  // dial as ended.
  m_finished.store(true);
  notify(outcome.state, outcome.error);
}

}  // namespace lanshu::platform
