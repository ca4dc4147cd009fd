/*
 * Animates a widget's entrance through a temporary graphics effect. slideIn installs the effect at
 * once, starts the animation after the delay, passes each value to the effect and finally removes
 * it; fadeIn is the same with no movement.
 */
#include "fade_in.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace quorvel {

namespace {

// Draws its widget at `progress` opacity, `rise * (1 - progress)` pixels
// below its place.
class EntranceEffect : public QGraphicsEffect {
 public:
  EntranceEffect(int rise, QObject* parent) : QGraphicsEffect(parent), rise_(rise) {}

  void setProgress(qreal progress) {
    progress_ = progress;
    update();
  }

  // Covers both the start and the final place, so the displaced drawing stays within bounds: a 50
  // pixel high part with rise 20 gets 70.
  QRectF boundingRectFor(const QRectF& rect) const override { return rect.united(rect.translated(0, rise_)); }

 protected:
  void draw(QPainter* painter) override {
    // Until the delay is over the part is invisible, yet it keeps its room in the layout.
    if (progress_ <= 0.0) return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    painter->save();
    // The pixmap and its offset are in device coordinates, so the painter's own transform must not
    // apply again.
    painter->setWorldTransform(QTransform());
    painter->setOpacity(progress_);
    // In device pixels: rise 20 at progress 0.25 and ratio 2 gives 20 * 0.75 * 2 = 30.
    const qreal shift = rise_ * (1.0 - progress_) * pixmap.devicePixelRatio();
    painter->drawPixmap(QPointF(offset) + QPointF(0, shift), pixmap);
    painter->restore();
  }

 private:
  int rise_;
  qreal progress_ = 0.0;
};

}  // namespace

void slideIn(QWidget* part, int rise, int delayMs, int durationMs) {
  auto* effect = new EntranceEffect(rise, part);
  part->setGraphicsEffect(effect);
  auto* animation = new QVariantAnimation(part);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setDuration(durationMs);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  // The widget owns its effect and deletes it when another is set, so the animation must not rely
  // on it still existing.
  QPointer<EntranceEffect> drawn(effect);
  QObject::connect(animation, &QVariantAnimation::valueChanged, part, [drawn](const QVariant& value) {
    if (drawn) drawn->setProgress(value.toReal());
  });
  QObject::connect(animation, &QVariantAnimation::finished, part, [part, drawn] {
    // Removes only its own effect, not one set on the part since.
    if (drawn && part->graphicsEffect() == drawn) part->setGraphicsEffect(nullptr);
  });
  QTimer::singleShot(delayMs, animation, [animation] { animation->start(QAbstractAnimation::DeleteWhenStopped); });
}

void fadeIn(QWidget* part, int delayMs, int durationMs) { slideIn(part, 0, delayMs, durationMs); }

}  // namespace quorvel
