/*
 * Covers the whole window with a dimming widget, centres a card in it, and reduces every way of
 * ending to one outcome. Buttons, outside taps, Escape and the loss of the screen go through
 * finish(), which records the outcome in Shared, emits done() and schedules deletion. The dialog
 * and each running result() hold Shared together, so a waiting coroutine can read the outcome
 * after the dialog is destroyed. An event filter on window, screen and card calls place() and
 * keeps the dialog's visibility in step with its screen.
 */
#include "overlay_dialog.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "orv_singbox_plugin/core/utils/async.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <optional>

namespace quorvel {

namespace {

const char* const overlayName = "QuorvelOverlayDialog";

}  // namespace

// Outlives the dialog, so that result() can still be awaited once it is gone.
struct OverlayDialog::Shared {
  detail::RaceSignal settled;  // finishes once
  std::optional<OverlayDialog::Outcome> outcome;
  // The first outcome wins and later calls are ignored. It is stored before the signal goes out,
  // so whoever is woken by the signal finds it set.
  void settle(OverlayDialog::Outcome o) {
    if (outcome) return;
    outcome = o;
    settled.finish();
  }
};

OverlayDialog::OverlayDialog(QWidget* screen, bool closesOnOutsideTap, int maxWidth)
    : QWidget(screen ? screen->window() : nullptr),
      shared_(std::make_shared<Shared>()),
      screen_(screen),
      card_(new QFrame(this)),
      content_(new QVBoxLayout(card_)),
      closesOnOutsideTap_(closesOnOutsideTap),
      maxWidth_(maxWidth) {
  // current() looks dialogs up by this name, so a subclass that renames itself would no longer be
  // found or replaced.
  setObjectName(QLatin1String(overlayName));
  setAttribute(Qt::WA_NoSystemBackground);
  // Without a focus policy and the setFocus() below, key presses would stay with the screen
  // underneath and Escape would not arrive here.
  setFocusPolicy(Qt::StrongFocus);
  card_->setObjectName(QStringLiteral("DialogCard"));
  card_->setAutoFillBackground(false);
  card_->setStyleSheet(QStringLiteral("QFrame#DialogCard { background: white; border-radius: 16px; }"));
  content_->setContentsMargins(0, 0, 0, 0);
  content_->setSpacing(0);
  auto* shadow = new QGraphicsDropShadowEffect(card_);
  shadow->setBlurRadius(24);
  shadow->setOffset(0, 6);
  shadow->setColor(AppTheme::lightTheme().shadow);
  card_->setGraphicsEffect(shadow);
  if (!screen) {
    shared_->settle(Outcome::dismissed);
    return;
  }
  // One dialog per screen: a new one replaces the one shown.
  if (OverlayDialog* other = current(screen); other && other != this) other->finish(Outcome::dismissed);
  // The backdrop covers the window; the dialog lives and hides with its screen.
  parentWidget()->installEventFilter(this);
  // When the screen is itself the window, the filter just installed already covers it.
  if (screen != parentWidget()) screen->installEventFilter(this);
  connect(screen, &QObject::destroyed, this, [this] { finish(Outcome::dismissed); });
  // Content added after this (and children shown later) asks for a new layout.
  card_->installEventFilter(this);
  place();
  // A dialog opened from a hidden screen stays hidden too; eventFilter() shows it when the screen
  // appears.
  if (!screen->isHidden()) show();
  raise();
  setFocus();
}

OverlayDialog::~OverlayDialog() {
  // The screen under it went away, or the dialog was deleted: no choice made.
  shared_->settle(Outcome::dismissed);
}

// Safe to call repeatedly, since only the first call has an effect. The outcome is settled before
// done() is emitted, so handlers already see finished() as true. Deletion is deferred because the
// call often comes from a click on one of the dialog's own children.
void OverlayDialog::finish(Outcome outcome) {
  if (shared_->outcome) return;
  shared_->settle(outcome);
  emit done(outcome);
  hide();
  deleteLater();
}

void OverlayDialog::setMaxHeightRatio(double ratio) {
  maxHeightRatio_ = ratio;
  place();
}

bool OverlayDialog::finished() const { return shared_->outcome.has_value(); }

QCoro::Task<OverlayDialog::Outcome> OverlayDialog::result() {
  std::shared_ptr<Shared> shared = shared_;  // the dialog may be gone when this resumes
  // The signal fires only once, so waiting for it after the outcome is known would never end;
  // hence the check first.
  if (!shared->outcome) co_await qCoro(&shared->settled, &detail::RaceSignal::finished);
  co_return shared->outcome.value_or(Outcome::dismissed);
}

OverlayDialog* OverlayDialog::current(QWidget* screen) {
  if (!screen) return nullptr;
  for (auto* dialog :
       screen->window()->findChildren<OverlayDialog*>(QLatin1String(overlayName), Qt::FindDirectChildrenOnly)) {
    // A finished dialog remains a child of the window until its deferred deletion runs, so it has
    // to be skipped here.
    if (dialog->screen_ == screen && !dialog->finished()) return dialog;
  }
  return nullptr;
}

void OverlayDialog::place() {
  QWidget* screen = parentWidget();
  // Resizing the card below can bring a layout request back through eventFilter(); the flag stops
  // place() from entering itself.
  if (!screen || placing_) return;
  placing_ = true;
  setGeometry(screen->rect());
  // At least 20 stays free on each side: with a maximum of 340, a 390 wide window gives 340 and a
  // 320 wide one 280.
  const int width = qMin(maxWidth_, screen->width() - 40);
  card_->setFixedWidth(width);
  // Measured afresh each time: the content may have grown since.
  card_->setMinimumHeight(0);
  card_->setMaximumHeight(QWIDGETSIZE_MAX);
  content_->activate();
  const int wanted = content_->hasHeightForWidth() ? content_->totalHeightForWidth(width)
                                                   : content_->totalSizeHint().height();
  // In a window 800 high with the ratio at 0.85, content wanting 900 is held to 680 and the card
  // starts at y 60; content wanting 300 keeps its 300.
  const int height = qMin(wanted, int(screen->height() * maxHeightRatio_));
  card_->setFixedHeight(height);
  card_->move((screen->width() - width) / 2, (screen->height() - height) / 2);
  placing_ = false;
}

QToolButton* OverlayDialog::addCloseButton(QWidget* header) {
  auto* close = new QToolButton(header);
  close->setObjectName(QStringLiteral("DialogClose"));
  close->setIcon(MaterialIcons::icon(QStringLiteral("close"), Qt::white, 20));
  close->setIconSize(QSize(20, 20));
  close->setFixedSize(32, 32);
  close->setCursor(Qt::PointingHandCursor);
  close->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 16px; }")
                           .arg(AppTheme::css(AppTheme::lightTheme().onPrimaryGlass)));
  // Placed from the card's maximum width: for 340 the button starts at 296 and, being 32 wide,
  // ends 12 short of the edge.
  close->move(maxWidth_ - 44, 12);
  connect(close, &QToolButton::clicked, this, [this] { finish(Outcome::dismissed); });
  return close;
}

bool OverlayDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  // A finished dialog ignores its screen, otherwise a Show event arriving before the deferred
  // deletion would bring it back.
  if (watched == screen_ && screen_ != parentWidget() && !finished()) {
    if (event->type() == QEvent::Hide) hide();
    if (event->type() == QEvent::Show) {
      show();
      raise();
    }
  }
  if (watched == card_ && event->type() == QEvent::LayoutRequest) place();
  return QWidget::eventFilter(watched, event);
}

void OverlayDialog::mousePressEvent(QMouseEvent* event) {
  if (!card_->geometry().contains(event->position().toPoint()) && closesOnOutsideTap_) {
    finish(Outcome::dismissed);
  }
  event->accept();  // the screen under the backdrop gets no taps
}

void OverlayDialog::keyPressEvent(QKeyEvent* event) {
  // Escape obeys the same switch as an outside tap. The key is accepted either way, so it does not
  // travel on to the parent window.
  if (event->key() == Qt::Key_Escape && closesOnOutsideTap_) finish(Outcome::dismissed);
  event->accept();
}

void OverlayDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppTheme::lightTheme().scrim);
}

}  // namespace quorvel
