#pragma once
// The floating invite button: a 56-unit round gift button on a blue gradient
// inside an 80-unit square, with two ripple rings (1500 ms, ease-out, scale
// 1 -> 2, opacity 0.6 -> 0). The ripples first play 500 ms after creation and
// then every 4 s; the second starts 300 ms after the first.

#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class QTimer;

namespace quorvel {

class PulsatingInviteButton : public QWidget {
  Q_OBJECT
 public:
  explicit PulsatingInviteButton(std::function<void()> onTap, QWidget* parent = nullptr);
  // How many ripple rounds have started (for tests and diagnostics).
  int rounds() const { return rounds_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void playRipples();

  std::function<void()> onTap_;
  QVariantAnimation first_;
  QVariantAnimation second_;
  QTimer* timer_;
  int rounds_ = 0;
};

}  // namespace quorvel
