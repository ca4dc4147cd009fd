#pragma once
// PictureViewer: one picture over the whole window on black, fitted inside
// at first; the wheel (or the +/- keys) zooms about the pointer, a drag pans,
// a double click returns to the fitted view. The back arrow, Escape or the
// screen under it going away closes it.

#include <QImage>
#include <QPointer>
#include <QWidget>

class QToolButton;

namespace quorvel {

class PictureViewer : public QWidget {
  Q_OBJECT
 public:
  PictureViewer(QWidget* screen, QImage picture);

  qreal zoom() const { return zoom_; }
  QPointF offset() const { return offset_; }
  QToolButton* backButton() const { return back_; }
  // Zooms by `factor` about `anchor` (a point of the viewer), within 1x to 8x.
  void zoomBy(qreal factor, QPointF anchor);
  void panBy(QPointF delta);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QRectF fitted() const;  // the picture's place at zoom 1
  void clampOffset();

  QImage picture_;
  QPointer<QWidget> screen_;
  QToolButton* back_;
  qreal zoom_ = 1.0;
  QPointF offset_;
  QPointF lastDrag_;
};

}  // namespace quorvel
