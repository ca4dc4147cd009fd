/*
 * Draws an open arc and turns it by repainting on a timer that runs only between the show and hide
 * events.
 */
#include "spinner.h"

#include "app/core/theme/app_theme.h"

#include <QPainter>
#include <QTimer>

namespace quorvel {

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  setFixedSize(size, size);
  connect(timer_, &QTimer::timeout, this, [this] {
    // Twelve steps of 30 degrees at 80 ms each make a full turn in just under a second.
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void Spinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_->start(80);
}

void Spinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int pen = qMax(2, width() / 9);
  QPen arc(AppTheme::lightTheme().primary, pen);
  arc.setCapStyle(Qt::RoundCap);
  p.setPen(arc);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start turns
  // the arc clockwise.
  p.drawArc(rect().adjusted(pen, pen, -pen, -pen), -angle_ * 16, 270 * 16);
}

}  // namespace quorvel
