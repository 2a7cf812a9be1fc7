/*
 * Stands in for the window port in tests. Every setter updates the named control's entry in
 * controls and appends a UTF-8 line to calls, both under the mutex m, so setters may run on other
 * threads while a test reads. The readers take the same lock and return the last value set.
 * takeCalls hands over the log and starts a new one, and messageBox logs the box and answers from
 * nextAnswer.
 */
#pragma once
// A WindowPort that records every call in order as one readable line, and keeps the last state
// of each control so that a test can check what the window would show. The accessors (text,
// isChecked, page, ...) are this fake's own: the port itself has no reads.

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "port/window_port.h"
#include "text/gbk.h"

namespace lanshu::testing {

class RecordingWindowPort : public port::WindowPort {
 public:
  // The last state of one control; the defaults are what a reader gets for a control that no
  // setter has touched.
  struct Control {
    std::string text;  // GBK
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    std::string picture;
    int page = 0;
    int x = 0;
    int y = 0;
    bool animating = false;
    std::uint32_t colour = 0;
    int width = 0;
    std::string pictureBytes;
    int interval = 0;
    std::vector<int> series;
  };

  // controls[c] creates the entry on first use, so no control has to be registered before it is
  // set or read.
  void setText(const std::string& c, const std::string& t) override {
    std::lock_guard l(m);
    controls[c].text = t;
    calls.push_back("setText " + c + " " + text::gbkToUtf8(t));
  }
  void setVisible(const std::string& c, bool v) override {
    std::lock_guard l(m);
    controls[c].visible = v;
    calls.push_back("setVisible " + c + (v ? " 1" : " 0"));
  }
  void setEnabled(const std::string& c, bool v) override {
    std::lock_guard l(m);
    controls[c].enabled = v;
    calls.push_back("setEnabled " + c + (v ? " 1" : " 0"));
  }
  void setChecked(const std::string& c, bool v) override {
    std::lock_guard l(m);
    controls[c].checked = v;
    calls.push_back("setChecked " + c + (v ? " 1" : " 0"));
  }
  void setPicture(const std::string& c, const std::string& p) override {
    std::lock_guard l(m);
    controls[c].picture = p;
    calls.push_back("setPicture " + c + " " + p);
  }
  void setPage(const std::string& c, int p) override {
    std::lock_guard l(m);
    controls[c].page = p;
    calls.push_back("setPage " + c + " " + std::to_string(p));
  }
  void setPosition(const std::string& c, int x, int y) override {
    std::lock_guard l(m);
    controls[c].x = x;
    controls[c].y = y;
    calls.push_back("setPosition " + c + " " + std::to_string(x) + " " + std::to_string(y));
  }
  void setAnimating(const std::string& c, bool v) override {
    std::lock_guard l(m);
    controls[c].animating = v;
    calls.push_back("setAnimating " + c + (v ? " 1" : " 0"));
  }
  void setTextColour(const std::string& c, std::uint32_t rgb) override {
    std::lock_guard l(m);
    controls[c].colour = rgb;
    char hex[16];
    // Six zero-padded lowercase hex digits: rgb 0x00ff00 is logged as "setTextColour c 00ff00".
    std::snprintf(hex, sizeof hex, "%06x", static_cast<unsigned>(rgb));
    calls.push_back("setTextColour " + c + " " + hex);
  }
  void setWidth(const std::string& c, int w) override {
    std::lock_guard l(m);
    controls[c].width = w;
    calls.push_back("setWidth " + c + " " + std::to_string(w));
  }
  void setPictureBytes(const std::string& c, const std::string& bytes) override {
    std::lock_guard l(m);
    controls[c].pictureBytes = bytes;
    // Only the byte count goes into the line; the bytes themselves stay in the control.
    calls.push_back("setPictureBytes " + c + " " + std::to_string(bytes.size()));
  }
  void setTimerInterval(const std::string& c, int ms) override {
    std::lock_guard l(m);
    controls[c].interval = ms;
    calls.push_back("setTimerInterval " + c + " " + std::to_string(ms));
  }
  void setSeries(const std::string& c, const std::vector<int>& points) override {
    std::lock_guard l(m);
    controls[c].series = points;
    std::string line = "setSeries " + c + " ";
    // Points are joined by commas: {3, 5, 8} gives "setSeries c 3,5,8", and an empty series leaves
    // the line ending in a space.
    for (std::size_t i = 0; i < points.size(); ++i) line += (i == 0 ? "" : ",") + std::to_string(points[i]);
    calls.push_back(line);
  }
  // Like the other readers, this uses controls[c], so asking about an unknown name inserts a
  // default control and returns its value: an empty series here, and visible and enabled true for
  // those readers.
  std::vector<int> series(const std::string& c) {
    std::lock_guard l(m);
    return controls[c].series;
  }
  bool exists(const std::string& c) {
    std::lock_guard l(m);
    // A control counts as existing unless its name is a key of gone.
    return gone.count(c) == 0;
  }
  std::string text(const std::string& c) {
    std::lock_guard l(m);
    return controls[c].text;
  }
  bool isChecked(const std::string& c) {
    std::lock_guard l(m);
    return controls[c].checked;
  }
  bool isVisible(const std::string& c) {
    std::lock_guard l(m);
    return controls[c].visible;
  }
  bool isEnabled(const std::string& c) {
    std::lock_guard l(m);
    return controls[c].enabled;
  }
  std::string picture(const std::string& c) {
    std::lock_guard l(m);
    return controls[c].picture;
  }
  int page(const std::string& c) {
    std::lock_guard l(m);
    return controls[c].page;
  }
  port::MessageAnswer messageBox(const std::string& t, const std::string& title, port::MessageButtons b) override {
    std::lock_guard l(m);
    // An empty title is logged as the default GBK title, converted like the message.
    calls.push_back("messageBox " + text::gbkToUtf8(title.empty() ? text::gbk("信息：") : title) + " " +
                    text::gbkToUtf8(t));
    messages.push_back(text::gbkToUtf8(t));
    // An Ok-only box always answers Ok; any other button set returns nextAnswer, which a test may
    // set beforehand and which is Yes unless changed.
    return b == port::MessageButtons::Ok ? port::MessageAnswer::Ok : nextAnswer;
  }

  // Test helpers.
  std::vector<std::string> takeCalls() {
    std::lock_guard l(m);
    auto out = std::move(calls);
    // A moved-from vector is valid but not guaranteed empty, so it is cleared before new calls are
    // appended.
    calls.clear();
    return out;
  }
  // Has no lock of its own: text() takes m, and the conversion runs on the returned copy.
  std::string textUtf8(const std::string& c) { return text::gbkToUtf8(text(c)); }

  std::mutex m;
  std::map<std::string, Control> controls;
  std::vector<std::string> calls;     // UTF-8 lines
  std::vector<std::string> messages;  // UTF-8 texts of message boxes
  std::map<std::string, int> gone;    // controls whose window has been closed
  port::MessageAnswer nextAnswer = port::MessageAnswer::Yes;
};

}  // namespace lanshu::testing
