#include "progress_dialog.h"

#include "app/core/theme/app_theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

ProgressDialog::ProgressDialog(QWidget* parent, const QString& text) : QDialog(parent), label_(new QLabel(text)) {
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(160, 130);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  label_->setAlignment(Qt::AlignCenter);
  label_->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(AppTheme::css(AppTheme::lightTheme().textPrimary)));
  layout->addWidget(label_);
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 30) % 360;
    update();
  });
  timer->start(80);
}

QString ProgressDialog::text() const { return label_->text(); }

void ProgressDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void ProgressDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(rect(), AppTheme::lightTheme().radius, AppTheme::lightTheme().radius);
  QPen pen(AppTheme::lightTheme().primary, 4);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  QRect arc(width() / 2 - 18, 22, 36, 36);
  p.drawArc(arc, -angle_ * 16, 270 * 16);
}

}  // namespace quorvel
