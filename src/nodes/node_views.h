#pragma once
// What the node logic shows, as typed calls: the node lines of the main window (MainNodeView) and
// a node selection window (NodeWindowView). The Qt layer implements both in nodes/ui/; tests
// record the calls. Texts are GBK.
//
// Thread: the UI thread, but MainNodeView::postTask, which any thread may call.

#include <functional>
#include <string>

namespace lanshu::nodes {

// The node parts of the main window: the game page's node line and start button, the network
// page's node name, its latency and its proxy mode.
class MainNodeView {
 public:
  virtual ~MainNodeView() = default;

  // The game page's node line ("当前节点：东京", "当前节点：测速中...", "没有可用的节点").
  virtual void showGameNodeLine(const std::string& text) = 0;
  // Whether the game page's start button may be pressed.
  virtual void enableStart(bool enabled) = 0;
  // The network page: the status line reads "当前节点：" + name, the name line the name.
  virtual void showNetworkNode(const std::string& name) = 0;
  // The network page's latency of the current node ("..." while probed, then the milliseconds).
  virtual void showNetworkDelay(const std::string& text) = 0;
  // True while the network page is in its program proxy mode (only S5 lines then).
  virtual bool programProxyMode() = 0;

  // Runs `task` on the UI thread after what the calling thread has shown so far (at once when
  // called there, or where there is no UI thread).
  virtual void postTask(std::function<void()> task) { task(); }
};

// One row of a node window's list: the node it stands for and what the list shows of it. The
// secret is the game node's key or the network node's password; it is kept here for 确定 and
// never shown.
struct NodeRow {
  std::string name;
  std::string address;
  std::string userName;
  std::string secret;
  std::string port;  // network rows only: "0" for a dial-up line
  std::string latency = "...";
  int signalLevel = 0;  // signalLevel() of the probe: 0 no icon, 1..4 four..one bars
  bool ticked = false;
};

// A node selection window as its rules drive it. The rows themselves live in the window's
// NodeWindowModel (rows()); these calls say what of them changed.
class NodeWindowView {
 public:
  virtual ~NodeWindowView() = default;

  // Which of the two tab buttons is checked: the foreign list or the domestic one.
  virtual void showTab(bool foreign) = 0;
  // The state of the automatic-choice toggle.
  virtual void showAutoChoice(bool on) = 0;
  // The rows were replaced as a whole (cleared, for a new load).
  virtual void rowsReset() = 0;
  // Rows [first, last] were appended at the end.
  virtual void rowsAppended(int first, int last) = 0;
  // Rows [first, last] changed their latency or tick.
  virtual void rowsChanged(int first, int last) = 0;
  // The row the user moved to is shown by its tick only, not as a selection.
  virtual void clearSelection() = 0;
  // A message box with this text (the title "信息：").
  virtual void showMessage(const std::string& text) = 0;
};

}  // namespace lanshu::nodes
