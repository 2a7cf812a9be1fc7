/*
 * Turns the text that the pppd plugin writes into Report values, and follows one pppd run through
 * DialTracker. Bytes go to ReportParser::feed, which cuts them into lines and passes each to
 * ParseReportLine. Each report then goes to DialTracker::onReport, pppd's log lines go to
 * onLogLine, and onExit is called once at the end. onExit puts together the terminate status, the
 * log hints and the exit code and returns one error code, together with the last state that was
 * announced.
 */
#include "platform/linux/tunnel/pppd_report.h"

#include <charconv>
#include <sstream>

#include "tunnel/dial_params.h"

namespace lanshu::platform::pppd {
namespace {

// Accepts a word only when all of it is a base-10 int, so "5x" or an empty word gives nullopt, and
// the whole line is then dropped.
std::optional<int> number(const std::string& word) {
  int v = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return v;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// Each kind needs its exact word count: "phase 5" becomes Phase 5, but "phase 5 extra" or "auth-up
// now" is dropped. Words are split on any whitespace.
std::optional<Report> ParseReportLine(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return std::nullopt;
  Report r;
  const std::string& key = words[0];
  if ((key == "phase" || key == "status" || key == "exit") && words.size() == 2) {
    const auto v = number(words[1]);
    if (!v) return std::nullopt;
    r.kind = key == "phase" ? Report::Kind::Phase : key == "status" ? Report::Kind::Status : Report::Kind::Exit;
    r.value = *v;
    return r;
  }
  if (key == "auth-up" && words.size() == 1) {
    r.kind = Report::Kind::AuthUp;
    return r;
  }
  if (key == "ip-down" && words.size() == 1) {
    r.kind = Report::Kind::IpDown;
    return r;
  }
  // Words in order: interface, local address, remote address, dns1, dns2. Any other count is
  // dropped.
  if (key == "ip-up" && words.size() == 6) {
    r.kind = Report::Kind::IpUp;
    r.ifname = words[1];
    r.local = words[2];
    r.remote = words[3];
    r.dns1 = words[4];
    r.dns2 = words[5];
    return r;
  }
  return std::nullopt;
}

// Only lines that end in '\n' are parsed, and the unfinished tail waits for the next call. For
// example, feed("phase 2\nph") returns Phase 2 and keeps "ph", and then feed("ase 4\n") returns
// Phase 4.
std::vector<Report> ReportParser::feed(std::string_view bytes) {
  m_pending.append(bytes);
  std::vector<Report> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = m_pending.find('\n', start)) != std::string::npos; start = nl + 1) {
    if (auto r = ParseReportLine(std::string_view(m_pending).substr(start, nl - start))) out.push_back(*r);
  }
  m_pending.erase(0, start);
  if (m_pending.size() > 4096) m_pending.clear();  // no line of the plugin is that long
  return out;
}

// Remembers the last state announced so that onExit can report the error with it.
std::vector<std::uint32_t> DialTracker::announce(std::vector<std::uint32_t> states) {
  if (!states.empty()) m_lastState = states.back();
  return states;
}

std::vector<std::uint32_t> DialTracker::onStart() {
  return announce({tunnel::kRascsOpenPort, tunnel::kRascsPortOpened});
}

std::vector<std::uint32_t> DialTracker::onReport(const Report& report) {
  using namespace tunnel;
  switch (report.kind) {
    case Report::Kind::Status:
      // Only the first status is kept: the one from the first terminate phase, which onExit uses.
      // Once it is set, later phases announce nothing.
      if (!m_terminateStatus) m_terminateStatus = report.value;
      return {};
    case Report::Kind::AuthUp:
      // Announced only once per run, and never after the link is connected.
      if (m_connected || m_authenticated) return {};
      m_authenticated = true;
      return announce({kRascsAuthAck, kRascsAuthenticated});
    case Report::Kind::IpUp:
      if (m_connected) return {};
      m_connected = true;
      m_ipUp = report;
      // RUNNING comes before the addresses are set: connected means IPCP is up.
      return announce({kRascsProjected, kRascsConnected});
    case Report::Kind::IpDown:
    case Report::Kind::Exit:
      return {};
    case Report::Kind::Phase:
      break;
  }
  // Phases after connect or terminate would move the announced state backwards, so they are
  // ignored. Establish and network announce only once, while serialconn and authenticate may
  // repeat.
  if (m_connected || m_terminateStatus) return {};
  switch (report.value) {
    case kPhaseSerialConn:
      return announce({kRascsConnectDevice});
    case kPhaseEstablish:
      if (m_establishSeen) return {};
      m_establishSeen = true;
      return announce({kRascsDeviceConnected, kRascsAllDevicesConnected});
    case kPhaseAuthenticate:
      return announce({kRascsAuthenticate});
    case kPhaseNetwork:
      if (m_networkSeen) return {};
      m_networkSeen = true;
      return announce({kRascsAuthProjected});
    default:
      return {};
  }
}

void DialTracker::onLogLine(std::string_view line) {
  // Takes the digits after the first "E=" only on an "authentication failed" line. For example,
  // "... E=649 ... authentication failed" stores 649, and a code outside 600–999 is ignored.
  if (const std::size_t at = line.find("E="); at != std::string_view::npos && contains(line, "authentication failed")) {
    int code = 0;
    const char* begin = line.data() + at + 2;
    std::from_chars(begin, line.data() + line.size(), code);
    if (code >= 600 && code <= 999) m_serverCode = code;
  }
  if (contains(line, "MPPE required but")) m_mppeRefused = true;
  if (contains(line, "LCP: timeout sending Config-Requests")) m_lcpTimeout = true;
  if (contains(line, "Could not open control connection") || contains(line, "Connection refused"))
    m_controlRefused = true;
  if (contains(line, "Couldn't rename interface") || contains(line, "Device or resource busy")) m_interfaceInUse = true;
}

// The checks run in priority order: a link that was up, then the deadline, then each log hint, and
// only then the status or exit code. The first that matches decides the result.
DialTracker::Outcome DialTracker::onExit(int exitCode, bool deadlinePassed) const {
  Outcome o{m_lastState, 0};
  if (m_connected) {
    o.state = tunnel::kRascsDisconnected;
    return o;
  }
  if (deadlinePassed) {
    o.error = 718;
    return o;
  }
  if (m_interfaceInUse) {
    o.error = 602;
    return o;
  }
  if (m_mppeRefused) {
    o.error = 742;
    return o;
  }
  if (m_controlRefused) {
    o.error = 800;
    return o;
  }
  if (m_lcpTimeout) {  // the transport was up, the peer's PPP never answered
    o.error = 806;
    return o;
  }
  // With a pty transport pppd often exits 16 whatever happened: the status that pppd had at its
  // first terminate phase tells the cause better.
  const int cause = m_terminateStatus && *m_terminateStatus != 0 ? *m_terminateStatus : exitCode;
  switch (cause) {
    case 19:
      o.error = m_serverCode != 0 ? m_serverCode : 691;
      break;
    case 11:
    case 21:
      o.error = 691;
      break;
    case 1:
    case 8:
    case 9:
    case 17:
    case 18:
      o.error = 651;
      break;
    case 2:
    case 3:
      o.error = 635;
      break;
    case 4:
      o.error = 666;
      break;
    case 5:
      o.error = 631;
      break;
    case 6:
      o.error = 602;
      break;
    case 7:
      o.error = 633;
      break;
    case 10:
      o.error = 734;
      break;
    default:
      o.error = 628;
      break;  // 0, 15, 16 and the rest: the link ended before it was up
  }
  return o;
}

}  // namespace lanshu::platform::pppd
