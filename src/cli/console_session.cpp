/*
 * Turns session views into console lines by comparing each view with what was printed before.
 * GameViewPrinter keeps the last whole view and the three status texts it has printed.
 * NetworkViewPrinter keeps only the status id, tray tip, notice id and state. baseline seeds this
 * memory without printing, so the following show calls report only changes.
 */
#include "cli/console_session.h"

#include "text/gbk.h"

namespace lanshu::cli {

void GameViewPrinter::line(const std::string& utf8) {
  std::fprintf(m_out, "%s\n", utf8.c_str());
  std::fflush(m_out);
}

void GameViewPrinter::baseline(const session::GameSessionView& view) {
  m_last = view;
  for (std::size_t row = 0; row < 3; ++row) m_printedStatus[row] = view.status[row].text;
}

void GameViewPrinter::show(const session::GameSessionView& view) {
  // With no earlier view, every state counts as just entered, so the first view prints its error
  // or success line.
  const session::GameSessionView last = m_last.value_or(session::GameSessionView{});
  const bool entered = !m_last || view.state != last.state;
  m_last = view;
  for (std::size_t row = 0; row < 3; ++row) {
    const std::string& text = view.status[row].text;
    // An empty row does not clear the memory, so a text that disappears and then returns is not
    // printed again.
    if (text.empty() || text == m_printedStatus[row]) continue;
    m_printedStatus[row] = text;
    line(text::gbkToUtf8(text));
  }
  if (!view.errorText.empty() && (entered || view.errorText != last.errorText)) line(text::gbkToUtf8(view.errorText));
  const std::string latency = std::to_string(view.latencyMs) + " ms";
  if (entered && view.state == session::GameSessionState::Accelerated) {
    line(text::gbkToUtf8(view.trayTip) + "  " + latency);
  }
  // Only a changed, present elapsed value prints a tick, so two views in the same second give one
  // line. With jsonTicks the tick goes only there.
  if (view.elapsedSeconds && view.elapsedSeconds != last.elapsedSeconds) {
    const session::LinkQuality& q = view.quality;
    if (m_jsonTicks != nullptr) {
      std::fprintf(m_jsonTicks, "{\"elapsed_s\":%d,\"latency_ms\":%d,\"jitter_ms\":%d,\"loss_percent\":%d}\n",
                   static_cast<int>(*view.elapsedSeconds), view.latencyMs, q.jitterMs, q.lossPercent);
      std::fflush(m_jsonTicks);
    } else {
      line(session::ElapsedText(*view.elapsedSeconds) + "  " + latency + " jitter " + std::to_string(q.jitterMs) +
           " ms loss " + std::to_string(q.lossPercent) + "%");
    }
  }
  if (view.notice.id != last.notice.id && !view.notice.text.empty()) {
    line(text::gbkToUtf8(view.notice.title) + " " + text::gbkToUtf8(view.notice.text));
  }
}

void NetworkViewPrinter::baseline(const session::NetworkSessionView& view) {
  m_statusId = view.statusId;
  m_baselineStatusId = view.statusId;
  m_tray = view.trayTip;
  m_notice = view.notice.id;
  m_state = view.state;
}

void NetworkViewPrinter::show(const session::NetworkSessionView& view) {
  // The same text said again is said again: the id tells.
  if (view.statusId != m_statusId && view.statusId != 0) {
    m_statusId = view.statusId;
    print(view.statusText);
  }
  // The tray's tip is said at each success, even when the service's last session left the same words.
  const bool cameUp = view.state == session::NetworkSessionState::On && m_state != session::NetworkSessionState::On;
  m_state = view.state;
  if (!view.trayTip.empty() && (view.trayTip != m_tray || cameUp)) {
    m_tray = view.trayTip;
    print(view.trayTip);
  }
  if (view.notice.id != m_notice) {
    m_notice = view.notice.id;
    print(view.notice.text);
  }
}

void NetworkViewPrinter::print(const std::string& gbk) {
  std::printf("%s\n", text::gbkToUtf8(gbk).c_str());
  std::fflush(stdout);
}

}  // namespace lanshu::cli
