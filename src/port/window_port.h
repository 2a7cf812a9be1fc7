#pragma once
// How the logic talks to windows. The logic of every window lives in core and writes to its
// controls through this interface; the Qt layer implements it over the widget tree (controls are
// found by object name), and tests replace it with tests/support/recording_window_port.h.
//
// The port only writes: what the logic needs to know later (the shown page, a toggle's state, the
// face of a button) it keeps itself as model state, and clicks reach it as the widgets' signals,
// connected by the ui layer. A widget is never the place a rule looks a value up.
//
// Threads: any thread may call these. The Qt implementation runs a call made off the UI thread
// on the UI thread, in the order the calls were made; a message box waits for the UI thread to
// answer. A worker must therefore never hold something the UI thread waits for while it asks.
//
// Texts are GBK bytes; control names are the UTF-8 object names of the widgets (超级按钮_开始加速, ...).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lanshu::port {

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  virtual void setText(const std::string& control, const std::string& text) = 0;
  virtual void setVisible(const std::string& control, bool visible) = 0;
  virtual void setEnabled(const std::string& control, bool enabled) = 0;
  virtual void setChecked(const std::string& control, bool checked) = 0;
  // A picture of the skin by name ("signal_3", "busy", ...), or "" for none. For an image button
  // it is the strip of its three faces (normal, mouse over, disabled).
  virtual void setPicture(const std::string& control, const std::string& picture) = 0;
  // Shows page `page` (0-based) of the tab control `control` (选择夹, ...).
  virtual void setPage(const std::string& control, int page) = 0;
  // Moves the control to (x, y) in its parent; its size stays.
  virtual void setPosition(const std::string& control, int x, int y) = 0;
  // Starts or stops the frames of an animated picture (图片框_加速中, ...).
  virtual void setAnimating(const std::string& control, bool running) = 0;

  // Writes that only some windows use; a port without such controls may leave them out.
  // The text colour of a label, 0xRRGGBB.
  virtual void setTextColour(const std::string& /*control*/, std::uint32_t /*rgb*/) {}
  // The width of a control; its place and height stay.
  virtual void setWidth(const std::string& /*control*/, int /*width*/) {}
  // A picture from encoded bytes (a downloaded game icon: PNG, ICO, ...); empty bytes clear it.
  virtual void setPictureBytes(const std::string& /*control*/, const std::string& /*bytes*/) {}
  // The interval of a timer: a positive value (re)starts it with that period, 0 stops it.
  virtual void setTimerInterval(const std::string& /*control*/, int /*ms*/) {}
  // The points of a graph, oldest first (latencies in ms, 0 for a probe without answer).
  virtual void setSeries(const std::string& /*control*/, const std::vector<int>& /*points*/) {}

  // A modal message box; an empty title is shown as "信息：". Blocks until answered.
  virtual MessageAnswer messageBox(const std::string& text, const std::string& title,
                                   MessageButtons buttons = MessageButtons::Ok) = 0;

  // Runs `task` on the UI thread, after the writes the calling thread has made so far; at once when
  // called on the UI thread. This is how a worker hands a result back: the task checks that the
  // result still belongs to what is shown (base::Generation) and applies it, on the thread that
  // changes what is shown. A task still waiting when the event loop has ended never runs, so it
  // may use only what lives as long as the loop. Without a UI thread (tests, lanshu-cli) the
  // default runs the task at once on the calling thread.
  virtual void postTask(std::function<void()> task) { task(); }
};

}  // namespace lanshu::port
