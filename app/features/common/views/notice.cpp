#include "notice.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace quorvel {

namespace {
const char* const noticeName = "QuorvelNotice";
}

void Notice::show(QWidget* screen, const QString& text, int durationMs) {
  if (!screen) return;
  if (auto* old = screen->findChild<QLabel*>(QLatin1String(noticeName), Qt::FindDirectChildrenOnly)) delete old;
  auto* label = new QLabel(text, screen);
  label->setObjectName(QLatin1String(noticeName));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral(
      "background: rgba(15,23,42,0.88); color: white; border-radius: 10px; padding: 10px 14px; font-size: 14px;"));
  const int width = qMin(screen->width() - 48, 320);
  label->setFixedWidth(qMax(width, 120));
  label->adjustSize();
  label->move((screen->width() - label->width()) / 2, screen->height() - label->height() - 90);
  label->show();
  label->raise();
  QPointer<QLabel> guard(label);
  QTimer::singleShot(durationMs, label, [guard] {
    if (guard) guard->deleteLater();
  });
}

void Notice::hide(QWidget* screen) {
  if (!screen) return;
  delete screen->findChild<QLabel*>(QLatin1String(noticeName), Qt::FindDirectChildrenOnly);
}

QString Notice::current(QWidget* screen) {
  if (!screen) return {};
  auto* label = screen->findChild<QLabel*>(QLatin1String(noticeName), Qt::FindDirectChildrenOnly);
  return label ? label->text() : QString();
}

}  // namespace quorvel
