#include "games/ui/game_list_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "games/ui/game_controls.h"
#include "games/ui/game_skin.h"
#include "games/ui/picture_from_bytes.h"
#include "text/gbk.h"

namespace lanshu::ui {
namespace {

QColor colour(games::Rgb c) { return QColor(c.r, c.g, c.b); }

const QImage& buttonImage(games::ButtonPicture b) {
  const GameSkin& skin = gameSkin();
  switch (b) {
    case games::ButtonPicture::AccelerateNormal: return skin.accelerate;
    case games::ButtonPicture::AccelerateHover: return skin.accelerateHover;
    case games::ButtonPicture::RemoveNormal: return skin.remove;
    case games::ButtonPicture::RemoveHover: return skin.removeHover;
  }
  return skin.accelerate;
}

const QFont& nameFont() {
  static const QFont font = [] {
    QFont f;
    f.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei")});
    f.setPixelSize(17);
    return f;
  }();
  return font;
}

constexpr int kNameWidth = 245;  // from the name's left edge to the accelerate button

}  // namespace

GameListWidget::GameListWidget(games::Catalogue& catalogue, games::GameListHooks hooks, QWidget* parent)
    : QWidget(parent),
      m_back(games::GameListCanvas::kWidth, games::GameListCanvas::kHeight, QImage::Format_ARGB32_Premultiplied) {
  setObjectName(QString::fromUtf8(games::controls::kGameList));
  setFixedSize(games::GameListCanvas::kWidth, games::GameListCanvas::kHeight);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_back.fill(Qt::white);
  m_front = m_back.copy();

  auto* noGames = new QLabel(this);
  noGames->setObjectName(QString::fromUtf8(games::controls::kEmptyListPicture));
  noGames->setGeometry(28, 14, 430, 270);
  noGames->setPixmap(QPixmap::fromImage(gameSkin().noGames));
  noGames->setAttribute(Qt::WA_TransparentForMouseEvents);
  noGames->hide();
  m_noGames = noGames;

  hooks.draw = [this](const games::DrawOp& op) { carryOut(op); };
  m_model = std::make_unique<games::GameListCanvas>(catalogue, std::move(hooks));
}

void GameListWidget::carryOut(const games::DrawOp& op) {
  using Kind = games::DrawOp::Kind;
  switch (op.kind) {
    case Kind::Copy:
      m_painter.reset();  // the drawing is complete
      m_front = m_back;   // shared until the next drawing on the back buffer detaches it
      update();
      return;
    case Kind::ShowNoGames: noGamesBox()->show(); return;
    case Kind::HideNoGames: noGamesBox()->hide(); return;
    case Kind::SetCursor:
      setCursor(op.cursor == games::CanvasCursor::Hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
      return;
    default: break;
  }
  if (!m_painter) {
    (void)m_back.bits();  // a copy of its own, away from what the canvas shows
    m_painter.emplace(&m_back);  // one painter from the first operation to the copy
  }
  QPainter& p = *m_painter;
  switch (op.kind) {
    case Kind::ClearAll: p.fillRect(m_back.rect(), Qt::white); break;
    case Kind::ClearArea: p.fillRect(QRect(op.x1, op.y1, op.x2, op.y2).intersected(m_back.rect()), Qt::white); break;
    case Kind::Rectangle: {
      // A rectangle covers x1..x2-1 and y1..y2-1: filled inside, outlined on its border pixels.
      const QRect r(QPoint(op.x1, op.y1), QPoint(op.x2 - 1, op.y2 - 1));
      p.fillRect(r, colour(op.fill));
      p.setPen(QPen(colour(op.outline), 0));
      p.setBrush(Qt::NoBrush);
      p.drawRect(r.adjusted(0, 0, -1, -1));
      break;
    }
    case Kind::Icon: {
      if (const auto* picture = dynamic_cast<const QtPicture*>(op.picture.get())) {
        p.drawImage(QPoint(op.x1, op.y1), picture->scaledTo(QSize(op.x2, op.y2)));
      }
      break;
    }
    case Kind::Text: {
      p.setFont(nameFont());
      p.setPen(colour(op.outline));
      const QString name = QString::fromUtf8(text::gbkToUtf8(op.text));
      const QRect box(op.x1, op.y1, kNameWidth, 26);
      p.drawText(box, Qt::AlignLeft | Qt::AlignTop, QFontMetrics(nameFont()).elidedText(name, Qt::ElideRight, kNameWidth));
      break;
    }
    case Kind::Button: p.drawImage(QPoint(op.x1, op.y1), buttonImage(op.button)); break;
    default: break;
  }
}

QWidget* GameListWidget::noGamesBox() {
  // The main window's layout may bring its own 图片框_没有游戏 along when this canvas takes the
  // place of its stand-in; then that one is used and ours goes.
  for (QWidget* box : findChildren<QWidget*>(QString::fromUtf8(games::controls::kEmptyListPicture), Qt::FindDirectChildrenOnly)) {
    if (box != m_noGames) {
      delete m_noGames;
      m_noGames = box;
      m_noGames->setAttribute(Qt::WA_TransparentForMouseEvents);
      break;
    }
  }
  return m_noGames;
}

void GameListWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, m_front);
}

void GameListWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  m_model->OnListMouseMove(at.x(), at.y());
}

void GameListWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  m_model->OnListMouseDown(at.x(), at.y());
}

void GameListWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  m_model->OnListMouseUp(at.x(), at.y());
}

void GameListWidget::wheelEvent(QWheelEvent* event) {
  // One step per notch (120). Fine-grained wheels and touchpads send parts of a notch; they are
  // added up so that a notch's worth moves one game, as a plain wheel does.
  m_wheelRest += event->angleDelta().y();
  while (m_wheelRest <= -120 || m_wheelRest >= 120) {
    const int step = m_wheelRest < 0 ? -120 : 120;
    m_wheelRest -= step;
    m_model->OnListWheel(step);
  }
  event->accept();
}

}  // namespace lanshu::ui
