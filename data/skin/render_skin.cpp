// Draws every picture of the client's skin into PNG files (our own artwork, made from vector
// shapes and the installed CJK font). Built and run by data/skin/render.sh; the PNGs it writes are
// committed under data/skin/png/ and carried inside the client.
//
// Faces of image buttons are strips of three pictures side by side: normal, mouse over, disabled.
// Animations are strips of frames side by side.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

QString g_out;
QString g_family;

const QColor kBlue(0x1a, 0x7c, 0xe8);
const QColor kBlueDark(0x11, 0x5c, 0xc4);
const QColor kBlueLight(0x4f, 0xa8, 0xff);
const QColor kInk(0x33, 0x3d, 0x4d);
const QColor kGreyFace(0xc9, 0xcf, 0xd8);
const QColor kGreyText(0xf4, 0xf6, 0xf9);
const QColor kOrange(0xff, 0x8a, 0x1f);
const QColor kGreen(0x22, 0xb5, 0x73);

// Returns a font in the family chosen in main at an exact pixel size, so the text size in the PNG
// does not depend on screen DPI. Hinting is turned off and antialiasing preferred so glyph edges
// come out smooth rather than snapped to the pixel grid.
QFont font(int px, bool bold = false) {
  QFont f(g_family);
  f.setPixelSize(px);
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

// Every picture starts fully transparent in premultiplied ARGB, the format QPainter draws into
// directly, so any area left unpainted stays transparent in the PNG.
QImage canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

// Converts to straight ARGB before writing, since PNG stores unpremultiplied alpha. A failed write
// ends the whole run with status 1, so a missing picture cannot go unnoticed by the build script.
void save(const QImage& img, const QString& name) {
  const QString path = g_out + "/" + name + ".png";
  if (!img.convertToFormat(QImage::Format_ARGB32).save(path, "PNG", 9)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::exit(1);
  }
}

// Render hints belong to each QPainter, so every routine calls this right after opening its
// painter; without it shape edges and text would be jagged.
void begin(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// Three faces side by side from one drawing routine: state 0 normal, 1 mouse over, 2 disabled.
void strip(const QString& name, int w, int h, const std::function<void(QPainter&, int state)>& draw) {
  // The canvas is three faces wide: a 25x25 button gives a 75x25 image.
  QImage img = canvas(w * 3, h);
  QPainter p(&img);
  begin(p);
  for (int state = 0; state < 3; ++state) {
    // save/restore keeps each state's pen, brush and transform from leaking into the next face.
    p.save();
    // The shifted origin lets every draw routine use 0..w coordinates for each face. The clip
    // stops strokes or shadows that overrun w from bleeding into the neighbouring face.
    p.translate(w * state, 0);
    p.setClipRect(0, 0, w, h);
    draw(p, state);
    p.restore();
  }
  // The painter must be ended before save() converts the image, because the QImage is still being
  // painted while the QPainter is active.
  p.end();
  save(img, name);
}

void centredText(QPainter& p, const QRectF& r, const QString& text, const QColor& c, const QFont& f) {
  p.setFont(f);
  p.setPen(c);
  p.drawText(r, Qt::AlignCenter, text);
}

// The gradient runs from y=0 to y=h in the painter's current coordinates. Inside strip() it
// therefore runs down one face whatever that face's horizontal offset is.
QLinearGradient vertical(qreal h, const QColor& top, const QColor& bottom) {
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  return g;
}

// A filled, rounded button with white words: the main actions.
void filledButton(const QString& name, int w, int h, const QString& text, int px, QColor top, QColor bottom,
                  qreal radius = 4) {
  // The lambda captures by reference, which works because strip() calls it synchronously before
  // filledButton returns.
  strip(name, w, h, [&](QPainter& p, int state) {
    // The mouse-over face is 12 percent lighter. The disabled face replaces the given colours with
    // the grey pair, whatever top and bottom were.
    QColor t = top, b = bottom;
    if (state == 1) {
      t = top.lighter(112);
      b = bottom.lighter(112);
    } else if (state == 2) {
      t = kGreyFace.lighter(106);
      b = kGreyFace;
    }
    // The body leaves the bottom pixel row for the drop shadow. For h=33 the body is 31 high from
    // y 0.5, and the shadow copy one pixel lower reaches y 32.5.
    QRectF r(0.5, 0.5, w - 1, h - 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 28));
    p.drawRoundedRect(r.translated(0, 1), radius, radius);
    p.setBrush(vertical(h, t, b));
    p.drawRoundedRect(r, radius, radius);
    // A translucent white gloss covers the top half of the body. For h=33 its height is 31/2 - 1 =
    // 14.5.
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, (h - 2) / 2.0 - 1), radius - 1, radius - 1);
    // The text box is h-1 high, so the words centre on the body rather than on the body plus the
    // shadow row.
    centredText(p, QRectF(0, 0, w, h - 1), text, state == 2 ? kGreyText : Qt::white, font(px, true));
  });
}

