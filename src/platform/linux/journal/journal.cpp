// The undo journal as a file of text lines, one record (or one erasure) a line:
//
//   R ID DEST/PREFIX GATEWAY|- IFNAME|- METRIC TABLE *CHECK
//   P ID PID STARTTIME COMM *CHECK
//   F ID PATH *CHECK
//   X ID *CHECK                      (the record ID was undone)
//
// Names and paths are written with %XX for bytes below '!', '%' and DEL, so a line never holds a
// blank of its own or a line break. CHECK is the FNV-1a hash of what comes before " *": a line
// that a crash cut short, or that is otherwise damaged, does not pass and is skipped. Lines are
// only appended (O_APPEND, fsync before the step they guard); the file is rewritten with only
// the live records (temporary file, rename, fsync of the folder) when erasures outweigh them.

#include "platform/journal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/log.h"
#include "platform/linux/net/route_undo.h"
#include "platform/linux/net/xfrm_link.h"
#include "tunnel/route_file.h"

namespace lanshu::platform {
namespace {

// The subsystem name under which every journal message is logged.
constexpr std::string_view kLog = "journal";
// Compaction is not considered before the file holds this many lines (see compactWhenWorthIt).
constexpr std::size_t kCompactAtLines = 256;
// endProcess waits this long after SIGTERM, then kKillGrace after SIGKILL, before reporting
// failure.
constexpr auto kTermGrace = std::chrono::seconds(2);
constexpr auto kKillGrace = std::chrono::seconds(1);

// --- line format -----------------------------------------------------------------------------

std::uint32_t check(std::string_view body) {
  std::uint32_t hash = 2166136261u;
  for (const char c : body) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// Eight lowercase digits, zero-padded, e.g. 0x1f gives "0000001f". parseLine compares text, so a
// seal with uppercase digits does not match.
std::string hex8(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

// Empty text becomes "-" because words() splits on each blank, and an empty field would shift the
// field count. A text that is exactly "-" is written as "%2d" so it does not read back as empty.
// Example: "a b" gives "a%20b", using the last two hex digits.
std::string escape(std::string_view text) {
  if (text.empty()) return "-";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == '%' || byte == 0x7f || (out.empty() && c == '-' && text.size() == 1)) {
      out += '%';
      out += hex8(byte).substr(6);
    } else {
      out += c;
    }
  }
  return out;
}

// A "%" must be followed by two hex digits: "%4" at the end or "%zz" gives nullopt, and parseLine
// then rejects the whole line.
std::optional<std::string> unescape(std::string_view text) {
  if (text == "-") return std::string();
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 >= text.size()) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (ec != std::errc() || end != text.data() + i + 3) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The seal is " *" plus 8 hex digits plus a newline. parseLine relies on the 10 characters between
// the mark and the line's end.
std::string sealed(std::string body) {
  const std::uint32_t sum = check(body);
  return body + " *" + hex8(sum) + "\n";
}

// Routes that were taken away and must be put back are written with kind "D"; added routes use
// "R". A missing gateway is "-". Kind "I" holds an interface name and its xfrm id. Any record that
// is not a route, process or interface is taken as a JournalFile.
std::string recordLine(JournalId id, const JournalRecord& record) {
  std::string body;
  if (const auto* route = std::get_if<JournalRoute>(&record)) {
    body = std::string(route->putBack ? "D " : "R ") + std::to_string(id) + " " +
           tunnel::FormatDottedIpv4(route->destination) + "/" +
           std::to_string(route->prefixLength) + " " +
           (route->gateway ? tunnel::FormatDottedIpv4(*route->gateway) : std::string("-")) + " " +
           escape(route->interfaceName) + " " + std::to_string(route->metric) + " " + std::to_string(route->table);
  } else if (const auto* process = std::get_if<JournalProcess>(&record)) {
    body = "P " + std::to_string(id) + " " + std::to_string(process->pid) + " " + std::to_string(process->startTime) +
           " " + escape(process->comm);
  } else if (const auto* link = std::get_if<JournalInterface>(&record)) {
    body = "I " + std::to_string(id) + " " + escape(link->name) + " " + std::to_string(link->xfrmInterfaceId);
  } else {
    body = "F " + std::to_string(id) + " " + escape(std::get<JournalFile>(record).path);
  }
  return sealed(std::move(body));
}

std::string eraseLine(JournalId id) { return sealed("X " + std::to_string(id)); }

// Every blank splits, and empty pieces are kept: "a b" gives two words, "a  b" three, and "" one
// empty word. A stray blank therefore changes the count that parseLine checks.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t blank = std::min(text.find(' ', start), text.size());
    out.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
  return out;
}

struct ParsedLine {
  char kind = 0;
  JournalId id = 0;
  std::optional<JournalRecord> record;  // none for an erasure
};

std::optional<ParsedLine> parseLine(std::string_view line) {
  // rfind takes the last " *", so a field that itself starts with "*" does not hide the seal.
  const std::size_t mark = line.rfind(" *");
  if (mark == std::string_view::npos || line.size() - mark != 10) return std::nullopt;
  const std::string_view body = line.substr(0, mark);
  if (hex8(check(body)) != line.substr(mark + 2)) return std::nullopt;
  const auto w = words(body);
  if (w.size() < 2 || w[0].size() != 1) return std::nullopt;
  const auto id = number<JournalId>(w[1]);
  // Ids start at 1 (record() pre-increments from lastId 0), so 0 marks a damaged line.
  if (!id || *id == 0) return std::nullopt;
  ParsedLine parsed{w[0][0], *id, std::nullopt};
  switch (parsed.kind) {
    case 'X':
      // Word counts per kind: X 2, R/D 7, P 5, F 3, I 4. Any other count rejects the line.
      if (w.size() != 2) return std::nullopt;
      return parsed;
    case 'R':
    case 'D': {
      if (w.size() != 7) return std::nullopt;
      const std::size_t slash = w[2].find('/');
      if (slash == std::string_view::npos) return std::nullopt;
      JournalRoute route;
      const auto destination = tunnel::ParseDottedIpv4(w[2].substr(0, slash));
      const auto prefix = number<int>(w[2].substr(slash + 1));
      const auto name = unescape(w[4]);
      const auto metric = number<std::uint32_t>(w[5]);
      const auto table = number<std::uint32_t>(w[6]);
      // The prefix must be 0..32. The metric and table must fit in 32 unsigned bits, and the
      // interface name must unescape.
      if (!destination || !prefix || *prefix < 0 || *prefix > 32 || !name || !metric || !table) return std::nullopt;
      route.destination = *destination;
      route.prefixLength = *prefix;
      // "-" means no gateway; anything else must parse as dotted IPv4.
      if (w[3] != "-") {
        route.gateway = tunnel::ParseDottedIpv4(w[3]);
        if (!route.gateway) return std::nullopt;
      }
      route.interfaceName = *name;
      route.metric = *metric;
      route.table = *table;
      route.putBack = parsed.kind == 'D';
      parsed.record = route;
      return parsed;
    }
    case 'P': {
      if (w.size() != 5) return std::nullopt;
      const auto pid = number<int>(w[2]);
      const auto start = number<std::uint64_t>(w[3]);
      const auto comm = unescape(w[4]);
      // Pids 0, 1 and negatives are rejected, so a replay never signals init or a process group.
      if (!pid || *pid <= 1 || !start || !comm) return std::nullopt;
      parsed.record = JournalProcess{*pid, *start, *comm};
      return parsed;
    }
    case 'F': {
      if (w.size() != 3) return std::nullopt;
      const auto path = unescape(w[2]);
      // The path must be absolute; removeFile splits it at its last slash.
      if (!path || path->empty() || path->front() != '/') return std::nullopt;
      parsed.record = JournalFile{*path};
      return parsed;
    }
    case 'I': {
      if (w.size() != 4) return std::nullopt;
      const auto name = unescape(w[2]);
      const auto interfaceId = number<std::uint32_t>(w[3]);
      if (!name || name->empty() || !interfaceId) return std::nullopt;
      parsed.record = JournalInterface{*name, *interfaceId};
      return parsed;
    }
    default:
      return std::nullopt;
  }
}

// --- file operations ---------------------------------------------------------------------------

Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Status::failure(errno, std::string("cannot write the journal: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::ok();
}

// Examples: "j" gives ".", "/j" gives "/", "/a/j" gives "/a".
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// An fsync of the folder makes a rename in it durable. Errors are ignored.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Our own regular file, private to us.
Status checkOwnFile(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Status::failure(errno, "cannot examine " + path);
  if (!S_ISREG(st.st_mode)) return Status::failure(EINVAL, path + " is no regular file");
  if (st.st_uid != ::geteuid()) return Status::failure(EPERM, path + " belongs to another user");
  // Group or other access is removed instead of refused; refusal comes only when fchmod fails.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)
    return Status::failure(errno, "cannot make " + path + " private");
  return Status::ok();
}

// --- undo ------------------------------------------------------------------------------------

enum class Undo { Done, Gone, Failed };

// A pid alone can be reused; start time and command name together must still match. A zombie
// counts as gone, since ProcessIdentity returns none for it.
bool sameProcess(const JournalProcess& recorded) {
  const auto now = ProcessIdentity(recorded.pid);
  return now && now->startTime == recorded.startTime && now->comm == recorded.comm;
}

// Polls every 20 ms, so a 2 s grace makes about 100 checks.
bool waitGone(const JournalProcess& process, std::chrono::steady_clock::duration grace) {
  const auto until = std::chrono::steady_clock::now() + grace;
  while (sameProcess(process)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

Undo endProcess(const JournalProcess& process) {
  // A pidfd taken before the identity is checked stays with that process even if the pid is reused
  // in between: the signal can only reach the program that was recorded.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, process.pid, 0));
  // ESRCH means no such process. Other pidfd_open errors fall through and signal by pid with
  // kill().
  if (pidfd < 0 && errno == ESRCH) return Undo::Gone;
  if (!sameProcess(process)) {
    if (pidfd >= 0) ::close(pidfd);
    return Undo::Gone;
  }
  // ESRCH counts as success: the process ended between the checks.
  auto signal = [&](int sig) {
    if (pidfd >= 0) return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0 || errno == ESRCH;
    return ::kill(process.pid, sig) == 0 || errno == ESRCH;
  };
  Undo outcome = Undo::Failed;
  // If SIGTERM cannot be sent or the process outlives the grace, SIGKILL follows. If that fails
  // too, the outcome stays Failed.
  if (signal(SIGTERM) && waitGone(process, kTermGrace)) {
    outcome = Undo::Done;
  } else if (signal(SIGKILL) && waitGone(process, kKillGrace)) {
    log::warning(kLog, process.comm + " " + std::to_string(process.pid) + " did not end on SIGTERM: killed");
    outcome = Undo::Done;
  }
  if (pidfd >= 0) ::close(pidfd);
  return outcome;
}

// The folder is opened with O_NOFOLLOW, and the name is examined and unlinked relative to that
// descriptor, so it is resolved inside the folder just opened. A path without a slash, a missing
// folder or a missing file counts as Gone.
Undo removeFile(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return Undo::Gone;
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0 && (errno == ENOTDIR || errno == ELOOP)) {
    log::warning(kLog, folder + " is no folder now (a link?): " + name + " in it is left alone");
    return Undo::Gone;
  }
  if (dir < 0 && errno == ENOENT) return Undo::Gone;
  if (dir < 0) {
    log::error(kLog, "cannot open " + folder + " to remove " + name + ": " + std::strerror(errno));
    return Undo::Failed;
  }
  struct stat st {};
  Undo outcome = Undo::Gone;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) {
      // Not what we wrote (we write regular files, never through a link): not ours to remove.
      log::warning(kLog, path + " is no regular file now: left alone");
    } else {
      // ENOENT means another party removed the file after the fstatat, which still counts as Done.
      outcome = ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT ? Undo::Done : Undo::Failed;
      if (outcome == Undo::Failed) log::error(kLog, "cannot remove " + path + ": " + std::strerror(errno));
    }
  } else if (errno != ENOENT) {
    outcome = Undo::Failed;
    log::error(kLog, "cannot examine " + path + ": " + std::strerror(errno));
  }
  ::close(dir);
  return outcome;
}

}  // namespace

