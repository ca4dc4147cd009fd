/*
 * Shows the bulletins as a rotating strip of pages with a row of dots beneath. rebuild() turns the
 * list from BannerBulletins into pages and keeps the same list in shown_, so a page index is also
 * an item index; the click handler relies on that. A timer moves to the next page, and each change
 * of page or list ends in paintDots(). The renewal page acts through its button, while a click on
 * another page opens the bulletin in a dialog.
 */
#include "bulletin_banner.h"

#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/notifications/state/bulletin_lists.h"
#include "app/features/notifications/views/bulletin_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const AppTheme& theme() { return AppTheme::lightTheme(); }

// Plain text makes markup in a bulletin appear literally. The ignored horizontal size hint keeps a
// long line from widening the banner, and the complete text stays readable through the "full_text"
// property.
QLabel* oneLine(const QString& text, const QString& style) {
  auto* label = new QLabel();
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(style);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setProperty("full_text", text);
  label->setText(text);
  return label;
}

// The heading is fixed text and the item's title is not used; an item without content gets a
// general sentence instead.
QWidget* renewalPage(const BulletinItem& item, Router& router) {
  const AppTheme& t = theme();
  auto* page = new QWidget();
  page->setObjectName(QStringLiteral("RenewalPage"));
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(12, 0, 10, 0);
  row->setSpacing(10);
  auto* icon = new QLabel();
  icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("workspace_premium"), t.amber, 22));
  row->addWidget(icon);
  auto* words = new QVBoxLayout();
  words->setSpacing(0);
  words->addWidget(oneLine(QStringLiteral("VIP到期提醒"),
                           QStringLiteral("font-size: 13px; font-weight: 700; color: %1;").arg(AppTheme::css(t.textPrimary))));
  words->addWidget(oneLine(item.content.isEmpty() ? QStringLiteral("您的会员即将到期，及时续费") : item.content,
                           QStringLiteral("font-size: 11px; color: %1;").arg(AppTheme::css(t.textSecondary))));
  row->addLayout(words, 1);
  auto* renew = new QPushButton(QStringLiteral("续费"));
  renew->setCursor(Qt::PointingHandCursor);
  renew->setFixedHeight(26);
  renew->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 13px; "
                                      "padding: 0 12px; font-size: 12px; font-weight: 600; }")
                           .arg(AppTheme::css(t.amber)));
  // The page is the connection's context, so the handler goes when rebuild() discards the page.
  // The router must outlive the page.
  QObject::connect(renew, &QPushButton::clicked, page, [&router] { router.go(QStringLiteral("/subscription")); });
  row->addWidget(renew);
  return page;
}

QWidget* bulletinPage(const BulletinItem& item) {
  const AppTheme& t = theme();
  auto* page = new QWidget();
  page->setObjectName(QStringLiteral("BulletinPage"));
  page->setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(12, 0, 10, 0);
  row->setSpacing(10);
  auto* icon = new QLabel();
  icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("campaign"), t.primary, 22));
  row->addWidget(icon);
  auto* words = new QVBoxLayout();
  words->setSpacing(0);
  words->addWidget(oneLine(item.title, QStringLiteral("font-size: 13px; font-weight: 600; color: %1;")
                                           .arg(AppTheme::css(t.textPrimary))));
  if (!item.content.isEmpty()) {
    words->addWidget(oneLine(item.content, QStringLiteral("font-size: 11px; color: %1;").arg(AppTheme::css(t.textSecondary))));
  }
  row->addLayout(words, 1);
  auto* arrow = new QLabel();
  arrow->setPixmap(MaterialIcons::pixmap(QStringLiteral("chevron_right"), t.muted, 18));
  row->addWidget(arrow);
  // Lets clicks on the labels fall through to the page and on up to the banner's
  // mouseReleaseEvent(). It has to follow addLayout(): labels in the nested layout become children
  // of the page only then, and findChildren() would miss them earlier.
  for (QLabel* part : page->findChildren<QLabel*>()) part->setAttribute(Qt::WA_TransparentForMouseEvents);
  return page;
}

}  // namespace

