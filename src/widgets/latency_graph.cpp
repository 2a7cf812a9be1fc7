/*
 * Draws the last sixty latency samples, with each new sample entering at the right edge.
 * setSamples trims and stores the samples and repaints only when they change. paintEvent draws a
 * frame, a dashed midline and the scale labels, then a line through the answered probes that
 * breaks at each loss, and then a tick at the foot for every loss. The scale top is taken from the
 * highest sample and is used to clamp every point's height.
 */
#include "widgets/latency_graph.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "widgets/skin.h"

namespace lanshu::ui {

LatencyGraph::LatencyGraph(QWidget* parent) : QWidget(parent) {}

void LatencyGraph::setSamples(std::vector<int> samples) {
  // Only the newest kPoints are kept; the oldest are dropped from the front.
  if (samples.size() > static_cast<std::size_t>(kPoints)) samples.erase(samples.begin(), samples.end() - kPoints);
  // Equal samples skip the repaint.
  if (samples == m_samples) return;
  m_samples = std::move(samples);
  update();
}

int LatencyGraph::scaleTopMs() const {
  const int highest = m_samples.empty() ? 0 : *std::max_element(m_samples.begin(), m_samples.end());
  // Rounds up to the next multiple of 50. For example, 0 or 50 gives 50, 51 gives (51+49)/50*50 =
  // 100, and 120 gives 169/50*50 = 150.
  return std::max(50, (highest + 49) / 50 * 50);
}

void LatencyGraph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(skin_colour::kLine);
  p.setBrush(skin_colour::kTrack);
  p.drawRoundedRect(frame, 3, 3);

  // The 12-pixel top inset keeps the plot clear of the labels drawn in the corners.
  const QRectF plot = frame.adjusted(3, 12, -3, -4);
  p.setPen(QPen(skin_colour::kLine, 1, Qt::DashLine));
  p.drawLine(QPointF(plot.left(), plot.center().y()), QPointF(plot.right(), plot.center().y()));

  const int top = scaleTopMs();
  p.setPen(skin_colour::kMuted);
  QFont small = uiFont(9);
  p.setFont(small);
  p.drawText(frame.adjusted(4, 1, -4, 0), Qt::AlignRight | Qt::AlignTop, QString::number(top) + " ms");
  p.drawText(frame.adjusted(4, 1, -4, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("60 s"));
  if (m_samples.empty()) return;

  // The newest point sits at the right edge; a graph not yet full starts part way in.
  const double step = plot.width() / (kPoints - 1);
  // The spacing always assumes kPoints slots. With 10 samples, the first is 9 steps left of the
  // right edge, and the rest of the width stays empty.
  const double firstX = plot.right() - step * static_cast<double>(m_samples.size() - 1);
  auto xAt = [&](std::size_t i) { return firstX + step * static_cast<double>(i); };
  // Samples above top are clamped to the plot's top edge, so a point never leaves the plot.
  auto yAt = [&](int ms) { return plot.bottom() - plot.height() * std::min(ms, top) / top; };

  QPainterPath line;
  bool drawing = false;
  for (std::size_t i = 0; i < m_samples.size(); ++i) {
    if (m_samples[i] <= 0) {
      drawing = false;  // a lost probe breaks the line
      continue;
    }
    const QPointF point(xAt(i), yAt(m_samples[i]));
    if (drawing) {
      line.lineTo(point);
    } else {
      line.moveTo(point);
      // A zero-length segment draws nothing, so the tiny step gives a point with no neighbours a
      // visible dot from the round cap.
      line.lineTo(point + QPointF(0.01, 0));  // a lone answer between losses still shows
    }
    drawing = true;
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(skin_colour::kAccent, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(line);

  p.setPen(QPen(skin_colour::kAlarm, 1.5));
  // Each lost probe is drawn as a 5-pixel tick rising from the plot's bottom, at that probe's x.
  for (std::size_t i = 0; i < m_samples.size(); ++i) {
    if (m_samples[i] <= 0) p.drawLine(QPointF(xAt(i), plot.bottom()), QPointF(xAt(i), plot.bottom() - 5));
  }
}

}  // namespace lanshu::ui
