/*
 * Paints a round gift button with two expanding rings and runs a callback when the mouse is
 * released over the disc. A repeating timer restarts two animations; each value change requests a
 * repaint, and paintEvent derives ring size and opacity from their current values, so no ring
 * geometry is stored.
 */
#include "pulsating_invite_button.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace quorvel {

namespace {
constexpr int side = 80;
constexpr int button = 56;
}  // namespace

PulsatingInviteButton::PulsatingInviteButton(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), timer_(new QTimer(this)) {
  setFixedSize(side, side);
  setAttribute(Qt::WA_TranslucentBackground);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("invite"));
  for (QVariantAnimation* a : {&first_, &second_}) {
    a->setDuration(1500);
    a->setEasingCurve(QEasingCurve::OutCubic);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    connect(a, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }
  connect(timer_, &QTimer::timeout, this, &PulsatingInviteButton::playRipples);
  // The repeating timer starts only after the first round, so rounds begin at about 500, 4500 and
  // 8500 ms.
  QTimer::singleShot(500, this, [this] {
    playRipples();
    timer_->start(4000);
  });
}

void PulsatingInviteButton::playRipples() {
  ++rounds_;
  // Calling start() on a running animation does nothing, so stop() comes first to make the ring
  // restart from 0.
  first_.stop();
  first_.start();
  QTimer::singleShot(300, this, [this] {
    second_.stop();
    second_.start();
  });
}

void PulsatingInviteButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF center(side / 2.0, side / 2.0);
  for (QVariantAnimation* a : {&first_, &second_}) {
    if (a->state() != QAbstractAnimation::Running) continue;
    // At t = 0.5 the radius would be 28 * 1.5 = 42 and is capped at 40, with an opacity of 0.3.
    const double t = a->currentValue().toDouble();
    // The ring grows from the button's size towards twice that; it stops at
    // the square's inscribed circle, so no square edge ever shows.
    const double radius = std::min(button / 2.0 * (1.0 + t), side / 2.0);
    QColor ring(0x3B, 0x82, 0xF6);
    ring.setAlphaF(0.6 * (1.0 - t));
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(center, radius, radius);
  }
  QLinearGradient gradient(0, 0, side, side);
  gradient.setColorAt(0, AppTheme::lightTheme().primaryLight);
  gradient.setColorAt(1, AppTheme::lightTheme().primaryDeep);
  p.setBrush(gradient);
  p.drawEllipse(center, button / 2.0, button / 2.0);
  p.drawPixmap(QPointF(center.x() - 14, center.y() - 14), MaterialIcons::pixmap(QStringLiteral("card_giftcard"), Qt::white, 28));
}

void PulsatingInviteButton::mouseReleaseEvent(QMouseEvent* event) {
  const QPointF d = event->position() - QPointF(side / 2.0, side / 2.0);
  // Compares squared distances, so the square's corners do not count: a release 20 right of and 20
  // below the center gives 800, above 28 * 28 = 784.
  if (d.x() * d.x() + d.y() * d.y() <= (button / 2.0) * (button / 2.0) && onTap_) onTap_();
}

}  // namespace quorvel
