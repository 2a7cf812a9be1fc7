#pragma once
// The skin's pictures, carried inside the program as Qt resources (":/skin/<name>.png") and decoded
// with libpng. Faces of image buttons are strips of three (normal, mouse over, disabled);
// animations are strips of frames.
//
// Thread: the UI thread.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <vector>

namespace lanshu::ui {

// Makes the carried pictures reachable; call once before the first window.
void initSkinResources();

// The picture `name` ("background", "btn_close", ...); null when there is none.
QImage skinImage(const QString& name);
// The picture cut into `count` equal parts side by side.
std::vector<QPixmap> skinStrip(const QString& name, int count);
// How many frames the picture holds: 16 for "busy", 76 for "accelerating", else 1.
int skinFrameCount(const QString& name);

// The skin's own colours, for what is drawn rather than carried as a picture.
namespace skin_colour {
inline const QColor kAccent{0x1a, 0x7c, 0xe8};       // links, figures, the bars' end
inline const QColor kAccentLight{0x4f, 0xa8, 0xff};  // the bars' start
inline const QColor kTrack{0xe6, 0xee, 0xf7};        // the bars' track, a graph's ground
inline const QColor kLine{0xe3, 0xe9, 0xf0};         // separators, a graph's grid
inline const QColor kMuted{0x8a, 0x96, 0xa6};        // secondary text
inline const QColor kAlarm{0xe0, 0x43, 0x35};        // error text, lost probes
}  // namespace skin_colour

// The program icon in all its sizes.
QIcon programIcon();

// The window font: "微软雅黑" (Microsoft YaHei) where installed, else the installed CJK font.
QString uiFontFamily();
QFont uiFont(int pixelSize, bool bold = false);

}  // namespace lanshu::ui
