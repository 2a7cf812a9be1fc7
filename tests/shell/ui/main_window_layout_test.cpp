// Walks the real widget tree of the main window against the layout of the window and its pages.
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include "shell/ui/main_window.h"
#include "widgets/skin.h"
#include "widgets/skin_widgets.h"

namespace lanshu::ui {
namespace {

// Each kind names a check in isKind, mostly a qobject_cast to one widget class. Image and Check
// are both ImageButton, told apart by isCheckStyle.
enum class Kind { Image, Check, Label, Picture, Panel, Edit, List, Canvas, Timer };

// One expected control. The test looks it up by object name and compares every field against the
// live widget.
struct Row {
  const char* name;
  Kind kind;
  const char* parent;  // object name of the parent widget
  // Geometry is relative to the parent widget, exactly as QWidget::geometry reports it. So a
  // negative value such as y = -250 for 画板_临时 places the control above the parent's top edge.
  int x, y, w, h;
  // Compared with !isHidden(), the widget's own hidden flag, not with what is actually on screen.
  bool visible;
  const char* text;  // label text or caption; nullptr: not checked
  // The defaults let most rows omit these. For example, 超级按钮_游戏 ends in false and so must be
  // disabled, and 超级按钮_模式2 ends in true, true and must be enabled and checked.
  bool enabled = true;
  bool checked = false;
};

// Parent object names shared by many rows. Each page name is "选择夹_" followed by its tab text, as
// WindowPagesAndTimers checks.
const char* kWin = "主窗口";
const char* kGames = "选择夹_游戏加速";
const char* kNet = "选择夹_网络加速";
const char* kOne = "选择夹_单个游戏";
const char* kRun = "选择夹_加速中";
const char* kOk = "选择夹_加速成功";
// A panel on the network page that is itself the parent of the VPN status controls below.
const char* kVpn = "外形框_网络VPN加速";

// Order does not matter: findChild searches the whole tree recursively by name, so nested parents
// such as 图片框2 inside 外形框_自动IP设置 are found wherever they sit.
const Row kRows[] = {
    // Window-level controls.
    {"透明标签_程序名称", Kind::Label, kWin, 7, 3, 113, 20, true, "岚枢网游加速器"},
    {"超级按钮_最小化", Kind::Image, kWin, 645, 0, 25, 25, true, ""},
    {"超级按钮_关闭", Kind::Image, kWin, 670, 0, 25, 25, true, ""},
    {"超级按钮_游戏", Kind::Image, kWin, 0, 64, 110, 36, true, "", false},
    {"超级按钮_网络", Kind::Image, kWin, 110, 64, 110, 36, true, ""},  // placed inside the window
    {"图片框_公告栏", Kind::Picture, kWin, 488, 210, 212, 230, true, nullptr},
    {"超级按钮_公告1", Kind::Image, "图片框_公告栏", 10, 40, 190, 26, false, ""},
    {"超级按钮_公告2", Kind::Image, "图片框_公告栏", 10, 70, 190, 26, false, ""},
    {"超级按钮_公告3", Kind::Image, "图片框_公告栏", 10, 100, 190, 26, false, ""},
    {"超级按钮_公告4", Kind::Image, "图片框_公告栏", 10, 130, 190, 26, false, ""},
    {"超级按钮_公告5", Kind::Image, "图片框_公告栏", 10, 160, 190, 26, false, ""},
    {"超级按钮_公告6", Kind::Image, "图片框_公告栏", 10, 190, 190, 26, false, ""},
    {"气球提示框1", Kind::Label, "图片框_公告栏", 90, 50, 26, 26, false, nullptr},
    {"超级按钮_客服", Kind::Image, kWin, 1, 450, 110, 35, true, ""},
    {"超级按钮_客服1", Kind::Image, kWin, 120, 450, 111, 35, true, ""},  // shown: update check on demand
    {"超级按钮_客服2", Kind::Image, kWin, 240, 450, 109, 35, true, ""},  // placed inside the window
    {"标签_版本信息", Kind::Label, kWin, 577, 454, 110, 24, true, "已是最新版"},
    {"外形框_模式选择", Kind::Panel, kWin, 828, 243, 130, 150, false, nullptr},
    {"超级按钮_模式1", Kind::Check, "外形框_模式选择", 11, 14, 110, 26, true, "加速模式一"},
    {"超级按钮_模式2", Kind::Check, "外形框_模式选择", 11, 47, 110, 26, true, "加速模式二", true, true},
    {"超级按钮_模式3", Kind::Check, "外形框_模式选择", 11, 79, 110, 26, true, "加速模式三"},
    {"超级按钮_模式4", Kind::Check, "外形框_模式选择", 11, 111, 110, 26, true, "加速模式四"},
    {"画板_临时", Kind::Canvas, kWin, 120, -250, 488, 292, false, nullptr},
    // 游戏加速.
    {"图片框_我的游戏", Kind::Picture, kGames, 0, 1, 489, 45, true, nullptr},
    {"超级按钮_添加游戏", Kind::Image, "图片框_我的游戏", 385, 11, 97, 33, true, ""},
    {"画板_游戏列表", Kind::Canvas, kGames, 2, 48, 488, 292, true, nullptr},
    {"图片框_没有游戏", Kind::Picture, "画板_游戏列表", 28, 14, 430, 270, true, nullptr},
    // 网络加速.
    {"外形框1", Kind::Panel, kNet, -15, 55, 700, 5, true, nullptr},
    {"外形框2", Kind::Panel, kNet, -20, 271, 700, 5, true, nullptr},
    {"超级按钮_添加程序", Kind::Image, kNet, 15, 14, 88, 31, false, ""},
    {"超级按钮_删除程序", Kind::Image, kNet, 115, 14, 88, 31, false, ""},
    {"超级按钮_网络节点选择", Kind::Image, kNet, 383, 14, 93, 31, true, ""},
    {"超级列表框_程序列表", Kind::List, kNet, 13, 60, 464, 209, true, nullptr},
    {kVpn, Kind::Panel, kNet, 1, 60, 488, 211, true, nullptr},
    {"超级按钮_网络全局模式", Kind::Check, kNet, 19, 285, 90, 26, true, "全局加速", true, true},
    {"超级按钮_网络国外模式", Kind::Check, kNet, 109, 285, 90, 26, true, "国外加速"},
    {"超级按钮_网络制定程序", Kind::Check, kNet, 199, 285, 90, 26, false, "指定程序"},
    {"标签_网络节点", Kind::Label, kNet, 22, 315, 317, 24, true, "当前节点：未选择"},
    {"超级按钮_启动代理", Kind::Image, kNet, 353, 295, 105, 31, true, ""},
    {"超级按钮_自动IP设置", Kind::Image, kVpn, 1, 0, 16, 16, true, ""},
    {"图片框_高速3", Kind::Picture, kVpn, 103, 34, 32, 15, true, nullptr},
    {"标签_网络节点名称", Kind::Label, kVpn, 139, 30, 126, 24, true, "未选择"},
    {"图片框_高速4", Kind::Picture, kVpn, 292, 34, 32, 15, true, nullptr},
    {"标签_网络模式名称", Kind::Label, kVpn, 328, 30, 74, 24, true, "模式一"},
    {"标签_加速模式", Kind::Label, kVpn, 123, 85, 210, 24, true, "全局加速"},
    {"图片框_成功延迟1", Kind::Picture, kVpn, 190, 146, 15, 15, true, nullptr},
    {"标签_网络VPN延迟", Kind::Label, kVpn, 208, 140, 31, 24, true, "..."},
    {"标签_成功延迟6", Kind::Label, kVpn, 239, 141, 20, 24, true, "ms"},
    {"外形框_自动IP设置", Kind::Panel, kVpn, 2, 22, 415, 45, false, nullptr},
    {"标签6", Kind::Label, "外形框_自动IP设置", 14, 12, 316, 24, true,
     "自动换IP间隔时间（填0为关闭）：                            分"},
    {"图片框2", Kind::Picture, "外形框_自动IP设置", 206, 11, 94, 24, true, nullptr},
    {"编辑框_自动IP间隔", Kind::Edit, "图片框2", 4, 1, 86, 22, true, "0"},
    {"超级按钮_自动IP确定", Kind::Image, "外形框_自动IP设置", 337, 8, 65, 29, true, ""},
    // 单个游戏.
    {"外形框_单游戏框", Kind::Panel, kOne, 11, 11, 467, 86, true, nullptr},
    {"超级按钮_退回", Kind::Image, "外形框_单游戏框", 10, 26, 26, 34, true, ""},
    {"图片框_游戏ICON", Kind::Picture, "外形框_单游戏框", 49, 20, 48, 48, true, nullptr},
    {"标签_单游戏名称", Kind::Label, "外形框_单游戏框", 121, 23, 168, 24, true, "穿越火线"},
    {"标签_全区加速", Kind::Label, "外形框_单游戏框", 121, 48, 168, 24, true, "全区加速"},
    {"超级按钮_节点选择", Kind::Image, "外形框_单游戏框", 343, 28, 93, 31, true, ""},
    {"超级按钮_开始加速", Kind::Image, kOne, 131, 174, 210, 62, true, ""},
    {"标签_节点信息", Kind::Label, kOne, 133, 236, 347, 20, true, "当前节点：未选择"},
    // 加速中.
    {"超级按钮_返回游戏界面", Kind::Image, kRun, 36, 36, 84, 26, true, "返回游戏界面"},
    {"图片框_加速中", Kind::Picture, kRun, 37, 100, 150, 150, true, nullptr},
    {"图片框_加速中游戏图标", Kind::Picture, kRun, 87, 152, 48, 48, true, nullptr},
    {"标签_状态1", Kind::Label, kRun, 210, 135, 250, 24, true, "正在 准备高速通道..."},
    {"标签_状态2", Kind::Label, kRun, 210, 165, 250, 24, true, "建立高速连接..."},
    {"标签_状态3", Kind::Label, kRun, 210, 195, 250, 24, true, "执行数据优化..."},
    {"标签_错误信息", Kind::Label, kRun, 40, 259, 420, 70, true, ""},
    // 加速成功.
    {"图片框_加速成功游戏图标", Kind::Picture, kOk, 14, 16, 48, 48, true, nullptr},
    {"图片框_高速", Kind::Picture, kOk, 72, 33, 32, 15, true, nullptr},
    {"标签_节点名称", Kind::Label, kOk, 108, 29, 126, 24, true, "节点"},
    {"图片框_高速1", Kind::Picture, kOk, 241, 33, 32, 15, true, nullptr},
    {"标签_模式名称", Kind::Label, kOk, 277, 29, 67, 24, true, "模式"},
    {"图片框_高速2", Kind::Picture, kOk, 350, 33, 13, 13, true, nullptr},
    {"标签_链接时间", Kind::Label, kOk, 367, 28, 80, 24, true, "00:00"},
    {"外形框3", Kind::Panel, kOk, 50, 73, 390, 10, true, nullptr},
    {"外形框4", Kind::Panel, kOk, 50, 263, 390, 10, true, nullptr},
    {"图片框_加速成功", Kind::Picture, kOk, 119, 106, 146, 30, true, nullptr},
    {"图片框_成功延迟", Kind::Picture, kOk, 291, 119, 15, 15, true, nullptr},
    {"标签_成功延迟", Kind::Label, kOk, 309, 113, 31, 24, true, "..."},
    {"标签_成功延迟1", Kind::Label, kOk, 340, 114, 20, 24, true, "ms"},
    {"标签_降低延迟标题", Kind::Label, kOk, 105, 155, 60, 24, true, "降低延迟"},
    {"标签_降低延迟标题1", Kind::Label, kOk, 105, 181, 60, 24, true, "降低丢包"},
    {"标签_降低延迟标题2", Kind::Label, kOk, 105, 207, 60, 24, true, "减少闪断"},
    {"外形框_延迟", Kind::Panel, kOk, 165, 159, 160, 15, true, nullptr},
    {"外形框_延迟1", Kind::Panel, kOk, 165, 185, 160, 15, true, nullptr},
    {"外形框_延迟2", Kind::Panel, kOk, 165, 211, 160, 15, true, nullptr},
    {"外形框_延迟10", Kind::Panel, "外形框_延迟", 0, 0, 160, 15, true, nullptr},
    {"外形框_延迟11", Kind::Panel, "外形框_延迟1", 0, 0, 160, 15, true, nullptr},
    {"外形框_延迟12", Kind::Panel, "外形框_延迟2", 0, 0, 160, 15, true, nullptr},
    {"标签_延迟数值", Kind::Label, kOk, 334, 155, 20, 24, true, "90"},
    {"标签_延迟数值2", Kind::Label, kOk, 334, 181, 20, 24, true, "90"},
    {"标签_延迟数值3", Kind::Label, kOk, 334, 206, 20, 24, true, "90"},
    {"标签_成功延迟2", Kind::Label, kOk, 351, 156, 20, 24, true, "%"},
    {"标签_成功延迟3", Kind::Label, kOk, 351, 182, 20, 24, true, "%"},
    {"标签_成功延迟4", Kind::Label, kOk, 351, 208, 20, 24, true, "%"},
    {"超级按钮_断开连接", Kind::Image, kOk, 110, 276, 105, 40, true, ""},
    {"超级按钮_启动游戏", Kind::Image, kOk, 230, 276, 145, 43, true, ""},
    {"超级按钮_设置游戏路径", Kind::Image, kOk, 261, 321, 84, 20, true, "设置游戏路径"},
};

// Used only to word a failure message. The return after the switch covers a value outside the
// enumerators.
const char* kindName(Kind k) {
  switch (k) {
    case Kind::Image: return "image button";
    case Kind::Check: return "check button";
    case Kind::Label: return "label";
    case Kind::Picture: return "picture box";
    case Kind::Panel: return "panel";
    case Kind::Edit: return "edit box";
    case Kind::List: return "report list";
    case Kind::Canvas: return "canvas";
    case Kind::Timer: return "timer";
  }
  return "";
}

// A null object fails every kind, because qobject_cast of null yields null and Canvas tests o
// first.
bool isKind(QObject* o, Kind k) {
  auto* image = qobject_cast<ImageButton*>(o);
  switch (k) {
    case Kind::Image: return image && !image->isCheckStyle();
    case Kind::Check: return image && image->isCheckStyle();
    case Kind::Label: return qobject_cast<QLabel*>(o) != nullptr;
    case Kind::Picture: return qobject_cast<PictureBox*>(o) != nullptr;
    case Kind::Panel: return qobject_cast<Panel*>(o) != nullptr;
    case Kind::Edit: return qobject_cast<QLineEdit*>(o) != nullptr;
    case Kind::List: return qobject_cast<QTreeView*>(o) != nullptr;
    // Canvas requires the exact QWidget meta-object, so any QWidget subclass, a Panel or
    // PictureBox for instance, does not count as a canvas.
    case Kind::Canvas: return o && o->metaObject() == &QWidget::staticMetaObject;
    case Kind::Timer: return qobject_cast<QTimer*>(o) != nullptr;
  }
  return false;
}

// Reads the caption from whichever of the three text-bearing classes the object is. Any other
// class yields an empty string, so a row with non-null text on such a widget compares against
// empty.
QString textOf(QObject* o) {
  if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
  if (auto* e = qobject_cast<QLineEdit*>(o)) return e->text();
  return {};
}

// One window is built and every row is checked against it. SCOPED_TRACE tags each failure with the
// row's name.
TEST(MainWindowLayout, EveryControlHasItsNameKindPlaceStateAndText) {
  MainWindow window;
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    auto* w = window.findChild<QWidget*>(QString::fromUtf8(r.name));
    // ASSERT returns from the whole test body, so one missing control stops the checks of every
    // later row.
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(isKind(w, r.kind)) << "expected a " << kindName(r.kind) << ", got " << w->metaObject()->className();
    ASSERT_NE(w->parentWidget(), nullptr);
    // Both sides are compared as UTF-8 text, matching how the names are read with fromUtf8.
    EXPECT_EQ(w->parentWidget()->objectName().toStdString(), r.parent);
    EXPECT_EQ(w->geometry(), QRect(r.x, r.y, r.w, r.h));
    // The window is never shown here, so isVisible would be false for every control. isHidden
    // gives the visibility each widget was set to.
    EXPECT_EQ(!w->isHidden(), r.visible);
    EXPECT_EQ(w->isEnabled(), r.enabled);
    // Checked state is compared only for button classes; other kinds ignore the field.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_EQ(b->isChecked(), r.checked);
    }
    // A nullptr text skips the check, while an empty string demands empty text.
    if (r.text != nullptr) {
      EXPECT_EQ(textOf(w).toStdString(), r.text);
    }
  }
}