// The command name lies between the first "(" and the last ")", because the name itself may hold
// parentheses or blanks. Fields are then read from after the last ")".
std::optional<JournalProcess> ProcessIdentity(int pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  // Fields after the command name start with the third, the state; the start time is the 22nd.
  std::string state;
  rest >> state;
  // This skips fields 4 to 21, 18 in all, leaving the start time next.
  for (int i = 4; i < 22 && rest >> field; ++i) {
  }
  std::uint64_t startTime = 0;
  if (!(rest >> startTime) || state.empty()) return std::nullopt;
  if (state == "Z" || state == "X" || state == "x") return std::nullopt;  // ended, only not yet collected
  return JournalProcess{pid, startTime, stat.substr(open + 1, close - open - 1)};
}

// linesSkipped is left out; replay checks it separately.
bool JournalReplayReport::empty() const {
  return routesRemoved + routesGone + routesFailed + processesEnded + processesGone + interfacesRemoved +
             interfacesGone + interfacesFailed + filesRemoved + filesGone + filesFailed ==
         0;
}

// Shared by all Journal methods under mutex. fd keeps the exclusive flock for the journal's life.
// live maps each id to its record not yet erased. lastId is the largest id read or written, so new
// ids never repeat an old one. lines counts every line in the file, damaged ones and erasures
// included, and drives compaction. skippedAtOpen is reported once, by replay.
struct Journal::State {
  std::string path;
  mutable std::mutex mutex;
  int fd = -1;
  std::map<JournalId, JournalRecord> live;
  JournalId lastId = 0;
  std::size_t lines = 0;  // lines in the file now
  bool torn = false;      // the file does not end with a whole line
  int skippedAtOpen = 0;

