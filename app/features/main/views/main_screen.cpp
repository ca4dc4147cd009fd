/*
 * Stacks the tab pages above a bottom bar and floats the invite button over both. A click on the
 * bar only asks the router to navigate; the visible page changes when setLocation is called. The
 * page stack's current index is the one record of the selected tab, and the icons, text colors and
 * invite position are all derived from it.
 */
#include "main_screen.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/invite/views/pulsating_invite_button.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

struct NavItem {
  const char* label;
  const char* path;
  const char* image;
};

// The order is shared with the page stack and indexFor: entry 1, page 1 and index 1 are all the
// subscription tab. Reordering one means reordering all three.
constexpr NavItem navItems[] = {
    {"主页", "/home", "home"},
    {"套餐", "/subscription", "subscription"},
    {"我的", "/profile", "profile"},
};

// The tab image in its state; a home icon stands in when it cannot be loaded.
QIcon navIcon(const char* image, bool selected) {
  QPixmap pm(QStringLiteral(":/assets/images/%1_%2.png")
                 .arg(QLatin1String(image), selected ? QStringLiteral("selected") : QStringLiteral("unselected")));
  if (pm.isNull()) {
    const AppTheme& t = AppTheme::lightTheme();
    return MaterialIcons::icon(QStringLiteral("home"), selected ? t.primary : t.muted, 24);
  }
  return QIcon(pm);
}

// Fills the slot of a tab that has no factory, so the pages after it keep their indices.
QWidget* emptyPage() {
  auto* page = new QWidget();
  page->setObjectName(QStringLiteral("Page"));
  return page;
}

}  // namespace

MainScreen::MainScreen(Router& router, Tabs tabs, QWidget* parent)
    : QWidget(parent), router_(router), pages_(new QStackedWidget()) {
  setObjectName(QStringLiteral("MainScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Each factory runs once, here, and the stack takes ownership of the page it returns.
  for (const auto& make : {tabs.home, tabs.subscription, tabs.profile}) pages_->addWidget(make ? make() : emptyPage());
  layout->addWidget(pages_, 1);

  auto* bar = new QWidget();
  bar->setObjectName(QStringLiteral("BottomNavigation"));
  bar->setFixedHeight(65);
  // The object name in the selector keeps the background and border off the widgets inside the
  // bar.
  bar->setStyleSheet(QStringLiteral("QWidget#BottomNavigation { background: white; border-top: 1px solid %1; }")
                         .arg(AppTheme::css(AppTheme::lightTheme().divider)));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 4, 0, 4);
  for (size_t i = 0; i < items_.size(); ++i) {
    auto* item = new QToolButton();
    item->setText(QString::fromUtf8(navItems[i].label));
    item->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    item->setIconSize(QSize(26, 26));
    item->setAutoRaise(true);
    item->setCursor(Qt::PointingHandCursor);
    item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    const QString path = QLatin1String(navItems[i].path);
    connect(item, &QToolButton::clicked, this, [this, path] { router_.go(path); });
    items_[i] = item;
    row->addWidget(item);
  }
  layout->addWidget(bar);

  // Not added to the layout, so placeInvite has to position it by hand whenever the size or the
  // tab changes.
  invite_ = new PulsatingInviteButton([this] { router_.push(QStringLiteral("/invite")); }, this);
  invite_->raise();
  refreshItems();
}

// Only exact matches count; "/home" and any unknown location give tab 0.
int MainScreen::indexFor(const QString& location) {
  if (location == QStringLiteral("/subscription")) return 1;
  if (location == QStringLiteral("/profile")) return 2;
  return 0;
}

void MainScreen::setLocation(const QString& location) {
  // Must come first, since both calls below read the current index.
  pages_->setCurrentIndex(indexFor(location));
  refreshItems();
  placeInvite();
}

int MainScreen::currentIndex() const { return pages_->currentIndex(); }

QWidget* MainScreen::tab(int index) const { return pages_->widget(index); }

void MainScreen::refreshItems() {
  const AppTheme& t = AppTheme::lightTheme();
  for (size_t i = 0; i < items_.size(); ++i) {
    const bool selected = int(i) == pages_->currentIndex();
    items_[i]->setIcon(navIcon(navItems[i].image, selected));
    items_[i]->setStyleSheet(QStringLiteral("QToolButton { border: none; font-size: 12px; color: %1; }")
                                 .arg(selected ? t.primary.name() : t.muted.name()));
  }
}

void MainScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeInvite();
}

// Over the home tab the button sits higher, beside the connect button's
// caption: the mode and service selectors take the bottom of that tab.
void MainScreen::placeInvite() {
  // In a 400 x 800 window the 80-unit button goes to x = 400 - 16 - 80 = 304, and to y = 800 - 260
  // - 80 = 460 over the home tab or 570 over the others.
  const int fromBottom = pages_->currentIndex() == 0 ? kInviteOverHome : kInvite;
  invite_->move(width() - 16 - invite_->width(), height() - fromBottom - invite_->height());
  invite_->raise();
}

}  // namespace quorvel