// Checks the window frame, the hidden-tab page stack, the update timer, the path dialog and the
// notice tags.
TEST(MainWindowLayout, WindowPagesAndTimers) {
  MainWindow window;
  EXPECT_EQ(window.size(), QSize(698, 484));
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window.windowTitle().toStdString(), "岚枢网游加速器");
  // Equal minimum and maximum sizes pin the window at one size.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());  // not resizable

  auto* tabs = window.findChild<QTabWidget*>("选择夹");
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->geometry(), QRect(0, 100, 490, 343));
  // With the tab bar hidden, pages change only through code, never by a user clicking a tab.
  EXPECT_TRUE(tabs->tabBar()->isHidden());
  const char* pages[] = {"游戏加速", "网络加速", "单个游戏", "加速中", "加速成功"};
  ASSERT_EQ(tabs->count(), 5);
  // Pairs tab text with page object name, for example index 1: "网络加速" and "选择夹_网络加速".
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(tabs->tabText(i).toStdString(), pages[i]);
    EXPECT_EQ(tabs->widget(i)->objectName().toStdString(), std::string("选择夹_") + pages[i]);
  }
  EXPECT_EQ(tabs->currentIndex(), 0);
  // QTabWidget sizes its pages only when laid out, so the 490x343 page size can only be compared
  // after show.
  window.show();  // the pages get their size once laid out
  EXPECT_EQ(tabs->widget(0)->size(), QSize(490, 343));
  window.hide();

  // The timer must exist with a 1000 ms interval but must not be started by construction alone.
  for (const char* name : {"时钟_更新代理信息"}) {
    auto* timer = window.findChild<QTimer*>(QString::fromUtf8(name));
    ASSERT_NE(timer, nullptr) << name;
    EXPECT_EQ(timer->interval(), 1000) << name;
    EXPECT_FALSE(timer->isActive()) << name;
  }
  // The game session keeps its own clock: the success page has no timer widget.
  EXPECT_EQ(window.findChild<QTimer*>(QString::fromUtf8("时钟_游戏加速时长")), nullptr);
  // The dialog is looked up through control() and checked only through its dynamic properties.
  QObject* dialog = window.control("通用对话框1");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->property("title").toString().toStdString(), "选择路径");
  EXPECT_EQ(dialog->property("filter").toString().toStdString(), "执行文件（*.exe）|*.exe");
  // Each notice button carries its own position as its tag, for example 超级按钮_公告3 has tag "3".
  for (int k = 1; k <= 6; ++k) {
    auto* b = window.findChild<QWidget*>(QString("超级按钮_公告%1").arg(k));
    EXPECT_EQ(b->property("tag").toString(), QString::number(k));
  }
}

