// The pppd plugin's report lines and pppd's log lines as one dial follows them. Reports fed in
// pieces are the reports fed whole; every state announced is a known state, and an exit gives
// an outcome whatever came before.
#include "fuzz_check.h"
#include "platform/linux/tunnel/pppd_report.h"

namespace {

bool sameReport(const lanshu::platform::pppd::Report& a, const lanshu::platform::pppd::Report& b) {
  return a.kind == b.kind && a.value == b.value && a.ifname == b.ifname && a.local == b.local && a.remote == b.remote &&
         a.dns1 == b.dns1 && a.dns2 == b.dns2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lanshu::platform::pppd;
  const auto p = lanshu::fuzz::Parts(data, size, 2);
  const std::string &reports = p[0], &log = p[1];

  ReportParser whole;
  const auto all = whole.feed(reports);
  ReportParser pieces;
  std::vector<Report> fed;
  const std::size_t step = reports.empty() ? 1 : 1 + static_cast<unsigned char>(reports[0]) % 13;
  for (std::size_t at = 0; at < reports.size(); at += step) {
    for (auto& r : pieces.feed(std::string_view(reports).substr(at, step))) fed.push_back(std::move(r));
  }
  FUZZ_CHECK(fed.size() == all.size(), "reports do not depend on how the bytes arrive");
  for (std::size_t i = 0; i < all.size(); ++i) FUZZ_CHECK(sameReport(fed[i], all[i]), "the same reports");

  DialTracker tracker;
  (void)tracker.onStart();
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    tracker.onLogLine(std::string_view(log).substr(start, end - start));
    start = end + 1;
  }
  for (const Report& r : all) {
    for (const std::uint32_t state : tracker.onReport(r)) {
      FUZZ_CHECK(state <= 0x2001, "a known connection state");
    }
  }
  const auto outcome = tracker.onExit(all.empty() ? 16 : all.back().value, size % 2 == 0);
  FUZZ_CHECK(outcome.state <= 0x2001, "the outcome is a known connection state");
  return 0;
}
