/*
 * Maps each published GameSessionView onto the accelerating and success pages through the window
 * port, comparing it with the previous view kept in m_last so that only changed groups are
 * written. Entering a state anew (the first view, Preparing, Accelerated, NotAccelerating) forces
 * whole groups and may show a page again. The accelerating page is shown before its controls are
 * written; any other page is shown only at the end, after the success controls are filled.
 * GamePageIndex turns a session page into the tab control's page number.
 */
#include "shell/game_page.h"

#include "shell/game_page_controls.h"
#include "text/gbk.h"

namespace lanshu::shell {

namespace c = game_page;
using session::GamePage;
using session::GameSessionState;

// An enumerator value outside the switch falls through to the single-game page, so the result is
// always one of the three game page numbers.
int GamePageIndex(GamePage page) {
  switch (page) {
    case GamePage::SingleGame:
      return c::kPageSingleGame;
    case GamePage::Accelerating:
      return c::kPageAccelerating;
    case GamePage::Success:
      return c::kPageSuccess;
  }
  return c::kPageSingleGame;
}

void GamePagePresenter::status(int row, const session::StatusLine& line) {
  // Any row other than 0 or 1 goes to the third label; show only passes 0 to 2.
  const char* control = row == 0 ? c::kStatus1 : row == 1 ? c::kStatus2 : c::kStatus3;
  m_port.setText(control, line.text);
  m_port.setTextColour(control, line.colour);
}

void GamePagePresenter::show(const session::GameSessionView& view) {
  // The first view is compared with a default view, so every field that differs from the defaults
  // is written.
  const session::GameSessionView last = m_last.value_or(session::GameSessionView{});
  const bool first = !m_last.has_value();
  const bool entered = first || view.state != last.state;
  const bool starting = entered && view.state == GameSessionState::Preparing;
  const bool succeeded = entered && view.state == GameSessionState::Accelerated;
  m_last = view;

  // A page is shown again when the session moves to it anew (a start, a way back, a success), even
  // where the user has since looked at another one.
  const bool movesPage = starting || succeeded || (entered && view.state == GameSessionState::NotAccelerating);
  // An empty view.page never moves the page, even when a state is entered.
  const bool pageChanged = view.page && (movesPage || view.page != last.page);
  if (pageChanged && *view.page == GamePage::Accelerating && m_showPage) m_showPage(*view.page);
  if (starting || view.status != last.status) {
    // A change in any row rewrites all three rows.
    for (int row = 0; row < 3; ++row) status(row, view.status[static_cast<std::size_t>(row)]);
  }
  // On a start the label is rewritten even when the text is unchanged, empty or not.
  if (starting || view.errorText != last.errorText) m_port.setText(c::kErrorText, view.errorText);
  // The way back and a failure always write their caption, whatever stood there before.
  const bool back =
      entered && !first && (view.state == GameSessionState::NotAccelerating || view.state == GameSessionState::Error);
  // Never on the first view: the button keeps the layout's caption until a state is entered again
  // or the caption changes.
  if (back || (!first && view.returnCaption != last.returnCaption))
    m_port.setText(c::kReturnButton, view.returnCaption);
  if (view.returnVisible != last.returnVisible) m_port.setVisible(c::kReturnButton, view.returnVisible);
  if (view.returnEnabled != last.returnEnabled) m_port.setEnabled(c::kReturnButton, view.returnEnabled);
  if (starting || view.animating != last.animating) m_port.setAnimating(c::kAnimation, view.animating);
  if (starting || view.iconBytes != last.iconBytes) {
    m_port.setPictureBytes(c::kAcceleratingIcon, view.iconBytes);
    m_port.setPictureBytes(c::kSuccessIcon, view.iconBytes);
  }
  if (succeeded || (view.state == GameSessionState::Accelerated && view.latencyMs != last.latencyMs)) {
    m_port.setText(c::kLatency, std::to_string(view.latencyMs));
  }
  if (succeeded) {
    for (std::size_t row = 0; row < 3; ++row) {
      const int n = view.bars[row];
      m_port.setText(c::kBarValues[row], std::to_string(n));
      // Scales the 0–100 value onto the 160-wide track with integer division: 90 gives 90*160/100
      // = 144, and 1 gives 160/100 = 1.
      m_port.setWidth(c::kBars[row], n * c::kBarTrackWidth / 100);
    }
    m_port.setText(c::kNodeName, view.nodeName);
    // An empty mode text leaves the label as it was.
    if (!view.modeText.empty()) m_port.setText(c::kModeName, view.modeText);
  }
  // The measured link: written at the success and whenever a probe changed it, never read back.
  const bool accelerated = view.state == GameSessionState::Accelerated;
  const bool measured = accelerated && (succeeded || view.quality != last.quality);
  if (measured) {
    m_port.setSeries(c::kLinkQualityGraph, view.quality.lastMinuteMs);
    m_port.setText(c::kLinkQualityFigures, session::LinkQualityText(view.quality));
  }
  if (pageChanged && *view.page != GamePage::Accelerating && m_showPage) m_showPage(*view.page);
  // The product's tip first, then the measured loss and jitter; kept as it was when the
  // acceleration stops.
  const bool figuresChanged = view.quality.lossPercent != last.quality.lossPercent ||
                              view.quality.jitterMs != last.quality.jitterMs || view.trayTip != last.trayTip;
  // Only loss, jitter and the tip count here, so a change in the latency series alone leaves the
  // tray text as it was; an empty tip writes nothing.
  if (accelerated && !view.trayTip.empty() && (succeeded || figuresChanged)) {
    m_port.setText(c::kTrayIcon, view.trayTip + " " + session::LinkQualityText(view.quality));
  }
  // An empty optional or an unchanged count writes nothing.
  if (view.elapsedSeconds && view.elapsedSeconds != last.elapsedSeconds) {
    m_port.setText(c::kElapsed, session::ElapsedText(*view.elapsedSeconds));
  }
  // Each notice id opens one box; a repeated id opens none, and a new id with empty text opens
  // none either.
  if (view.notice.id != last.notice.id && !view.notice.text.empty()) {
    m_port.messageBox(view.notice.text, view.notice.title);
  }
}

}  // namespace lanshu::shell
