#pragma once
// The announcement board: six buttons (numbered 1 to 6, their tags "1" to "6") filled once at
// start-up from the announcement text, and the link each button opens.
//
// The text is lines separated by "\r\n", each title + "||" + address (later fields ignored). A line
// without an address (no "||", nothing after it, an empty line) and the error text "获取公告错误：" +
// reason are shown as a caption without a link: clicking such a button opens nothing.
//
// Thread: the UI thread.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "web/service_info.h"

namespace lanshu::web {

inline constexpr int kAnnouncementButtons = 6;
inline constexpr std::size_t kAnnouncementCaptionBytes = 28;

// The link of button k at index k - 1; empty: the button opens nothing.
using AnnouncementLinks = std::array<std::string, kAnnouncementButtons>;

struct AnnouncementLine {
  std::string caption;  // GBK, padded with spaces to 28 bytes (longer titles unchanged)
  std::string link;     // the second field, "" when the line has none
};

// The text of the board: the announcement of the application information, or "获取公告错误："
// followed by the reason when it could not be read.
std::string AnnouncementText(const Result<ServiceInfo>& info);

// A title padded with spaces to 28 bytes; 28 bytes or more stay as they are.
std::string PadCaption(const std::string& title);

// The lines of the text as the buttons show them: at most six.
std::vector<AnnouncementLine> LayOutAnnouncements(const std::string& text);

// Fills the board: `showButton`(k, caption) for k = 1.. per line (the caller sets the caption and
// shows the button); buttons without a line stay hidden. `links` gets every button's link and ""
// for the rest.
void FillAnnouncements(const std::string& text, AnnouncementLinks& links,
                       const std::function<void(int k, const std::string& caption)>& showButton);

// The address a click on button k (1..6) opens: "" when it has none or k is out of range.
std::string AnnouncementLink(const AnnouncementLinks& links, int k);

}  // namespace lanshu::web