BulletinBanner::BulletinBanner(Router& router, BannerBulletins& bulletins, QWidget* parent)
    : QFrame(parent), router_(router), bulletins_(bulletins), pages_(new QStackedWidget()), dots_(new QWidget()) {
  setObjectName(QStringLiteral("BulletinBanner"));
  // The selector names this object, so the white ground and round corners do not spread to frames
  // inside it, labels included.
  setStyleSheet(QStringLiteral("QFrame#BulletinBanner { background: white; border-radius: 14px; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(2);
  pages_->setFixedHeight(44);
  column->addWidget(pages_);
  dotRow_ = new QHBoxLayout(dots_);
  dotRow_->setContentsMargins(0, 0, 0, 2);
  dotRow_->setSpacing(4);
  dotRow_->setAlignment(Qt::AlignCenter);
  column->addWidget(dots_);
  advance_.setInterval(5000);
  connect(&advance_, &QTimer::timeout, this, &BulletinBanner::next);
  connect(&bulletins_, &Observable::changed, this, &BulletinBanner::rebuild);
  advance_.start();
  // The list may already be loaded, in which case no change signal would fill the banner.
  rebuild();
}

// A value without a list, as while loading, is treated as empty and hides the banner. Visibility
// and presenceChanged are updated on each call, even when the pages stay as they are.
void BulletinBanner::rebuild() {
  const QList<BulletinItem>* items = bulletins_.value().valueOrNull();
  const QList<BulletinItem> list = items ? *items : QList<BulletinItem>();
  const bool present = !list.isEmpty();
  if (list != shown_) {
    const int keep = pages_->currentIndex();
    while (pages_->count() > 0) {
      QWidget* old = pages_->widget(0);
      // Removed explicitly because deleteLater() only acts later; without this, count() would not
      // fall and the loop would not end.
      pages_->removeWidget(old);
      old->deleteLater();
    }
    for (const BulletinItem& item : list) {
      pages_->addWidget(item.type == BulletinType::vipRenewal ? renewalPage(item, router_) : bulletinPage(item));
    }
    shown_ = list;
    // Stays on the page the user was viewing where possible: index 3 becomes 1 when two pages
    // remain, and -1, from an empty stack, becomes 0.
    if (!list.isEmpty()) pages_->setCurrentIndex(qBound(0, keep, int(list.size()) - 1));
  }
  setVisible(present);
  emit presenceChanged(present);
  paintDots();
}

// Draws the dots anew for the current page. A single page gets none, and the old ones are removed
// before that check so dotCount() does not count leftovers.
void BulletinBanner::paintDots() {
  while (QLayoutItem* item = dotRow_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const int count = pages_->count();
  dots_->setVisible(count > 1);
  if (count < 2) return;
  const AppTheme& t = theme();
  for (int i = 0; i < count; ++i) {
    auto* dot = new QWidget();
    const bool current = i == pages_->currentIndex();
    // The current page's dot is a 14 by 5 bar, the others are 5 by 5.
    dot->setFixedSize(current ? 14 : 5, 5);
    QColor pale = t.primaryLight;
    pale.setAlphaF(0.35);
    dot->setStyleSheet(current ? QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2); "
                                                "border-radius: 2px;")
                                     .arg(AppTheme::css(t.primary), AppTheme::css(t.primaryLight))
                               : QStringLiteral("background: %1; border-radius: 2px;").arg(AppTheme::css(pale)));
    dotRow_->addWidget(dot);
  }
}

void BulletinBanner::next() {
  const int count = pages_->count();
  if (count < 2) return;
  // Wraps round: with three pages, index 2 leads to 3 % 3 = 0.
  setCurrentIndex((pages_->currentIndex() + 1) % count);
}

// Out-of-range values are clamped, so with three pages 7 selects 2 and -1 selects 0. The dots are
// repainted here because nothing listens to the stack's own page changes.
void BulletinBanner::setCurrentIndex(int index) {
  if (pages_->count() == 0) return;
  pages_->setCurrentIndex(qBound(0, index, pages_->count() - 1));
  paintDots();
}

// The stack reports -1 when empty; callers get 0 instead.
int BulletinBanner::currentIndex() const { return pages_->count() ? pages_->currentIndex() : 0; }
int BulletinBanner::pageCount() const { return pages_->count(); }
// isVisibleTo() asks whether the dots would show if the banner did, so the count is right even
// before the banner is on screen.
int BulletinBanner::dotCount() const { return dots_->isVisibleTo(this) ? dotRow_->count() : 0; }
QWidget* BulletinBanner::page(int index) const { return pages_->widget(index); }

void BulletinBanner::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  const int index = pages_->currentIndex();
  // Both the position and the stack's geometry are in the banner's coordinates, so a release on
  // the dots or in the margins opens nothing.
  if (index < 0 || index >= shown_.size() || !pages_->geometry().contains(event->position().toPoint())) return;
  const BulletinItem& item = shown_[index];
  if (item.type == BulletinType::vipRenewal) return;  // only its button acts
  new BulletinDialog(router_.topmost() ? router_.topmost() : window(), item.title, item.content);
}

}  // namespace quorvel
