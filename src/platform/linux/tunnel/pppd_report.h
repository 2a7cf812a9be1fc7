#pragma once
// The state reports of lanshu's pppd plugin (tools/pppd_plugin), and how one pppd run's reports,
// log lines and exit become remote-access states and error codes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanshu::platform::pppd {

struct Report {
  enum class Kind { Phase, Status, AuthUp, IpUp, IpDown, Exit };
  Kind kind = Kind::Phase;
  int value = 0;                                  // phase, status or exit code
  std::string ifname, local, remote, dns1, dns2;  // ip-up only
};

// Splits the byte stream into lines and lines into reports; malformed lines are dropped.
class ReportParser {
 public:
  std::vector<Report> feed(std::string_view bytes);

 private:
  std::string m_pending;
};

std::optional<Report> ParseReportLine(std::string_view line);

// pppd's phases, as the plugin reports them.
inline constexpr int kPhaseDead = 0, kPhaseSerialConn = 2, kPhaseEstablish = 4, kPhaseAuthenticate = 5,
                     kPhaseNetwork = 7, kPhaseRunning = 8, kPhaseTerminate = 9, kPhaseDisconnect = 10;

// Follows one pppd run. Each on* call returns the connection states to announce, in order.
class DialTracker {
 public:
  std::vector<std::uint32_t> onStart();
  std::vector<std::uint32_t> onReport(const Report& report);
  void onLogLine(std::string_view line);

  struct Outcome {
    std::uint32_t state = 0;  // the state to report with the error (the last one announced)
    std::uint32_t error = 0;  // 0: no error (a link that was up has gone: "disconnected")
  };
  // deadlinePassed: the client gave up waiting and ended pppd itself.
  Outcome onExit(int exitCode, bool deadlinePassed) const;

  bool connected() const { return m_connected; }
  const std::optional<Report>& ipUp() const { return m_ipUp; }

 private:
  std::vector<std::uint32_t> announce(std::vector<std::uint32_t> states);

  bool m_connected = false;
  bool m_authenticated = false;
  bool m_networkSeen = false;
  bool m_establishSeen = false;
  std::uint32_t m_lastState = 0;
  std::optional<int> m_terminateStatus;
  std::optional<Report> m_ipUp;
  // Hints from pppd's log: what went wrong beyond the exit code.
  int m_serverCode = 0;  // "E=691" of an MS-CHAP failure
  bool m_mppeRefused = false;
  bool m_lcpTimeout = false;
  bool m_controlRefused = false;
  bool m_interfaceInUse = false;
};

}  // namespace lanshu::platform::pppd