// A white button with a blue outline and blue words: the secondary actions.
void outlineButton(const QString& name, int w, int h, const QString& text, int px, const QString& glyph = {}) {
  strip(name, w, h, [&](QPainter& p, int state) {
    QColor edge = state == 2 ? kGreyFace : (state == 1 ? kBlueLight : kBlue);
    QColor fill = state == 1 ? QColor(0xea, 0xf4, 0xff) : Qt::white;
    QColor ink = state == 2 ? QColor(0xa8, 0xb0, 0xbb) : kBlue;
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
    // The optional glyph is placed before the caption, followed by a space. All calls shown pass
    // none, so the label is just the text.
    QString label = glyph.isEmpty() ? text : glyph + " " + text;
    centredText(p, QRectF(0, 0, w, h), label, ink, font(px, true));
  });
}

void background() {
  // Layout: the header band covers y 0..100, the working area y 100..448 (split at x=490), and the
  // footer y 448..485.
  const int w = 701, h = 485;
  QImage img = canvas(w, h);
  QPainter p(&img);
  begin(p);
  // Header band: deep blue to bright blue, with soft light arcs.
  QLinearGradient band(0, 0, w, 100);
  band.setColorAt(0, QColor(0x0e, 0x4f, 0xb8));
  band.setColorAt(0.55, QColor(0x18, 0x7a, 0xe6));
  band.setColorAt(1, QColor(0x2c, 0x9c, 0xf5));
  p.fillRect(0, 0, w, 100, band);
  p.setPen(Qt::NoPen);
  // Each of the four ellipses is smaller, higher, further right and more opaque than the last. i=0
  // is centred at (560,150) with radii 200x120 and alpha 14; i=3 is at (650,120) with radii 95x60
  // and alpha 26. The overlaps brighten toward the inner arcs.
  for (int i = 0; i < 4; ++i) {
    p.setBrush(QColor(255, 255, 255, 14 + 4 * i));
    p.drawEllipse(QPointF(560 + 30 * i, 150 - 10 * i), 200 - 35 * i, 120 - 20 * i);
  }
  // Speed lines and the product's motto on the right of the header.
  p.setPen(QPen(QColor(255, 255, 255, 70), 2, Qt::SolidLine, Qt::RoundCap));
  // Line i starts at x 392+14i and ends at x 440+22i on row 42+9i, so i=0 is 48 px long and i=3 is
  // 92 px.
  for (int i = 0; i < 4; ++i) p.drawLine(QPointF(392 + 14 * i, 42 + 9 * i), QPointF(440 + 22 * i, 42 + 9 * i));
  p.setFont(font(22, true));
  p.setPen(QColor(255, 255, 255, 235));
  p.drawText(QRectF(478, 32, 215, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("畅快游戏 稳定低延迟"));
  p.setFont(font(12));
  p.setPen(QColor(255, 255, 255, 170));
  p.drawText(QRectF(480, 62, 215, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("专业网游加速 · 智能选择节点"));
  // Working area, right column and footer.
  p.fillRect(0, 100, 490, 348, Qt::white);
  p.fillRect(490, 100, 211, 348, QColor(0xea, 0xf4, 0xfd));
  // The 1 px divider at x=489 is drawn after the white fill so that it stays visible on top of it.
  p.fillRect(489, 100, 1, 348, QColor(0xd3, 0xe3, 0xf3));
  p.fillRect(0, 448, w, 37, QColor(0xf3, 0xf7, 0xfb));
  // The footer's top rule at y 447 overlays the last row of the working area.
  p.fillRect(0, 447, w, 1, QColor(0xd8, 0xe2, 0xee));
  // A small status card above the announcement board.
  p.setPen(QPen(QColor(0xcd, 0xe1, 0xf6), 1));
  p.setBrush(Qt::white);
  // The .5 offsets put 1 px strokes on pixel centres so the outline stays crisp instead of
  // blurring over two pixels.
  p.drawRoundedRect(QRectF(500.5, 112.5, 190, 86), 6, 6);
  p.setPen(Qt::NoPen);
  QRadialGradient glow(QPointF(540, 155), 26);
  glow.setColorAt(0, kBlueLight);
  glow.setColorAt(1, kBlue);
  p.setBrush(glow);
  p.drawEllipse(QPointF(540, 155), 24, 24);
  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
  // Qt arc angles are in sixteenths of a degree. The arc starts at 210° and spans 240° clockwise
  // (negative span), leaving a gap at the bottom; the next line is the needle from the centre.
  p.drawArc(QRectF(526, 141, 28, 28), 210 * 16, -240 * 16);
  p.drawLine(QPointF(540, 155), QPointF(550, 146));
  p.setFont(font(15, true));
  p.setPen(kInk);
  p.drawText(QRectF(574, 128, 116, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("智能加速"));
  p.setFont(font(12));
  p.setPen(QColor(0x7a, 0x86, 0x96));
  // Word wrap inside the 116x36 box allows up to two lines of 12 px text.
  p.drawText(QRectF(574, 152, 116, 36), Qt::AlignLeft | Qt::TextWordWrap, QStringLiteral("自动选择延迟最低的节点"));
  p.end();
  save(img, "background");
}

void windowButtons() {
  // Over faces differ between the two buttons: minimise lightens with translucent white, while
  // close fills solid red.
  strip("btn_min", 25, 25, [](QPainter& p, int state) {
    if (state == 1) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 255, 255, 50));
      p.drawRect(0, 0, 25, 25);
    }
    // The disabled face dims the white stroke to alpha 110 instead of greying it.
    p.setPen(QPen(state == 2 ? QColor(255, 255, 255, 110) : Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7.5, 13.5), QPointF(17.5, 13.5));
  });
  strip("btn_close", 25, 25, [](QPainter& p, int state) {
    if (state == 1) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0xe8, 0x4a, 0x3c));
      p.drawRect(0, 0, 25, 25);
    }
    p.setPen(QPen(state == 2 ? QColor(255, 255, 255, 110) : Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(17, 17));
    p.drawLine(QPointF(17, 8), QPointF(8, 17));
  });
}

