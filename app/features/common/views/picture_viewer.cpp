/*
 * Paints one image over the window from two values, zoom_ and offset_, where offset_ is the shift
 * of the picture's centre from the viewer's centre. Wheel, keys and drags change them through
 * zoomBy() and panBy(), which limit the offset and ask for a repaint. fitted() supplies the size
 * at zoom 1 that both the limits and the painting build on, so a window resize needs no stored
 * layout, only a new limit on the offset.
 */
#include "picture_viewer.h"

#include "app/core/theme/material_icons.h"

#include <QKeyEvent>
#include <cmath>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>

namespace quorvel {

PictureViewer::PictureViewer(QWidget* screen, QImage picture)
    : QWidget(screen ? screen->window() : nullptr), picture_(std::move(picture)), screen_(screen), back_(new QToolButton(this)) {
  setObjectName(QStringLiteral("PictureViewer"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  back_->setIcon(MaterialIcons::icon(QStringLiteral("arrow_back"), Qt::white, 24));
  back_->setIconSize(QSize(24, 24));
  back_->setAutoRaise(true);
  back_->setCursor(Qt::PointingHandCursor);
  back_->move(8, 8);
  connect(back_, &QToolButton::clicked, this, &QWidget::close);
  // Without a screen there is no window to cover, so the viewer is left unshown.
  if (!parentWidget()) return;
  parentWidget()->installEventFilter(this);
  connect(screen, &QObject::destroyed, this, &QWidget::close);
  setGeometry(parentWidget()->rect());
  show();
  raise();
  setFocus();
}

bool PictureViewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    clampOffset();
  }
  return QWidget::eventFilter(watched, event);
}

QRectF PictureViewer::fitted() const {
  if (picture_.isNull()) return {};
  QSizeF size = picture_.size();
  // Scales up as well as down: a 1600 by 800 picture in a 400 by 800 viewer becomes 400 by 200,
  // placed at (0, 300).
  size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
  return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void PictureViewer::zoomBy(qreal factor, QPointF anchor) {
  const qreal next = qBound(1.0, zoom_ * factor, 8.0);
  // The point under the anchor stays under it.
  const QPointF centre = rect().center();
  // The anchor is converted to picture coordinates with the old zoom, so this must come before
  // zoom_ changes. Going from 1 to 2 with the anchor 100 right of the centre and no offset gives
  // the point 100 and a new offset of 100 - 200 = -100. The clamp that follows may still shift it.
  const QPointF picturePoint = (anchor - centre - offset_) / zoom_;
  zoom_ = next;
  offset_ = anchor - centre - picturePoint * zoom_;
  clampOffset();
  update();
}

void PictureViewer::panBy(QPointF delta) {
  offset_ += delta;
  clampOffset();
  update();
}

// The picture never leaves a gap on a side it overflows.
void PictureViewer::clampOffset() {
  const QRectF base = fitted();
  // Half of what overflows is the furthest the centre may move: a base width of 400 at zoom 2 in a
  // 400 wide viewer allows 200 either way. Where the picture does not overflow the result is 0,
  // which keeps it centred on that axis.
  const qreal spareX = qMax(0.0, (base.width() * zoom_ - width()) / 2);
  const qreal spareY = qMax(0.0, (base.height() * zoom_ - height()) / 2);
  offset_.setX(qBound(-spareX, offset_.x(), spareX));
  offset_.setY(qBound(-spareY, offset_.y(), spareY));
}

void PictureViewer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (picture_.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF base = fitted();
  const QPointF centre = QPointF(rect().center()) + offset_;
  QRectF target(QPointF(0, 0), base.size() * zoom_);
  target.moveCenter(centre);
  p.drawImage(target, picture_);
}

void PictureViewer::wheelEvent(QWheelEvent* event) {
  const qreal steps = event->angleDelta().y() / 120.0;
  // An ordinary wheel notch reports 120, so one notch zooms by 1.25 and one back by 0.8. The power
  // lets finer devices send fractions of a notch that add up to the same zoom.
  if (steps != 0) zoomBy(std::pow(1.25, steps), event->position());
  event->accept();
}

void PictureViewer::mousePressEvent(QMouseEvent* event) {
  lastDrag_ = event->position();
  event->accept();
}

void PictureViewer::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) {
    panBy(event->position() - lastDrag_);
    // Each move pans only by the distance since the previous one, so the reference point has to
    // advance every time.
    lastDrag_ = event->position();
  }
  event->accept();
}

void PictureViewer::mouseDoubleClickEvent(QMouseEvent* event) {
  zoom_ = 1.0;
  offset_ = {};
  update();
  event->accept();
}

void PictureViewer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
  } else if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) {
    zoomBy(1.25, rect().center());
  } else if (event->key() == Qt::Key_Minus) {
    // 0.8 is the inverse of 1.25, so a minus undoes a plus unless a zoom limit stepped in.
    zoomBy(0.8, rect().center());
  }
  event->accept();
}

}  // namespace quorvel
