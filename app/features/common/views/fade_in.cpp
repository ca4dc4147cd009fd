#include "fade_in.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

namespace quorvel {

void fadeIn(QWidget* part, int delayMs, int durationMs) {
  auto* effect = new QGraphicsOpacityEffect(part);
  effect->setOpacity(0.0);
  part->setGraphicsEffect(effect);
  auto* animation = new QPropertyAnimation(effect, "opacity", part);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setDuration(durationMs);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  QObject::connect(animation, &QPropertyAnimation::finished, part, [part] { part->setGraphicsEffect(nullptr); });
  QTimer::singleShot(delayMs, animation, [animation] { animation->start(QAbstractAnimation::DeleteWhenStopped); });
}

}  // namespace quorvel