// Navigation tabs on the header band; the disabled face marks the current page, so it is the
// selected tab that joins the white working area.
void navButton(const QString& name, const QString& text, bool gamepad) {
  strip(name, 110, 36, [&](QPainter& p, int state) {
    QColor ink = Qt::white;
    if (state == 2) {
      // The path starts at (2,36) and closes along the bottom edge back there. Its top corners are
      // rounded with 5 px quadratic curves, and the flat bottom meets the white working area
      // flush.
      QPainterPath tab;
      tab.moveTo(2, 36);
      tab.lineTo(2, 6);
      tab.quadTo(2, 1, 7, 1);
      tab.lineTo(103, 1);
      tab.quadTo(108, 1, 108, 6);
      tab.lineTo(108, 36);
      tab.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawPath(tab);
      ink = kBlue;
    } else if (state == 1) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 255, 255, 40));
      p.drawRoundedRect(QRectF(2, 1, 106, 35), 5, 5);
    }
    // Glyph: a gamepad or a globe.
    p.setPen(QPen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    if (gamepad) {
      p.drawRoundedRect(QRectF(12, 12, 20, 13), 6, 6);
      p.drawLine(QPointF(17, 18.5), QPointF(21, 18.5));
      p.drawLine(QPointF(19, 16.5), QPointF(19, 20.5));
      // The brush is switched to ink only after the body and cross are stroked, so they stay
      // hollow while the two button dots are filled.
      p.setBrush(ink);
      p.drawEllipse(QPointF(26.5, 17), 1, 1);
      p.drawEllipse(QPointF(28, 20), 1, 1);
    } else {
      p.drawEllipse(QPointF(22, 18.5), 9, 9);
      p.drawEllipse(QRectF(18, 9.5, 8, 18));
      p.drawLine(QPointF(13, 18.5), QPointF(31, 18.5));
    }
    p.setFont(font(15, true));
    p.setPen(ink);
    // The text box starts at x=36, just right of the glyph, which spans x 12..32 (gamepad) or
    // 13..31 (globe).
    p.drawText(QRectF(36, 0, 72, 37), Qt::AlignLeft | Qt::AlignVCenter, text);
  });
}