// Each skin image must exist at its exact pixel size.
TEST(MainWindowLayout, PicturesAreCarriedInTheirSizes) {
  struct Pic {
    const char* name;
    int w, h;
  };
  // Several widths are multiples of the control they dress. btn_min is 75 = 3 × 25 for a 25-wide
  // button, btn_start_accel is 630 = 3 × 210 for a 210-wide button, and accelerating is 150 × 76
  // wide for the 150-wide 图片框_加速中.
  const Pic pics[] = {{"background", 701, 485}, {"btn_min", 75, 25},          {"btn_nav_game", 330, 36},
                      {"header_notices", 212, 230}, {"header_my_games", 489, 45}, {"no_games", 430, 270},
                      {"btn_start_accel", 630, 62}, {"busy", 48 * 16, 48},       {"accelerating", 150 * 76, 150},
                      {"shadow_a", 100, 100},       {"shadow_b", 100, 100},      {"signal", 15, 15},
                      {"clock", 13, 13},            {"tag_fast", 32, 15},        {"success", 146, 30}};
  for (const Pic& p : pics) {
    const QImage img = skinImage(p.name);
    // A null image stops the test, since its size would say nothing.
    ASSERT_FALSE(img.isNull()) << p.name;
    EXPECT_EQ(img.size(), QSize(p.w, p.h)) << p.name;
  }
  EXPECT_FALSE(programIcon().isNull());
}

