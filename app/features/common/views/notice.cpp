/*
 * Shows one short message as a frame that is a direct child of the screen, and finds it again by
 * its object name instead of keeping a pointer. Showing, hiding and querying all go through that
 * lookup, so the widget tree is the only record of what is displayed. The frame sizes and
 * positions itself, follows its screen's resizes through an event filter, and is removed by a
 * timer, by the next notice or by hide().
 */
#include "notice.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace quorvel {

namespace {

const char* const noticeName = "QuorvelNotice";

QColor backgroundOf(Notice::Kind kind) {
  const AppTheme& t = AppTheme::lightTheme();
  switch (kind) {
    case Notice::Kind::success: return t.secondary;
    case Notice::Kind::error: return t.error;
    case Notice::Kind::plain: break;
  }
  return t.notice;
}

// The notice keeps its place at the bottom of its screen, also when the
// screen is laid out after the notice was shown (a screen just navigated to).
class NoticeBox : public QFrame {
 public:
  NoticeBox(const QString& text, Notice::Kind kind, QWidget* screen)
      : QFrame(screen), kind_(kind), text_(new QLabel(text)) {
    setObjectName(QLatin1String(noticeName));
    setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 10px; }")
                      .arg(QLatin1String(noticeName), AppTheme::css(backgroundOf(kind))));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    if (kind != Notice::Kind::plain) {
      auto* icon = new QLabel();
      icon->setPixmap(MaterialIcons::pixmap(
          kind == Notice::Kind::success ? QStringLiteral("check_circle") : QStringLiteral("error_outline"), Qt::white, 18));
      icon->setStyleSheet(QStringLiteral("background: transparent;"));
      row->addWidget(icon, 0, Qt::AlignTop);
    }
    // Often the service's own message: never read it as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(kind == Notice::Kind::plain ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    text_->setStyleSheet(QStringLiteral("color: white; font-size: 14px; background: transparent;"));
    row->addWidget(text_, 1);
    screen->installEventFilter(this);
    place();
  }

  QString text() const { return text_->text(); }
  Notice::Kind kind() const { return kind_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize) place();
    return QFrame::eventFilter(watched, event);
  }

 private:
  void place() {
    auto* screen = parentWidget();
    // The width is the screen's less 48, at most 320 and at least 120: a 400 wide screen gives
    // 320, a 300 wide one 252, and a 150 wide one 120 instead of 102.
    const int width = qMax(qMin(screen->width() - 48, 320), 120);
    setFixedWidth(width);
    layout()->activate();
    // The text wraps, so the height is asked for only once the width is settled.
    setFixedHeight(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                 : layout()->totalSizeHint().height());
    // Centred, with the lower edge 90 above the screen's bottom: on a 400 by 800 screen a notice
    // 320 by 40 lands at (40, 670).
    move((screen->width() - width) / 2, screen->height() - height() - 90);
  }

  Notice::Kind kind_;
  QLabel* text_;
};

// The frame named as a notice is always a NoticeBox.
NoticeBox* shownOver(QWidget* screen) {
  // Only direct children are searched, so a notice shown over a widget nested deeper in the screen
  // is not mistaken for this screen's own.
  QFrame* frame = screen ? screen->findChild<QFrame*>(QLatin1String(noticeName), Qt::FindDirectChildrenOnly) : nullptr;
  return static_cast<NoticeBox*>(frame);
}

}  // namespace

void Notice::show(QWidget* screen, const QString& text, int durationMs, Kind kind) {
  if (!screen) return;
  // Deleted at once rather than with deleteLater(), so that the lookup by name cannot find the old
  // notice beside the new one. Deleting null does nothing.
  delete shownOver(screen);
  auto* box = new NoticeBox(text, kind, screen);
  box->show();
  box->raise();
  QPointer<QFrame> guard(box);
  // The box is the timer's context object, so a notice that is replaced or hidden early takes its
  // pending timeout with it and cannot cut short its successor.
  QTimer::singleShot(durationMs, box, [guard] {
    if (guard) guard->deleteLater();
  });
}

void Notice::hide(QWidget* screen) { delete shownOver(screen); }

QString Notice::current(QWidget* screen) {
  NoticeBox* box = shownOver(screen);
  return box ? box->text() : QString();
}

Notice::Kind Notice::currentKind(QWidget* screen) {
  NoticeBox* box = shownOver(screen);
  return box ? box->kind() : Kind::plain;
}

}  // namespace quorvel