void headers() {
  // 我的游戏: a thin header over the game list with a blue marker.
  {
    // Each header sits in its own block so its painter ends before save() runs.
    QImage img = canvas(489, 45);
    QPainter p(&img);
    begin(p);
    p.fillRect(0, 0, 489, 45, Qt::white);
    p.fillRect(0, 44, 489, 1, QColor(0xe6, 0xec, 0xf2));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(14, 15, 4, 17), 2, 2);
    p.setFont(font(16, true));
    p.setPen(kInk);
    p.drawText(QRectF(26, 12, 200, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("我的游戏"));
    p.end();
    save(img, "header_my_games");
  }
  // 官方公告: the announcement board with its title strip.
  {
    QImage img = canvas(212, 230);
    QPainter p(&img);
    begin(p);
    p.setPen(QPen(QColor(0xcd, 0xe1, 0xf6), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(12.5, 0.5, 190, 228), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(32, QColor(0xf5, 0xfa, 0xff), QColor(0xe3, 0xf0, 0xfd)));
    QPainterPath top;
    // addRoundedRect rounds all four corners. Uniting it with a plain rectangle over y 20..33
    // squares the bottom corners, so only the top follows the board's rounded outline.
    top.addRoundedRect(QRectF(13, 1, 189, 32), 6, 6);
    QPainterPath cut;
    cut.addRect(QRectF(13, 20, 189, 13));
    p.drawPath(top.united(cut));
    p.fillRect(13, 33, 189, 1, QColor(0xd8, 0xe8, 0xf8));
    // Megaphone.
    p.setBrush(kBlue);
    QPolygonF horn;
    horn << QPointF(24, 13) << QPointF(29, 13) << QPointF(36, 8) << QPointF(36, 25) << QPointF(29, 20)
         << QPointF(24, 20);
    p.drawPolygon(horn);
    p.setPen(QPen(kBlue, 1.4, Qt::SolidLine, Qt::RoundCap));
    // The arc starts at -50° and spans 100°, centred on 0° (pointing right), so it opens away from
    // the horn.
    p.drawArc(QRectF(33, 10, 8, 13), -50 * 16, 100 * 16);
    p.setFont(font(14, true));
    p.setPen(kInk);
    p.drawText(QRectF(46, 4, 150, 26), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("官方公告"));
    p.end();
    save(img, "header_notices");
  }
}

// Announcement lines: a face without words (the line's text is the button's caption).
void noticeItem() {
  // Only the orange dot is drawn. The over face adds a pale background and the disabled face greys
  // the dot.
  strip("notice_item", 190, 26, [](QPainter& p, int state) {
    if (state == 1) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0xea, 0xf4, 0xff));
      p.drawRoundedRect(QRectF(0, 0, 190, 26), 3, 3);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(state == 2 ? kGreyFace : kOrange);
    p.drawEllipse(QPointF(9, 13), 2.5, 2.5);
  });
}

void footerButtons() {
  auto footer = [](const QString& name, int w, int h, const QString& text, int glyph) {
    // The inner lambda captures w, h, text and glyph by reference, which is valid because strip()
    // draws before the outer lambda returns.
    strip(name, w, h, [&](QPainter& p, int state) {
      QColor ink = state == 2 ? QColor(0xb0, 0xb8, 0xc4) : (state == 1 ? kBlue : QColor(0x55, 0x62, 0x74));
      if (state == 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe3, 0xef, 0xfc));
        p.drawRoundedRect(QRectF(3, 5, w - 6, h - 10), 4, 4);
      }
      p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      // The glyph is centred at x=20 and halfway down the face: for h=35 that is y 17.5.
      const QPointF c(20, h / 2.0);
      // glyph 0 is the headset, 1 the circular arrow, and any other value the sliders.
      if (glyph == 0) {  // headset
        p.drawArc(QRectF(c.x() - 7, c.y() - 7, 14, 14), 0, 180 * 16);
        p.drawRoundedRect(QRectF(c.x() - 8, c.y() - 1, 4, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(c.x() + 4, c.y() - 1, 4, 7), 1.5, 1.5);
      } else if (glyph == 1) {  // circular arrow
        p.drawArc(QRectF(c.x() - 7, c.y() - 7, 14, 14), 60 * 16, 280 * 16);
        p.drawLine(c + QPointF(3.5, -6), c + QPointF(7.5, -6.5));
        p.drawLine(c + QPointF(3.5, -6), c + QPointF(4.5, -2));
      } else {  // sliders
        for (int i = 0; i < 3; ++i) {
          qreal y = c.y() - 5 + 5 * i;
          p.drawLine(QPointF(c.x() - 7, y), QPointF(c.x() + 7, y));
          p.setBrush(ink);
          // (i*2)%3 gives 0, 2, 1 for i = 0, 1, 2. The knobs therefore sit at c.x-3, c.x+5 and
          // c.x+1, staggered along the three lines.
          p.drawEllipse(QPointF(c.x() - 3 + 4 * ((i * 2) % 3), y), 1.8, 1.8);
          // The brush is cleared after each knob so the next slider line is a plain stroke.
          p.setBrush(Qt::NoBrush);
        }
      }
      p.setFont(font(13, true));
      p.setPen(ink);
      p.drawText(QRectF(32, 0, w - 32, h), Qt::AlignLeft | Qt::AlignVCenter, text);
    });
  };
  footer("btn_service", 110, 35, QStringLiteral("在线客服"), 0);
  footer("btn_update", 111, 35, QStringLiteral("软件更新"), 1);
  footer("btn_modes", 109, 35, QStringLiteral("加速模式"), 2);
}

