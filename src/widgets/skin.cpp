/*
 * Loads the skin pictures from the compiled-in Qt resources, cuts strips into frames, builds the
 * program icon and picks the window font. skinImage is the single entry point for pictures: it
 * registers the resources on first use and decodes each name once, so skinStrip and programIcon
 * share its cache. The caches are plain function statics.
 */
#include "widgets/skin.h"

#include <QFontDatabase>
#include <QHash>

#include "widgets/png_image.h"

// Resources compiled into a static library are only linked in when something refers to them.
static void initSkinQrc() { Q_INIT_RESOURCE(skin); }

namespace lanshu::ui {

void initSkinResources() {
  static bool done = false;
  if (!done) {
    initSkinQrc();
    done = true;
  }
}

QImage skinImage(const QString& name) {
  static QHash<QString, QImage> cache;
  const auto it = cache.constFind(name);
  // A null result is cached as well, so a missing name is not decoded again.
  if (it != cache.constEnd()) return *it;
  initSkinResources();
  QImage img = DecodePngResource(":/skin/" + name + ".png");
  cache.insert(name, img);
  return img;
}

std::vector<QPixmap> skinStrip(const QString& name, int count) {
  std::vector<QPixmap> parts;
  const QImage img = skinImage(name);
  if (img.isNull() || count < 1) return parts;
  // Integer division: a width of 100 cut into 3 gives parts 33 pixels wide, and the last column is
  // dropped.
  const int w = img.width() / count;
  for (int i = 0; i < count; ++i) parts.push_back(QPixmap::fromImage(img.copy(i * w, 0, w, img.height())));
  return parts;
}

int skinFrameCount(const QString& name) {
  if (name == "busy") return 16;
  if (name == "accelerating") return 76;
  return 1;
}

QIcon programIcon() {
  QIcon icon;
  for (int s : {16, 32, 48, 64, 128}) icon.addPixmap(QPixmap::fromImage(skinImage(QString("icon_%1").arg(s))));
  return icon;
}

QString uiFontFamily() {
  // Computed once on the first call. The two names for the Windows font are tried first, then
  // common Linux CJK fonts, and otherwise the generic "Sans".
  static const QString family = [] {
    const QStringList families = QFontDatabase::families();
    for (const QString& f : {QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei")}) {
      if (families.contains(f)) return f;
    }
    for (const QString& f : {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")}) {
      if (families.contains(f)) return f;
    }
    return QStringLiteral("Sans");
  }();
  return family;
}

QFont uiFont(int pixelSize, bool bold) {
  QFont f(uiFontFamily());
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  return f;
}

}  // namespace lanshu::ui