  // Appends whole lines and makes them durable. With the lock held.
  Status append(std::string text) {
    if (torn) text.insert(text.begin(), '\n');  // a damaged tail never swallows the next line
    // A failed write may leave part of a line without its newline, so the next append starts on a
    // fresh line.
    if (Status written = writeAll(fd, text); !written) {
      torn = true;
      return written;
    }
    torn = false;
    if (::fsync(fd) != 0)
      return Status::failure(errno, std::string("cannot sync the journal: ") + std::strerror(errno));
    // The newline inserted for a torn tail counts too, since it ends a line in the file.
    for (const char c : text) lines += c == '\n';
    return Status::ok();
  }

  // Rewrites the file with only the live records. With the lock held.
  Status compact() {
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    const int next = ::open(temporary.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (next < 0) return Status::failure(errno, "cannot create " + temporary + ": " + std::strerror(errno));
    // The new file is ours before anyone can open it under the journal's name.
    ::flock(next, LOCK_EX | LOCK_NB);
    std::string text;
    // One line per live record, in id order, with no erasures.
    for (const auto& [id, record] : live) text += recordLine(id, record);
    Status done = writeAll(next, text);
    if (done && ::fsync(next) != 0) done = Status::failure(errno, "cannot sync " + temporary);
    // Order: write, fsync, rename, then fsync the folder. After a crash the name holds either the
    // old file or the complete new one.
    if (done && ::rename(temporary.c_str(), path.c_str()) != 0)
      done = Status::failure(errno, "cannot replace " + path + ": " + std::strerror(errno));
    // On failure the old file and fd stay in use, unchanged.
    if (!done) {
      ::close(next);
      ::unlink(temporary.c_str());
      return done;
    }
    syncFolder(folderOf(path));
    ::close(fd);
    fd = next;
    lines = live.size();
    torn = false;
    return Status::ok();
  }

  void compactWhenWorthIt() {
    // Example: 300 lines with 70 live gives 300 >= 280, so the file is compacted; with 80 live,
    // 300 < 320, so it is not.
    if (lines < kCompactAtLines || lines < 4 * live.size()) return;
    if (const Status s = compact(); !s) log::warning(kLog, s.error().detail);
  }

  Status appendErasures(const std::vector<JournalId>& ids) {
    std::string text;
    for (const JournalId id : ids) {
      // Ids that are not live (unknown or already erased) get no X line, so repeats write nothing.
      // The records leave the map even if the write below fails; the failure is logged and
      // returned.
      if (live.erase(id) == 0) continue;
      text += eraseLine(id);
    }
    if (text.empty()) return Status::ok();
    Status s = append(std::move(text));
    if (!s) log::warning(kLog, s.error().detail);
    compactWhenWorthIt();
    return s;
  }
};

Journal::Journal(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// Closing the fd releases the flock for the next holder.
Journal::~Journal() {
  if (m_state && m_state->fd >= 0) ::close(m_state->fd);
}

Result<std::unique_ptr<Journal>> Journal::open(const std::string& path) {
  using R = Result<std::unique_ptr<Journal>>;
  auto state = std::make_unique<State>();
  state->path = path;
  // A rename by the holder's compaction may come between open and lock: lock, then make sure the
  // file locked is still the one of that name.
  for (int attempt = 0;; ++attempt) {
    // O_APPEND makes every write land at the end. O_NOFOLLOW makes a link at the path fail with
    // ELOOP.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int e = errno;
      return R::failure(
          e, e == ELOOP ? path + " is a symbolic link: refused" : "cannot open " + path + ": " + std::strerror(e));
    }
    if (const Status own = checkOwnFile(fd, path); !own) {
      ::close(fd);
      return R::failure(own.error().code, own.error().detail);
    }
    // Without waiting: a second holder fails at once instead of blocking.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      return R::failure(e, path + " is held by a running process");
    }
    struct stat held {
    }, named{};
    // The locked file must still be the one the name points to, compared by inode and device.
    // Otherwise the loop retries, making four attempts in all before EAGAIN.
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      state->fd = fd;
      break;
    }
    ::close(fd);
    if (attempt == 3) return R::failure(EAGAIN, path + " keeps changing under us");
  }

  std::string text;
  char chunk[65536];
  // The whole file is read in 64 KiB chunks with pread at the bytes read so far, until pread
  // returns 0.
  for (ssize_t n; (n = ::pread(state->fd, chunk, sizeof chunk, static_cast<off_t>(text.size()))) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(state->fd);
      return R::failure(errno, "cannot read " + path);
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {  // the last write did not finish
      ++state->skippedAtOpen;
      // torn makes the next append start with a newline. The fragment is not counted in lines.
      state->torn = true;
      break;
    }
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++state->lines;
    // Empty lines are counted in lines but carry nothing.
    if (line.empty()) continue;
    const auto parsed = parseLine(line);
    if (!parsed) {
      ++state->skippedAtOpen;
      continue;
    }
    // Erasures raise lastId too, so an erased id is never handed out again.
    state->lastId = std::max(state->lastId, parsed->id);
    if (parsed->record) {
      // Later lines win: "R 5 ..." followed by "X 5" leaves 5 not live.
      state->live[parsed->id] = *parsed->record;
    } else {
      state->live.erase(parsed->id);
    }
  }
  if (state->skippedAtOpen > 0)
    log::warning(kLog, path + ": " + std::to_string(state->skippedAtOpen) + " damaged line(s) skipped");
  return R(std::unique_ptr<Journal>(new Journal(std::move(state))));
}