// Check-style buttons: a small check picture beside the caption. Unchecked / checked faces in
// one strip of 3 each (normal, over, disabled).
void checkMarks() {
  for (int checked = 0; checked < 2; ++checked) {
    // checked is captured by reference. This is valid because strip() finishes drawing before the
    // loop variable changes.
    strip(checked ? "check_on" : "check_off", 14, 14, [&](QPainter& p, int state) {
      // The edge is grey when disabled, blue on hover or when checked, and grey-blue otherwise.
      QColor edge = state == 2 ? kGreyFace : (state == 1 || checked ? kBlue : QColor(0xa9, 0xb6, 0xc6));
      p.setPen(QPen(edge, 1));
      // A checked mark is filled blue (grey when disabled) and gets a white centre dot. An
      // unchecked mark is a white circle.
      p.setBrush(checked ? (state == 2 ? kGreyFace : kBlue) : QColor(Qt::white));
      p.drawEllipse(QRectF(0.5, 0.5, 13, 13));
      if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(4.5, 4.5, 5, 5));
      }
    });
  }
}

void modePanel() {
  QImage img = canvas(130, 150);
  QPainter p(&img);
  begin(p);
  p.setPen(QPen(QColor(0xc4, 0xd8, 0xee), 1));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(0.5, 0.5, 129, 149), 6, 6);
  p.end();
  save(img, "mode_panel");
}

void pageButtons() {
  filledButton("btn_add_game", 97, 33, QStringLiteral("＋ 添加游戏"), 13, kBlueLight, kBlue);
  outlineButton("btn_add_program", 88, 31, QStringLiteral("添加程序"), 13);
  outlineButton("btn_del_program", 88, 31, QStringLiteral("删除程序"), 13);
  outlineButton("btn_choose_node", 93, 31, QStringLiteral("选择节点"), 13);
  filledButton("btn_start_proxy", 105, 31, QStringLiteral("启动代理"), 14, kBlueLight, kBlue);
  filledButton("btn_stop_proxy", 105, 31, QStringLiteral("停止代理"), 14, QColor(0xff, 0xa2, 0x4a), kOrange);
  filledButton("btn_confirm", 65, 29, QStringLiteral("确定"), 13, kBlueLight, kBlue);
  // A corner radius of about half the height gives pill-shaped ends: 31 for a 62 high face.
  filledButton("btn_start_accel", 210, 62, QStringLiteral("启动加速"), 24, QColor(0x3d, 0xb2, 0xff),
               QColor(0x13, 0x6e, 0xdc), 31);
  filledButton("btn_stop_accel", 105, 40, QStringLiteral("停止加速"), 15, QColor(0xff, 0xa2, 0x4a), kOrange, 20);
  filledButton("btn_launch_game", 145, 43, QStringLiteral("启动游戏"), 17, QColor(0x3d, 0xcf, 0x8c), kGreen, 21);
  // Caption buttons: plain faces, the words are the caption.
  strip("btn_caption_link", 84, 26, [](QPainter& p, int state) {
    if (state == 1) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0xea, 0xf4, 0xff));
      p.drawRoundedRect(QRectF(0, 0, 84, 26), 4, 4);
    }
  });
  strip("btn_back", 26, 34, [](QPainter& p, int state) {
    QColor ink = state == 2 ? kGreyFace : (state == 1 ? kBlue : QColor(0x8a, 0x96, 0xa6));
    if (state == 1) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0xea, 0xf4, 0xff));
      p.drawRoundedRect(QRectF(0, 0, 26, 34), 4, 4);
    }
    p.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(16, 8), QPointF(8, 17));
    p.drawLine(QPointF(8, 17), QPointF(16, 26));
  });
  strip("btn_gear", 16, 16, [](QPainter& p, int state) {
    QColor ink = state == 2 ? kGreyFace : (state == 1 ? kBlue : QColor(0x7a, 0x88, 0x9a));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    QPainterPath gear;
    // Eight 3x3 teeth sit between 4.5 and 7.5 px from the centre, one per 45°. restore() resets
    // the transform before each tooth, so the rotations do not accumulate.
    for (int i = 0; i < 8; ++i) {
      p.save();
      p.translate(8, 8);
      p.rotate(45 * i);
      p.drawRect(QRectF(-1.5, -7.5, 3, 3));
      p.restore();
    }
    p.drawEllipse(QPointF(8, 8), 5.2, 5.2);
    p.setBrush(Qt::white);
    // The hub hole is painted white, not cleared, so it shows white on any background.
    p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
  });
}