// Swaps the game-list canvas for a fresh widget and checks that it takes over the old one's name,
// geometry, parent and child widgets.
TEST(MainWindowLayout, ReplaceControlKeepsPlaceNameAndChildren) {
  MainWindow window;
  // Created without a parent; replaceControl must reparent it into 选择夹_游戏加速, as the parent check
  // below confirms.
  auto* canvas = new QWidget();
  ASSERT_TRUE(window.replaceControl("画板_游戏列表", canvas));
  EXPECT_EQ(window.control("画板_游戏列表"), canvas);
  EXPECT_EQ(canvas->objectName().toStdString(), "画板_游戏列表");
  EXPECT_EQ(canvas->geometry(), QRect(2, 48, 488, 292));
  EXPECT_EQ(canvas->parentWidget()->objectName().toStdString(), "选择夹_游戏加速");
  auto* empty = window.findChild<QWidget*>("图片框_没有游戏");
  ASSERT_NE(empty, nullptr);
  // The child of the old canvas must now hang under the replacement.
  EXPECT_EQ(empty->parentWidget(), canvas);
  // Exactly one widget may carry the name afterwards, so the old canvas no longer answers to it.
  EXPECT_EQ(window.findChildren<QWidget*>("画板_游戏列表").size(), 1);
  // An unknown name is refused. The widget is parented to the window, so the window owns it either
  // way.
  EXPECT_FALSE(window.replaceControl("没有这个", new QWidget(&window)));
}

}  // namespace
}  // namespace lanshu::ui
