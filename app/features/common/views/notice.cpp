#include "notice.h"

#include "app/core/theme/app_theme.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace quorvel {

namespace {

const char* const noticeName = "QuorvelNotice";

// The notice keeps its place at the bottom of its screen, also when the
// screen is laid out after the notice was shown (a screen just navigated to).
class NoticeLabel : public QLabel {
 public:
  NoticeLabel(const QString& text, QWidget* screen) : QLabel(text, screen) {
    setObjectName(QLatin1String(noticeName));
    // Notices often carry the service's own message: never read it as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 10px; padding: 10px 14px; font-size: 14px;")
                      .arg(AppTheme::css(AppTheme::lightTheme().notice)));
    screen->installEventFilter(this);
    place();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize) place();
    return QLabel::eventFilter(watched, event);
  }

 private:
  void place() {
    auto* screen = parentWidget();
    setFixedWidth(qMax(qMin(screen->width() - 48, 320), 120));
    adjustSize();
    move((screen->width() - width()) / 2, screen->height() - height() - 90);
  }
};

}  // namespace

void Notice::show(QWidget* screen, const QString& text, int durationMs) {
  if (!screen) return;
  if (auto* old = screen->findChild<QLabel*>(QLatin1String(noticeName), Qt::FindDirectChildrenOnly)) delete old;
  auto* label = new NoticeLabel(text, screen);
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