// Goes through the vector form and returns its single id.
Result<JournalId> Journal::record(const JournalRecord& record) {
  auto ids = this->record(std::vector<JournalRecord>{record});
  if (!ids) return Result<JournalId>(ids.error());
  return ids.value().front();
}

Result<std::vector<JournalId>> Journal::record(const std::vector<JournalRecord>& records) {
  using R = Result<std::vector<JournalId>>;
  std::lock_guard lock(m_state->mutex);
  std::vector<JournalId> ids;
  std::string text;
  JournalId id = m_state->lastId;
  for (const auto& record : records) {
    // Ids run consecutively from lastId + 1. lastId and live change only after the append
    // succeeds.
    ids.push_back(++id);
    text += recordLine(id, record);
  }
  // An empty list writes nothing and returns no ids.
  if (records.empty()) return ids;
  if (const Status s = m_state->append(std::move(text)); !s) {
    // Whatever of it reached the file is undone by a replay at worst, which finds nothing to undo.
    log::error(kLog, s.error().detail);
    return R::failure(s.error().code, s.error().detail);
  }
  m_state->lastId = id;
  for (std::size_t i = 0; i < records.size(); ++i) m_state->live.emplace(ids[i], records[i]);
  return ids;
}

Result<JournalId> Journal::recordProcess(int pid) {
  // The identity is read now, so that replay can later tell this process from a later one with the
  // same pid. ESRCH when the process is gone or a zombie.
  const auto identity = ProcessIdentity(pid);
  if (!identity) return Result<JournalId>::failure(ESRCH, "process " + std::to_string(pid) + " is gone");
  return record(*identity);
}