void tag(const QString& name, const QString& text, QColor c) {
  QImage img = canvas(32, 15);
  QPainter p(&img);
  begin(p);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(0, 0, 32, 15), 3, 3);
  centredText(p, QRectF(0, 0, 32, 15), text, Qt::white, font(11, true));
  p.end();
  save(img, name);
}

void smallPictures() {
  tag("tag_fast", QStringLiteral("高速"), kBlue);
  tag("tag_recommend", QStringLiteral("推荐"), kOrange);
  // Signal bars: 0 (no answer) to 3 (good); "signal" is the full one.
  for (int level = 0; level <= 3; ++level) {
    QImage img = canvas(15, 15);
    QPainter p(&img);
    begin(p);
    // Colours by level: 1 is red, 2 orange, 3 green. Level 0 also selects green, but i < 0 never
    // holds, so all its bars are grey.
    const QColor on = level == 1 ? QColor(0xe8, 0x4a, 0x3c) : (level == 2 ? kOrange : kGreen);
    for (int i = 0; i < 3; ++i) {
      p.setPen(Qt::NoPen);
      p.setBrush(i < level ? on : QColor(0xd5, 0xdb, 0xe3));
      // Bar i is 5+4i high (5, 9, 13), bottom-aligned at y=15 and placed at x 1, 6 and 11.
      qreal bh = 5 + 4 * i;
      p.drawRoundedRect(QRectF(1 + 5 * i, 15 - bh, 3.4, bh), 1, 1);
    }
    p.end();
    save(img, QString("signal_%1").arg(level));
    // The level 3 picture is written twice, as signal_3 and as signal.
    if (level == 3) save(img, "signal");
  }
  {
    QImage img = canvas(13, 13);
    QPainter p(&img);
    begin(p);
    p.setPen(QPen(kBlue, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(0.7, 0.7, 11.6, 11.6));
    p.setPen(QPen(kBlue, 1.3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6.5, 3.2), QPointF(6.5, 6.7));
    p.drawLine(QPointF(6.5, 6.7), QPointF(9, 8.2));
    p.end();
    save(img, "clock");
  }
  {
    QImage img = canvas(146, 30);
    QPainter p(&img);
    begin(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QRectF(2, 3, 24, 24));
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF() << QPointF(8, 15) << QPointF(12.5, 19.5) << QPointF(20, 10.5));
    p.setFont(font(22, true));
    p.setPen(kGreen);
    p.drawText(QRectF(32, 0, 114, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("加速成功"));
    p.end();
    save(img, "success");
  }
}

// The empty-list picture: a speed gauge with an invitation.
void noGames() {
  QImage img = canvas(430, 270);
  QPainter p(&img);
  begin(p);
  const QPointF c(215, 140);
  p.setPen(QPen(QColor(0xe4, 0xee, 0xf8), 14, Qt::SolidLine, Qt::RoundCap));
  // The grey track runs clockwise from 200° through 220° to -20°. The blue sweep covers its first
  // 140°, ending at 60°.
  p.drawArc(QRectF(c.x() - 90, c.y() - 90, 180, 180), 200 * 16, -220 * 16);
  QConicalGradient sweep(c, 200);
  sweep.setColorAt(0, kBlueLight);
  sweep.setColorAt(0.6, kBlue);
  p.setPen(QPen(QBrush(sweep), 14, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(QRectF(c.x() - 90, c.y() - 90, 180, 180), 200 * 16, -140 * 16);
  p.setPen(QPen(QColor(0xc4, 0xd3, 0xe4), 2, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i <= 10; ++i) {
    // There are eleven ticks, 22° apart from 200° down to -20°. Ticks 0, 5 and 10 are longer,
    // drawn from radius 68 in to 58 instead of 62.
    qreal a = (200 - 22 * i) * M_PI / 180;
    // Sine is negated because image y grows downward, while the angles count counter-clockwise
    // from three o'clock.
    QPointF dir(std::cos(a), -std::sin(a));
    p.drawLine(c + dir * 68, c + dir * (i % 5 == 0 ? 58 : 62));
  }
  // The needle points at 60°, where the blue sweep ends.
  qreal a = (200 - 140) * M_PI / 180;
  QPointF dir(std::cos(a), -std::sin(a));
  p.setPen(QPen(kOrange, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c, c + dir * 56);
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawEllipse(c, 8, 8);
  p.setFont(font(17, true));
  p.setPen(QColor(0x5f, 0x6c, 0x7d));
  p.drawText(QRectF(0, 196, 430, 30), Qt::AlignCenter, QStringLiteral("添加一款游戏开始加速吧"));
  p.setFont(font(12));
  p.setPen(QColor(0x9a, 0xa5, 0xb3));
  p.drawText(QRectF(0, 226, 430, 22), Qt::AlignCenter, QStringLiteral("点击右上角“添加游戏”，挑选你常玩的游戏"));
  p.end();
  save(img, "no_games");
}

// The splash's busy picture: twelve dots, one bright, turning in 16 steps.
void busy() {
  // Sixteen 48 px frames make a 768x48 strip.
  const int n = 16, s = 48;
  QImage img = canvas(s * n, s);
  QPainter p(&img);
  begin(p);
  for (int f = 0; f < n; ++f) {
    const QPointF c(s * f + 24, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe6, 0xef, 0xfa));
    p.drawEllipse(c, 19, 19);
    p.setPen(QPen(kBlue, 4.5, Qt::SolidLine, Qt::RoundCap));
    // The gradient's start angle and the arc's start angle both step by -22.5° per frame, so the
    // solid blue head turns with the arc. The colour fades to transparent at 0.7 of a turn (252°),
    // just past the 250° span.
    QConicalGradient g(c, -f * 360.0 / n);
    g.setColorAt(0, kBlue);
    g.setColorAt(0.7, QColor(0x1a, 0x7c, 0xe8, 0));
    g.setColorAt(1, QColor(0x1a, 0x7c, 0xe8, 0));
    p.setPen(QPen(QBrush(g), 4.5, Qt::SolidLine, Qt::RoundCap));
    // Arc angles are ints in sixteenths of a degree: frame 1 starts at -22.5*16 = -360.
    p.drawArc(QRectF(c.x() - 16, c.y() - 16, 32, 32), static_cast<int>((-f * 360.0 / n) * 16), 250 * 16);
  }
  p.end();
  save(img, "busy");
}

// The accelerating picture: a ring around the game icon with a turning sweep and orbiting dots.
void accelerating() {
  // Seventy-six 150 px frames make an 11400 px wide strip. turn advances about 4.74° per frame and
  // completes one full turn over the loop.
  const int n = 76, s = 150;
  QImage img = canvas(s * n, s);
  QPainter p(&img);
  begin(p);
  for (int f = 0; f < n; ++f) {
    const QPointF c(s * f + 75, 75);
    const qreal turn = f * 360.0 / n;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf1, 0xf7, 0xff));
    p.drawEllipse(c, 60, 60);
    p.setPen(QPen(QColor(0xdd, 0xea, 0xf8), 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 52, 52);
    // The same fading-head technique as busy(): the gradient is transparent from 0.45 of a turn
    // (162°), just past the arc's 160° span.
    QConicalGradient g(c, -turn);
    g.setColorAt(0, kBlue);
    g.setColorAt(0.45, QColor(0x4f, 0xa8, 0xff, 0));
    g.setColorAt(1, QColor(0x4f, 0xa8, 0xff, 0));
    p.setPen(QPen(QBrush(g), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(c.x() - 52, c.y() - 52, 104, 104), static_cast<int>(-turn * 16), 160 * 16);
    // Three dots on an outer orbit, turning the other way, pulsing.
    for (int k = 0; k < 3; ++k) {
      // The dots turn at twice the sweep's rate, 720° over 76 frames, so they also wrap
      // seamlessly. Their angles are 120° apart, and their alpha rises 150, 180, 210 with k.
      qreal a = (-turn * 2 + 120 * k) * M_PI / 180;
      QPointF d = c + QPointF(std::cos(a), std::sin(a)) * 68;
      // The pulse argument grows 4π/38 per frame, so it repeats every 19 frames: four pulses per
      // 76-frame loop, with each dot's phase offset by 25.
      qreal r = 3 + 1.2 * std::sin((f * 4 + k * 25) * M_PI / 38);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x1a, 0x7c, 0xe8, 150 + 30 * k));
      p.drawEllipse(d, r, r);
    }
  }
  p.end();
  save(img, "accelerating");
}

void programIcon() {
  for (int s : {16, 32, 48, 64, 128}) {
    QImage img = canvas(s, s);
    QPainter p(&img);
    begin(p);
    // k scales a 64-unit design to each size. At s=16, k=0.25: a 15x15 square at 0.5 with radius
    // 3.5 and 1.75 px strokes.
    const qreal k = s / 64.0;
    QLinearGradient g(0, 0, s, s);
    g.setColorAt(0, QColor(0x3d, 0xa9, 0xff));
    g.setColorAt(1, QColor(0x0e, 0x55, 0xc8));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2 * k, 2 * k, 60 * k, 60 * k), 14 * k, 14 * k);
    // Two speed chevrons.
    p.setPen(QPen(Qt::white, 7 * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF() << QPointF(17 * k, 18 * k) << QPointF(31 * k, 32 * k) << QPointF(17 * k, 46 * k));
    p.setPen(QPen(QColor(255, 255, 255, 170), 7 * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF() << QPointF(33 * k, 18 * k) << QPointF(47 * k, 32 * k) << QPointF(33 * k, 46 * k));
    p.end();
    save(img, QString("icon_%1").arg(s));
  }
}

// The two built-in shadow pictures: transparent centre, alpha fading out towards the border.
void shadowImage(const QString& name, int spread, int peak) {
  // Pixels are set directly without a painter in straight ARGB, so the conversion in save()
  // changes nothing.
  QImage img(100, 100, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      // Distance outside the inner rectangle (spread .. 100 - spread).
      const qreal dx = std::max({static_cast<qreal>(spread - x - 0.5), 0.0, x + 0.5 - (100 - spread)});
      const qreal dy = std::max({static_cast<qreal>(spread - y - 0.5), 0.0, y + 0.5 - (100 - spread)});
      const qreal d = std::hypot(dx, dy);
      // Pixels inside the inner square (d=0) and those at or beyond spread stay transparent. Outer
      // corners are therefore cut on a radius of spread.
      if (d <= 0 || d >= spread) continue;
      const qreal t = 1.0 - d / spread;
      // Alpha falls off as peak*t². At x=19, y=50: d=0.5, t=0.975, alpha 85 for peak 90. At x=5:
      // t=0.275, alpha 6.
      img.setPixel(x, y, qRgba(0, 0, 0, static_cast<int>(peak * t * t)));
    }
  }
  save(img, name);
}

}  // namespace

