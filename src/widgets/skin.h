#pragma once
// The skin's pictures, carried inside the program as Qt resources (":/skin/<name>.png") and decoded
// with libpng. Faces of image buttons are strips of three (normal, mouse over, disabled);
// animations are strips of frames.
//
// Thread: the UI thread.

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

// The program icon in all its sizes.
QIcon programIcon();

// The window font: "微软雅黑" (Microsoft YaHei) where installed, else the installed CJK font.
QString uiFontFamily();
QFont uiFont(int pixelSize, bool bold = false);

}  // namespace lanshu::ui
