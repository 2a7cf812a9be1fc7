#pragma once
// Recording stand-ins for the views the node logic shows through: the main window's node lines
// and a node selection window. Texts are kept as given (GBK); the *Utf8 readers convert.

#include <mutex>
#include <string>
#include <vector>

#include "nodes/node_views.h"
#include "text/gbk.h"

namespace lanshu::nodes::testing_support {

class RecordingMainNodeView : public MainNodeView {
 public:
  void showGameNodeLine(const std::string& text) override { record("game node " + utf8(text), m_gameLine, text); }
  void enableStart(bool enabled) override {
    std::lock_guard lock(m_mutex);
    m_start = enabled;
    m_calls.push_back(enabled ? "start on" : "start off");
  }
  void showNetworkNode(const std::string& name) override { record("network node " + utf8(name), m_networkNode, name); }
  void showNetworkDelay(const std::string& text) override { record("delay " + utf8(text), m_delay, text); }
  bool programProxyMode() override {
    std::lock_guard lock(m_mutex);
    return m_programProxy;
  }

  void setProgramProxyMode(bool on) {
    std::lock_guard lock(m_mutex);
    m_programProxy = on;
  }
  std::string gameLineUtf8() const { return read(m_gameLine); }
  std::string networkNodeUtf8() const { return read(m_networkNode); }
  std::string delayUtf8() const { return read(m_delay); }
  bool startEnabled() const {
    std::lock_guard lock(m_mutex);
    return m_start;
  }
  std::vector<std::string> takeCalls() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_calls, {});
  }

 private:
  static std::string utf8(const std::string& gbk) { return text::gbkToUtf8(gbk); }
  void record(std::string call, std::string& field, const std::string& value) {
    std::lock_guard lock(m_mutex);
    field = value;
    m_calls.push_back(std::move(call));
  }
  std::string read(const std::string& field) const {
    std::lock_guard lock(m_mutex);
    return utf8(field);
  }

  mutable std::mutex m_mutex;
  std::string m_gameLine, m_networkNode, m_delay;
  bool m_start = false;
  bool m_programProxy = false;
  std::vector<std::string> m_calls;
};

// A node window as the rules drive it: the tab and toggle it shows, the row notifications, the
// selection clearings and the message boxes. The rows themselves are the rules' (rows()).
struct RecordingNodeWindowView : NodeWindowView {
  bool foreignTab = false;
  bool domesticTab = false;
  bool autoChoice = false;
  int resets = 0;
  int appended = 0;
  int changes = 0;
  int selectionClears = 0;
  std::vector<std::string> messages;  // UTF-8

  void showTab(bool foreign) override {
    foreignTab = foreign;
    domesticTab = !foreign;
  }
  void showAutoChoice(bool on) override { autoChoice = on; }
  void rowsReset() override { ++resets; }
  void rowsAppended(int first, int last) override { appended += last - first + 1; }
  void rowsChanged(int, int) override { ++changes; }
  void clearSelection() override { ++selectionClears; }
  void showMessage(const std::string& text) override { messages.push_back(text::gbkToUtf8(text)); }
};

}  // namespace lanshu::nodes::testing_support