void Journal::erase(JournalId id) { erase(std::vector<JournalId>{id}); }

void Journal::erase(const std::vector<JournalId>& ids) {
  std::lock_guard lock(m_state->mutex);
  m_state->appendErasures(ids);
}

int Journal::eraseRoutes(const std::function<bool(const JournalRoute&)>& matches) {
  // matches runs with the non-recursive mutex held, so it must not call back into this Journal.
  std::lock_guard lock(m_state->mutex);
  std::vector<JournalId> ids;
  for (const auto& [id, record] : m_state->live) {
    if (const auto* route = std::get_if<JournalRoute>(&record); route && matches(*route)) ids.push_back(id);
  }
  m_state->appendErasures(ids);
  // Every matched id is live, so this is the number of records erased.
  return static_cast<int>(ids.size());
}

void Journal::eraseFile(const std::string& path) {
  std::lock_guard lock(m_state->mutex);
  std::vector<JournalId> ids;
  // Every record whose path matches exactly is erased.
  for (const auto& [id, record] : m_state->live) {
    if (const auto* file = std::get_if<JournalFile>(&record); file && file->path == path) ids.push_back(id);
  }
  m_state->appendErasures(ids);
}

std::vector<std::pair<JournalId, JournalRecord>> Journal::live() const {
  std::lock_guard lock(m_state->mutex);
  // A copy taken under the lock, in id order.
  return {m_state->live.begin(), m_state->live.end()};
}

