#pragma once
// Spinner: a turning arc in the primary colour, for whatever is loading. It
// turns only while shown.

#include <QWidget>

class QTimer;

namespace quorvel {

class Spinner : public QWidget {
 public:
  explicit Spinner(int size = 36, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer* timer_;
  int angle_ = 0;
};

}  // namespace quorvel
