#pragma once
// A small graph of latencies, one point a second, oldest on the left: a line over the answered
// probes, a red tick at the foot for each probe without answer, the scale's top in the corner.
// Drawn in the skin's colours; it shows what it was given and is never read by the logic.
//
// Thread: the UI thread.

#include <QWidget>
#include <vector>

namespace lanshu::ui {

class LatencyGraph : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPoints = 60;  // the width of the graph in probes

  explicit LatencyGraph(QWidget* parent);

  // Latencies in ms, oldest first, 0 for no answer; only the last kPoints are drawn.
  void setSamples(std::vector<int> samples);
  const std::vector<int>& samples() const { return m_samples; }
  // The top of the scale: the highest latency shown, rounded up to a step of 50 ms (at least 50).
  int scaleTopMs() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::vector<int> m_samples;
};

}  // namespace lanshu::ui
