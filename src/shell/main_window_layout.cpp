/*
 * Builds once the table of every control of the main window: its name, kind, parent's name,
 * position, size, GBK text, picture key and flags, in the order added, with each parent added
 * before its children. Builder::add appends one row and hands it back, so a call site can set
 * visible, enabled, checked, tag or interval on that same row. MainWindowLayout builds the table
 * on its first call and returns the same vector afterwards; FindControl searches it by name.
 */
#include "shell/main_window_layout.h"

#include "shell/pages.h"
#include "text/gbk.h"

namespace lanshu::shell {
namespace {

using K = ControlKind;

// Collects the rows in the order the controls are added.
struct Builder {
  std::vector<ControlLayout> rows;

  // Text is converted from UTF-8 to GBK while the picture key is stored unchanged. The returned
  // reference points at rows.back() and is valid only until the next add, since push_back may
  // reallocate; every call site uses it within the same statement.
  ControlLayout& add(const char* name, K kind, const std::string& parent, int x, int y, int w, int h,
                     const char* textUtf8 = "", const char* picture = "") {
    ControlLayout c;
    c.name = name;
    c.kind = kind;
    c.parent = parent;
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.text = text::gbk(textUtf8);
    c.picture = picture;
    rows.push_back(c);
    return rows.back();
  }
};

std::vector<ControlLayout> build() {
  Builder b;
  // An empty parent name marks a control placed directly on the window.
  const std::string win;
  // Window-level controls.
  b.add("透明标签_程序名称", K::TransparentLabel, win, 7, 3, 113, 20, "岚枢网游加速器");
  b.add("超级按钮_最小化", K::ImageButton, win, 645, 0, 25, 25, "", "btn_min");
  b.add("超级按钮_关闭", K::ImageButton, win, 670, 0, 25, 25, "", "btn_close");
  // The game button starts disabled, while the network button beside it stays enabled.
  b.add("超级按钮_游戏", K::ImageButton, win, 0, 64, 110, 36, "", "btn_nav_game").enabled = false;
  // Placed beside 超级按钮_游戏 on the header so that the network page can be reached.
  b.add("超级按钮_网络", K::ImageButton, win, 110, 64, 110, 36, "", "btn_nav_network");
  b.add(kTabControl, K::TabControl, win, 0, 100, 490, 343);
  b.add("图片框_公告栏", K::PictureBox, win, 488, 210, 212, 230, "", "header_notices");
  // Six notice buttons sit on the notice board, 30 apart from top 40: the sixth at 40 + 30*5 =
  // 190, ending at 216 inside the board's height of 230. Each starts hidden and carries its number
  // 1 to 6 as text in its tag.
  for (int k = 1; k <= 6; ++k) {
    static const char* names[] = {"超级按钮_公告1", "超级按钮_公告2", "超级按钮_公告3",
                                  "超级按钮_公告4", "超级按钮_公告5", "超级按钮_公告6"};
    // k counts from 1, so the name index is k - 1.
    auto& c = b.add(names[k - 1], K::ImageButton, "图片框_公告栏", 10, 40 + 30 * (k - 1), 190, 26, "", "notice_item");
    c.visible = false;
    c.tag = std::to_string(k);
  }
  b.add("气球提示框1", K::BalloonTip, "图片框_公告栏", 90, 50, 26, 26).visible = false;
  b.add("超级按钮_客服", K::ImageButton, win, 1, 450, 110, 35, "", "btn_service");
  // Shown in the footer so that the version check on demand can be reached.
  b.add("超级按钮_客服1", K::ImageButton, win, 120, 450, 111, 35, "", "btn_update");
  // In the footer so that the mode panel can be reached; the panel opens above it (left 240).
  b.add("超级按钮_客服2", K::ImageButton, win, 240, 450, 109, 35, "", "btn_modes");
  b.add("标签_版本信息", K::Label, win, 577, 454, 110, 24, "已是最新版");
  b.add("外形框_模式选择", K::Panel, win, 828, 243, 130, 150, "", "mode_panel").visible = false;
  const char* modes[] = {"超级按钮_模式1", "超级按钮_模式2", "超级按钮_模式3", "超级按钮_模式4"};
  const char* modeCaptions[] = {"加速模式一", "加速模式二", "加速模式三", "加速模式四"};
  const int modeTops[] = {14, 47, 79, 111};
  // Four mode check buttons at the tops listed above; only the second, i == 1 ("加速模式二"), starts
  // checked.
  for (int i = 0; i < 4; ++i) {
    b.add(modes[i], K::CheckButton, "外形框_模式选择", 11, modeTops[i], 110, 26, modeCaptions[i], "check").checked =
        i == 1;
  }
  // Placed at top -250, above the window's top edge, and hidden.
  b.add("画板_临时", K::Canvas, win, 120, -250, 488, 292).visible = false;

  // The five pages.
  for (int i = 0; i < kPageCount; ++i) {
    // Each page is a child of the tab control with the same 490 by 343 size, added in the Page
    // enum's order 0 to kPageCount - 1 with PageObjectName as its name and its UTF-8 page name as
    // its caption.
    b.add(PageObjectName(static_cast<Page>(i)).c_str(), K::Page, kTabControl, 0, 0, 490, 343, PageNameUtf8(static_cast<Page>(i)));
  }
  // The page object names serve as parent names for the controls of each page below.
  const std::string games = PageObjectName(Page::Games);
  const std::string network = PageObjectName(Page::Network);
  const std::string single = PageObjectName(Page::SingleGame);
  const std::string running = PageObjectName(Page::Accelerating);
  const std::string success = PageObjectName(Page::Success);

  // Page 游戏加速.
  b.add("图片框_我的游戏", K::PictureBox, games, 0, 1, 489, 45, "", "header_my_games");
  b.add("超级按钮_添加游戏", K::ImageButton, "图片框_我的游戏", 385, 11, 97, 33, "", "btn_add_game");
  b.add("画板_游戏列表", K::Canvas, games, 2, 48, 488, 292);
  b.add("图片框_没有游戏", K::PictureBox, "画板_游戏列表", 28, 14, 430, 270, "", "no_games");

  // Page 网络加速.
  b.add("外形框1", K::Panel, network, -15, 55, 700, 5);
  b.add("外形框2", K::Panel, network, -20, 271, 700, 5);
  // The add and delete program buttons start hidden, as does the "指定程序" check button below.
  b.add("超级按钮_添加程序", K::ImageButton, network, 15, 14, 88, 31, "", "btn_add_program").visible = false;
  b.add("超级按钮_删除程序", K::ImageButton, network, 115, 14, 88, 31, "", "btn_del_program").visible = false;
  b.add("超级按钮_网络节点选择", K::ImageButton, network, 383, 14, 93, 31, "", "btn_choose_node");
  b.add("超级列表框_程序列表", K::ReportList, network, 13, 60, 464, 209);
  // Covers nearly the same area as the program list above it (left 1 and top 60, 488 by 211) and
  // is added after the list.
  b.add("外形框_网络VPN加速", K::Panel, network, 1, 60, 488, 211);
  // Of the network mode check buttons, "全局加速" starts checked and "国外加速" does not.
  b.add("超级按钮_网络全局模式", K::CheckButton, network, 19, 285, 90, 26, "全局加速", "check").checked = true;
  b.add("超级按钮_网络国外模式", K::CheckButton, network, 109, 285, 90, 26, "国外加速", "check");
  b.add("超级按钮_网络制定程序", K::CheckButton, network, 199, 285, 90, 26, "指定程序", "check").visible = false;
  b.add("标签_网络节点", K::Label, network, 22, 315, 317, 24, "当前节点：未选择");
  b.add("超级按钮_启动代理", K::ImageButton, network, 353, 295, 105, 31, "", "btn_start_proxy");
  // A timer with no size, firing every 1000 ms.
  b.add("时钟_更新代理信息", K::Timer, network, 0, 0, 0, 0).interval = 1000;
  const std::string vpn = "外形框_网络VPN加速";
  b.add("超级按钮_自动IP设置", K::ImageButton, vpn, 1, 0, 16, 16, "", "btn_gear");
  b.add("图片框_高速3", K::PictureBox, vpn, 103, 34, 32, 15, "", "tag_fast");
  b.add("标签_网络节点名称", K::Label, vpn, 139, 30, 126, 24, "未选择");
  b.add("图片框_高速4", K::PictureBox, vpn, 292, 34, 32, 15, "", "tag_fast");
  b.add("标签_网络模式名称", K::Label, vpn, 328, 30, 74, 24, "模式一");
  b.add("标签_加速模式", K::Label, vpn, 123, 85, 210, 24, "全局加速");
  b.add("图片框_成功延迟1", K::PictureBox, vpn, 190, 146, 15, 15, "", "signal");
  b.add("标签_网络VPN延迟", K::Label, vpn, 208, 140, 31, 24, "...");
  b.add("标签_成功延迟6", K::Label, vpn, 239, 141, 20, 24, "ms");
  // The automatic IP panel starts hidden. It holds the interval label, the frame 图片框2 with the
  // edit box, and the confirm button.
  b.add("外形框_自动IP设置", K::Panel, vpn, 2, 22, 415, 45).visible = false;
  b.add("标签6", K::Label, "外形框_自动IP设置", 14, 12, 316, 24,
        "自动换IP间隔时间（填0为关闭）：                            分");
  b.add("图片框2", K::PictureBox, "外形框_自动IP设置", 206, 11, 94, 24);
  // Starts as "0", the same text the network session keeps for the interval until the box is left.
  b.add("编辑框_自动IP间隔", K::EditBox, "图片框2", 4, 1, 86, 22, "0");
  b.add("超级按钮_自动IP确定", K::ImageButton, "外形框_自动IP设置", 337, 8, 65, 29, "", "btn_confirm");

  // Page 单个游戏.
  b.add("外形框_单游戏框", K::Panel, single, 11, 11, 467, 86);
  b.add("超级按钮_退回", K::ImageButton, "外形框_单游戏框", 10, 26, 26, 34, "", "btn_back");
  b.add("图片框_游戏ICON", K::PictureBox, "外形框_单游戏框", 49, 20, 48, 48);
  b.add("标签_单游戏名称", K::Label, "外形框_单游戏框", 121, 23, 168, 24, "穿越火线");
  b.add("标签_全区加速", K::Label, "外形框_单游戏框", 121, 48, 168, 24, "全区加速");
  b.add("超级按钮_节点选择", K::ImageButton, "外形框_单游戏框", 343, 28, 93, 31, "", "btn_choose_node");
  b.add("超级按钮_开始加速", K::ImageButton, single, 131, 174, 210, 62, "", "btn_start_accel");
  b.add("标签_节点信息", K::Label, single, 133, 236, 347, 20, "当前节点：未选择");

  // Page 加速中.
  b.add("超级按钮_返回游戏界面", K::ImageButton, running, 36, 36, 84, 26, "返回游戏界面", "btn_caption_link");
  b.add("图片框_加速中", K::PictureBox, running, 37, 100, 150, 150, "", "accelerating");
  b.add("图片框_加速中游戏图标", K::PictureBox, running, 87, 152, 48, 48);
  b.add("标签_状态1", K::Label, running, 210, 135, 250, 24, "正在 准备高速通道...");
  b.add("标签_状态2", K::Label, running, 210, 165, 250, 24, "建立高速连接...");
  b.add("标签_状态3", K::Label, running, 210, 195, 250, 24, "执行数据优化...");
  b.add("标签_错误信息", K::Label, running, 40, 259, 420, 70);

  // Page 加速成功.
  b.add("图片框_加速成功游戏图标", K::PictureBox, success, 14, 16, 48, 48);
  b.add("图片框_高速", K::PictureBox, success, 72, 33, 32, 15, "", "tag_fast");
  b.add("标签_节点名称", K::Label, success, 108, 29, 126, 24, "节点");
  b.add("图片框_高速1", K::PictureBox, success, 241, 33, 32, 15, "", "tag_recommend");
  b.add("标签_模式名称", K::Label, success, 277, 29, 67, 24, "模式");
  b.add("图片框_高速2", K::PictureBox, success, 350, 33, 13, 13, "", "clock");
  b.add("标签_链接时间", K::Label, success, 367, 28, 80, 24, "00:00");
  b.add("外形框3", K::Panel, success, 50, 73, 390, 10);
  b.add("外形框4", K::Panel, success, 50, 263, 390, 10);
  b.add("图片框_加速成功", K::PictureBox, success, 119, 106, 146, 30, "", "success");
  b.add("图片框_成功延迟", K::PictureBox, success, 291, 119, 15, 15, "", "signal");
  b.add("标签_成功延迟", K::Label, success, 309, 113, 31, 24, "...");
  b.add("标签_成功延迟1", K::Label, success, 340, 114, 20, 24, "ms");
  const char* titles[] = {"标签_降低延迟标题", "标签_降低延迟标题1", "标签_降低延迟标题2"};
  const char* titleTexts[] = {"降低延迟", "降低丢包", "减少闪断"};
  const char* tracks[] = {"外形框_延迟", "外形框_延迟1", "外形框_延迟2"};
  const char* bars[] = {"外形框_延迟10", "外形框_延迟11", "外形框_延迟12"};
  const char* values[] = {"标签_延迟数值", "标签_延迟数值2", "标签_延迟数值3"};
  const char* percents[] = {"标签_成功延迟2", "标签_成功延迟3", "标签_成功延迟4"};
  const int rowTops[] = {155, 181, 207};
  const int trackTops[] = {159, 185, 211};
  const int valueTops[] = {155, 181, 206};
  const int percentTops[] = {156, 182, 208};
  // Three rows 26 apart. Each bar is a child of its track at 0,0 and starts at the track's full
  // width of 160, with the value label reading "90".
  for (int i = 0; i < 3; ++i) {
    b.add(titles[i], K::Label, success, 105, rowTops[i], 60, 24, titleTexts[i]);
    b.add(tracks[i], K::Panel, success, 165, trackTops[i], 160, 15);
    b.add(bars[i], K::Panel, tracks[i], 0, 0, 160, 15);
    b.add(values[i], K::Label, success, 334, valueTops[i], 20, 24, "90");
    b.add(percents[i], K::Label, success, 351, percentTops[i], 20, 24, "%");
  }
  // Beside the bars: the link as measured, the last minute's latencies and their figures.
  b.add("linkQualityGraph", K::Graph, success, 378, 150, 104, 60);
  b.add("linkQualityFigures", K::Label, success, 378, 211, 104, 20);
  b.add("超级按钮_断开连接", K::ImageButton, success, 110, 276, 105, 40, "", "btn_stop_accel");
  b.add("超级按钮_启动游戏", K::ImageButton, success, 230, 276, 145, 43, "", "btn_launch_game");
  b.add("超级按钮_设置游戏路径", K::ImageButton, success, 261, 321, 84, 20, "设置游戏路径", "btn_caption_link");
  // The tag holds the dialog's file filter, in GBK like the texts.
  b.add("通用对话框1", K::FileDialog, success, 0, 0, 0, 0, "选择路径").tag = text::gbk("执行文件（*.exe）|*.exe");
  return b.rows;
}

}  // namespace

// The function-local static is built once, on the first call, and the same vector is returned on
// every later call.
const std::vector<ControlLayout>& MainWindowLayout() {
  static const std::vector<ControlLayout> rows = build();
  return rows;
}

// A linear search through the layout that returns the first row with that name, or nullptr when no
// row has it.
const ControlLayout* FindControl(const std::string& name) {
  for (const auto& c : MainWindowLayout()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace lanshu::shell