// Thread: the caller's (the service's start, or the repair it is asked for); its network
// namespace is the one whose routes are removed.
JournalReplayReport Journal::replay() {
  JournalReplayReport report;
  std::vector<std::pair<JournalId, JournalRecord>> records;
  {
    std::lock_guard lock(m_state->mutex);
    // The live records are undone from a snapshot without the lock held, so slow process ends do
    // not block record() or erase().
    records.assign(m_state->live.begin(), m_state->live.end());
    // Damaged lines are reported only by the first replay after the journal is opened.
    report.linesSkipped = std::exchange(m_state->skippedAtOpen, 0);
  }
  // Processes first: a pppd that goes takes its interface's routes with it.
  for (const auto& [id, record] : records) {
    const auto* process = std::get_if<JournalProcess>(&record);
    if (process == nullptr) continue;
    switch (endProcess(*process)) {
      case Undo::Done:
        ++report.processesEnded;
        log::info(kLog, "ended " + process->comm + " " + std::to_string(process->pid));
        break;
      case Undo::Gone:
        ++report.processesGone;
        break;
      case Undo::Failed:
        // A process that could not be ended is only logged; the report has no count for it.
        log::error(kLog, "cannot end " + process->comm + " " + std::to_string(process->pid));
        break;
    }
  }
  // Interfaces next: their addresses and routes go with them.
  for (const auto& [id, record] : records) {
    const auto* link = std::get_if<JournalInterface>(&record);
    if (link == nullptr) continue;
    switch (DeleteXfrmInterface(link->name, link->xfrmInterfaceId)) {
      case InterfaceRemoval::Removed:
        ++report.interfacesRemoved;
        log::info(kLog, "removed the interface " + link->name);
        break;
      case InterfaceRemoval::Gone:
        ++report.interfacesGone;
        break;
      case InterfaceRemoval::Failed:
        ++report.interfacesFailed;
        log::error(kLog, "cannot remove the interface " + link->name);
        break;
    }
  }
  // The routes added first, then those they stood in for back in their place.
  std::vector<const JournalRoute*> routes;
  for (const auto& [id, record] : records) {
    if (const auto* route = std::get_if<JournalRoute>(&record); route && !route->putBack) routes.push_back(route);
  }
  for (const auto& [id, record] : records) {
    if (const auto* route = std::get_if<JournalRoute>(&record); route && route->putBack) routes.push_back(route);
  }
  for (const JournalRoute* route : routes) {
    // Put-back routes are added again and the others deleted. Both share the three route counters,
    // so routesRemoved also counts routes put back.
    switch (route->putBack ? AddJournalRoute(*route) : DeleteJournalRoute(*route)) {
      case RouteUndoOutcome::Removed:
        ++report.routesRemoved;
        break;
      case RouteUndoOutcome::Gone:
        ++report.routesGone;
        break;
      case RouteUndoOutcome::Failed:
        ++report.routesFailed;
        break;
    }
  }
  for (const auto& [id, record] : records) {
    const auto* file = std::get_if<JournalFile>(&record);
    if (file == nullptr) continue;
    switch (removeFile(file->path)) {
      case Undo::Done:
        ++report.filesRemoved;
        break;
      case Undo::Gone:
        ++report.filesGone;
        break;
      case Undo::Failed:
        ++report.filesFailed;
        break;
    }
  }
  {
    std::lock_guard lock(m_state->mutex);
    // Every snapshot record leaves the live map whatever its outcome. compact then runs at any
    // size, keeping only records added during the replay.
    for (const auto& entry : records) m_state->live.erase(entry.first);
    if (const Status s = m_state->compact(); !s) log::error(kLog, s.error().detail);
  }
  // The summary is logged only when something was undone or found gone, or lines were skipped.
  if (!report.empty() || report.linesSkipped > 0) {
    log::warning(kLog, m_state->path + " replayed: " + std::to_string(report.routesRemoved) + " route(s) removed (" +
                           std::to_string(report.routesGone) + " gone already, " + std::to_string(report.routesFailed) +
                           " failed), " + std::to_string(report.processesEnded) + " process(es) ended (" +
                           std::to_string(report.processesGone) + " gone already), " +
                           std::to_string(report.interfacesRemoved) + " interface(s) removed (" +
                           std::to_string(report.interfacesGone) + " gone already, " +
                           std::to_string(report.interfacesFailed) + " failed), " +
                           std::to_string(report.filesRemoved) + " file(s) removed (" +
                           std::to_string(report.filesGone) + " gone already, " + std::to_string(report.filesFailed) +
                           " failed), " + std::to_string(report.linesSkipped) + " damaged line(s) skipped");
  }
  return report;
}

}  // namespace lanshu::platform
