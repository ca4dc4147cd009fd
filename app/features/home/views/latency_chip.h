#pragma once
// LatencyChip: the latency of the active proxy on the current node card.
// Shown only while connected with a known proxy. "测试中" with a spinner
// while untested (< 1 ms) or while a test started here runs, "超时" in red
// above 65000 ms, else "<d> ms": green below 50, orange below 100, red from
// 100. A tap (not while testing) tests the proxy's group again.

#include <QPushButton>

namespace quorvel {

class Spinner;

struct LatencyLook {
  enum class Tone { testing, good, fair, poor, timedOut };
  QString text;
  Tone tone = Tone::testing;
  bool operator==(const LatencyLook&) const = default;
};

LatencyLook latencyLook(qint64 delayMs, bool testing);

class LatencyChip : public QPushButton {
  Q_OBJECT
 public:
  explicit LatencyChip(QWidget* parent = nullptr);
  void showLatency(qint64 delayMs, bool testing);
  const LatencyLook& look() const { return look_; }
  Spinner* spinner() const { return spinner_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  LatencyLook look_;
  Spinner* spinner_;
};

}  // namespace quorvel
