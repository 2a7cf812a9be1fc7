#pragma once
// The main window's controls as data: every control with its object name, kind, parent,
// geometry, initial state, text and picture. The Qt layer builds the widget tree from this table;
// the logic never needs it, only the names.

#include <string>
#include <vector>

namespace lanshu::shell {

enum class ControlKind {
  ImageButton,       // three faces; may carry a caption
  CheckButton,       // check picture beside a caption; checked state
  Label,
  TransparentLabel,  // no background
  PictureBox,        // a picture (possibly animated) and a container
  Panel,             // a plain container, separator line or bar
  EditBox,
  ReportList,
  Canvas,
  TabControl,        // pages without visible tabs
  Page,              // one page of a tab control
  BalloonTip,
  Timer,
  FileDialog,
  Graph,             // a latency graph (our own control beside the product's)
};

struct ControlLayout {
  std::string name;    // object name (UTF-8)
  ControlKind kind;
  std::string parent;  // "" for the window itself
  int x = 0, y = 0, width = 0, height = 0;
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  std::string text;     // GBK: label text, caption, or the page's name; dialogue title
  std::string picture;  // skin picture name ("" for none)
  int interval = 0;     // timers: milliseconds
  std::string tag;      // announcement buttons: "1" to "6"; the file dialogue: its filter (GBK)
};

inline constexpr int kMainWindowWidth = 698;
inline constexpr int kMainWindowHeight = 484;
inline constexpr const char* kMainWindowName = "主窗口";
inline constexpr const char* kTabControl = "选择夹";

// Parents come before their children.
const std::vector<ControlLayout>& MainWindowLayout();
const ControlLayout* FindControl(const std::string& name);

}  // namespace lanshu::shell