int main(int argc, char** argv) {
  // The application object is created first because the font database and text drawing need a GUI
  // application.
  QApplication app(argc, argv);
  // Exit status 2 means a usage error. Status 1 means a missing font or, from save(), a failed
  // write.
  if (argc < 2) {
    std::fprintf(stderr, "usage: render_skin OUT_DIR\n");
    return 2;
  }
  g_out = QString::fromLocal8Bit(argv[1]);
  // mkpath creates any missing parent directories. Its result is not checked, so a failure only
  // shows up when the first save() cannot write.
  QDir().mkpath(g_out);
  const QStringList families = QFontDatabase::families();
  // Microsoft YaHei is used when installed; otherwise WenQuanYi Micro Hei, and the run stops if
  // that is missing too.
  g_family = families.contains("Microsoft YaHei") ? "Microsoft YaHei" : "WenQuanYi Micro Hei";
  if (!families.contains(g_family)) {
    std::fprintf(stderr, "font %s is not installed (fonts-wqy-microhei)\n", qPrintable(g_family));
    return 1;
  }
  // Every routine below writes its own files and depends only on g_out and g_family, so their
  // order does not matter once both are set.
  background();
  windowButtons();
  navButton("btn_nav_game", QStringLiteral("游戏加速"), true);
  navButton("btn_nav_network", QStringLiteral("网络加速"), false);
  headers();
  noticeItem();
  footerButtons();
  checkMarks();
  modePanel();
  pageButtons();
  smallPictures();
  noGames();
  busy();
  accelerating();
  programIcon();
  shadowImage("shadow_a", 20, 90);
  shadowImage("shadow_b", 20, 130);
  return 0;
}
