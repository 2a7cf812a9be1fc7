/*
 * Builds and serves the six-button announcement board. AnnouncementText gives the board text.
 * LayOutAnnouncements splits it into lines, then splits each line into a title and a link.
 * FillAnnouncements resets the links and hands each caption to the caller. AnnouncementLink maps a
 * clicked button back to its link.
 */
#include "web/announcements.h"

#include "text/gbk.h"
#include "text/split_text.h"

namespace lanshu::web {

std::string AnnouncementText(const Result<ServiceInfo>& info) {
  if (info) return info->announcement;
  // The prefix is converted to GBK before the reason is appended, so the error text reaches the
  // board as one GBK string.
  return text::gbk("获取公告错误：") + info.error().detail;
}

// Pads by bytes, not characters. For example, "abc" gains 25 spaces, and a GBK Chinese character
// counts as 2 bytes.
std::string PadCaption(const std::string& title) {
  std::string caption = title;
  if (caption.size() < kAnnouncementCaptionBytes) caption.append(kAnnouncementCaptionBytes - caption.size(), ' ');
  return caption;
}

std::vector<AnnouncementLine> LayOutAnnouncements(const std::string& text) {
  std::vector<AnnouncementLine> lines;
  for (const std::string& line : text::SplitText(text, "\r\n")) {
    // Lines after the sixth are dropped.
    if (lines.size() == static_cast<std::size_t>(kAnnouncementButtons)) break;
    const std::vector<std::string> fields = text::SplitText(line, "||");
    AnnouncementLine shown;
    shown.caption = PadCaption(fields.empty() ? std::string() : fields[0]);
    if (fields.size() >= 2) shown.link = fields[1];
    lines.push_back(std::move(shown));
  }
  return lines;
}

void FillAnnouncements(const std::string& text, AnnouncementLinks& links,
                       const std::function<void(int k, const std::string& caption)>& showButton) {
  // The reset clears links left over from an earlier fill.
  links = AnnouncementLinks{};
  const std::vector<AnnouncementLine> lines = LayOutAnnouncements(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    links[i] = lines[i].link;
    if (showButton) showButton(static_cast<int>(i) + 1, lines[i].caption);
  }
}

// Buttons 1 to 6 map to indices 0 to 5; 0 or 7 yields "".
std::string AnnouncementLink(const AnnouncementLinks& links, int k) {
  if (k < 1 || k > kAnnouncementButtons) return {};
  return links[static_cast<std::size_t>(k - 1)];
}

}  // namespace lanshu::web
