/*
 * Draws a two-state switch from a single flag: setOn changes it and schedules a repaint, and
 * paintEvent derives colour and knob position from it.
 */
#include "toggle_switch.h"

#include "app/core/theme/app_theme.h"

#include <QPainter>

namespace quorvel {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QWidget(parent) {
  setFixedSize(44, 24);
  // Clicks pass through to the widget underneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ToggleSwitch::setOn(bool on) {
  if (on_ == on) return;
  on_ = on;
  update();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  const AppTheme& t = AppTheme::lightTheme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(on_ ? t.primary : t.border);
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  // A 44 x 24 widget gives a 43 x 23 track, so the knob is 19 wide and starts at 2.5 when off and
  // at 22.5 when on.
  const qreal knob = track.height() - 4;
  const qreal x = on_ ? track.right() - 2 - knob : track.left() + 2;
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

}  // namespace quorvel
