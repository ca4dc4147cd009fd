/*
 * Shows two tabs over a stack of two pages, each filled from its own observable list. Data arrives
 * by signal: when a list reports a change, showOfficial() or showMessages() reads its current
 * value and picks the spinner, error, empty or card view. Loading is asked for in selectTab(), and
 * only while the screen is visible; showEvent() repeats the selection so that a tab chosen earlier
 * gets its load. Both card columns end in a stretch item, which the code that fills, clears and
 * reads them has to allow for.
 */
#include "notifications_screen.h"

#include "app/core/images/network_pictures.h"
#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/common/views/plain_label.h"
#include "app/features/common/views/spinner.h"
#include "app/features/common/views/state_view.h"
#include "app/features/common/views/title_bar.h"
#include "app/features/feedback/state/remote_feedback_list.h"
#include "app/features/feedback/views/feedback_tile.h"
#include "app/features/notifications/state/bulletin_lists.h"
#include "app/features/notifications/state/unread_notifications.h"

#include "orv_singbox_plugin/core/utils/detached.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const AppTheme& theme() { return AppTheme::lightTheme(); }

// A scrolling column of cards on the screen's background.
QScrollArea* cardColumn(QVBoxLayout*& cards) {
  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget();
  // The name limits the background rule to this widget; a bare rule would cascade into the cards
  // inside it.
  body->setObjectName(QStringLiteral("CardColumn"));
  body->setStyleSheet(QStringLiteral("QWidget#CardColumn { background: %1; }").arg(AppTheme::css(theme().background)));
  cards = new QVBoxLayout(body);
  cards->setContentsMargins(14, 14, 14, 14);
  cards->setSpacing(12);
  // The stretch pushes cards to the top when there are few. It must stay the last item: new cards
  // are inserted at count() - 1, just before it, and clearCards() stops when it alone is left.
  cards->addStretch(1);
  scroll->setWidget(body);
  return scroll;
}

// Empties a column made by cardColumn() but keeps its closing stretch. With three cards the layout
// counts 4 items, so three are taken from the front and the loop ends at 1.
void clearCards(QVBoxLayout* cards) {
  while (cards->count() > 1) {
    QLayoutItem* item = cards->takeAt(0);
    // Deleting a layout item does not delete its widget, so the two are released separately. The
    // widget goes when control returns to the event loop, but it has already left the layout, so
    // bulletinTitles() and messageTiles() no longer see it.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}

// Stacks the parts in the middle of a new page, between two equal stretches. The page's layout
// takes the parts over as children, so they live as long as the page.
QWidget* centred(std::initializer_list<QWidget*> parts) {
  auto* page = new QWidget();
  auto* column = new QVBoxLayout(page);
  column->setSpacing(12);
  column->addStretch(1);
  for (QWidget* part : parts) column->addWidget(part, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return page;
}

// One bulletin of the "官方公告" tab.
QFrame* bulletinCard(const BulletinItem& item) {
  const AppTheme& t = theme();
  const bool renewal = item.type == BulletinType::vipRenewal;
  // One colour marks the kind of bulletin throughout the card: left edge, icon tile, small icon
  // and kind label all use it.
  const QColor tone = renewal ? t.amber : t.primary;
  auto* card = new QFrame();
  card->setObjectName(QStringLiteral("BulletinCard"));
  QColor edge = tone;
  // The thin outline uses the tone at a quarter of its opacity, while the 4 px left edge keeps it
  // in full.
  edge.setAlphaF(0.25);
  card->setStyleSheet(QStringLiteral("QFrame#BulletinCard { background: white; border: 1px solid %1; "
                                     "border-left: 4px solid %2; border-radius: 12px; }")
                          .arg(AppTheme::css(edge), AppTheme::css(tone)));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(12);
  auto* icon = new QLabel();
  icon->setFixedSize(40, 40);
  icon->setAlignment(Qt::AlignCenter);
  icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px; border: none;").arg(AppTheme::css(tone)));
  icon->setPixmap(MaterialIcons::pixmap(renewal ? QStringLiteral("card_giftcard") : QStringLiteral("campaign"), Qt::white, 22));
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout();
  column->setSpacing(4);
  auto* top = new QHBoxLayout();
  top->setSpacing(4);
  auto* kindIcon = new QLabel();
  kindIcon->setStyleSheet(QStringLiteral("border: none;"));
  kindIcon->setPixmap(MaterialIcons::pixmap(renewal ? QStringLiteral("star") : QStringLiteral("notifications_active"), tone, 14));
  top->addWidget(kindIcon);
  top->addWidget(plainLabel(renewal ? QStringLiteral("VIP续费") : QStringLiteral("系统公告"),
                            QStringLiteral("font-size: 11px; color: %1; border: none;").arg(AppTheme::css(tone))));
  top->addStretch(1);
  // The publish time is optional; without one both the clock and the date are left out, and the
  // kind label stands alone in its row.
  if (item.publishTime) {
    auto* clock = new QLabel();
    clock->setStyleSheet(QStringLiteral("border: none;"));
    clock->setPixmap(MaterialIcons::pixmap(QStringLiteral("schedule"), t.muted, 13));
    top->addWidget(clock);
    top->addWidget(plainLabel(bulletinDate(*item.publishTime),
                              QStringLiteral("font-size: 11px; color: %1; border: none;").arg(AppTheme::css(t.muted))));
  }
  column->addLayout(top);
  auto* title = plainLabel(item.title.isEmpty() ? QStringLiteral("公告") : item.title,
                           QStringLiteral("font-size: 15px; font-weight: 700; color: %1; border: none;")
                               .arg(AppTheme::css(t.textPrimary)));
  // bulletinTitles() finds the label by this name, so the two strings must stay the same.
  title->setObjectName(QStringLiteral("BulletinTitle"));
  column->addWidget(title);
  auto* text = plainLabel(item.content, QStringLiteral("font-size: 13px; color: %1; border: none;")
                                            .arg(AppTheme::css(t.textSecondary)));
  text->setWordWrap(true);
  column->addWidget(text);
  // The text column takes all spare width, which leaves the icon at its fixed 40.
  row->addLayout(column, 1);
  return card;
}

}  // namespace

// Builds every page up front and afterwards only switches between them. The feedback list is held
// by shared pointer for the life of the screen, whereas router, scope and bulletins are plain
// references that must outlive it. The three pointers that start as null are set further down,
// before the first call that uses them.
NotificationsScreen::NotificationsScreen(Router& router, AppScope& scope, QWidget* parent)
    : QWidget(parent),
      router_(router),
      scope_(scope),
      feedback_(scope.watch<RemoteFeedbackList>()),
      bulletins_(scope.get<OfficialBulletins>()),
      tabs_{new QPushButton(QStringLiteral("官方公告")), new QPushButton(QStringLiteral("我的消息"))},
      pages_(new QStackedWidget()),
      official_(new QStackedWidget()),
      error_(new QLabel()),
      retry_(new QPushButton(QStringLiteral("重试"))),
      bulletinCards_(nullptr),
      messages_(nullptr),
      messageCards_(nullptr) {
  const AppTheme& t = theme();
  setObjectName(QStringLiteral("notificationsScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#notificationsScreen { background: %1; }").arg(AppTheme::css(t.background)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TitleBar(QStringLiteral("消息通知"), router));

  auto* tabRow = new QWidget();
  tabRow->setObjectName(QStringLiteral("TabRow"));
  tabRow->setStyleSheet(QStringLiteral("QWidget#TabRow { background: white; }"));
  auto* tabs = new QHBoxLayout(tabRow);
  tabs->setContentsMargins(0, 0, 0, 0);
  tabs->setSpacing(0);
  for (int i = 0; i < 2; ++i) {
    tabs_[i]->setFixedHeight(44);
    tabs_[i]->setCursor(Qt::PointingHandCursor);
    // The tab is a constant made in each pass and captured by value, so each button keeps its own
    // tab after the loop ends.
    const Tab tab = i == 0 ? Tab::official : Tab::personal;
    connect(tabs_[i], &QPushButton::clicked, this, [this, tab] { selectTab(tab); });
    tabs->addWidget(tabs_[i], 1);
  }
  layout->addWidget(tabRow);

  // 官方公告
  official_->addWidget(centred({new Spinner()}));
  // The reason for a failure comes from the list's error, so it is shown literally, and it can be
  // selected for copying.
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setAlignment(Qt::AlignCenter);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  error_->setStyleSheet(QStringLiteral("font-size: 14px; color: %1; padding: 0 24px;").arg(AppTheme::css(t.error)));
  retry_->setProperty("kind", QStringLiteral("primary"));
  retry_->setFixedSize(120, 40);
  retry_->setCursor(Qt::PointingHandCursor);
  // The button calls reload(), where choosing a tab calls load(). Nothing is awaited here: the
  // outcome reaches the page through the changed signal connected below.
  connect(retry_, &QPushButton::clicked, this, [this] { runDetached(bulletins_.reload()); });
  official_->addWidget(centred({error_, retry_}));
  auto* bellOff = new QLabel();
  bellOff->setFixedSize(72, 72);
  bellOff->setAlignment(Qt::AlignCenter);
  bellOff->setStyleSheet(QStringLiteral("background: %1; border-radius: 36px;").arg(AppTheme::css(t.field)));
  bellOff->setPixmap(MaterialIcons::pixmap(QStringLiteral("notifications_off"), t.muted, 36));
  official_->addWidget(centred({bellOff,
                                plainLabel(QStringLiteral("暂无通知消息"), QStringLiteral("font-size: 15px; font-weight: 600; color: %1;")
                                                                           .arg(AppTheme::css(t.textSecondary))),
                                plainLabel(QStringLiteral("有新的通知时，会在这里显示"),
                                           QStringLiteral("font-size: 12px; color: %1;").arg(AppTheme::css(t.muted)))}));
  // The order of these additions is a contract with showOfficial(), which selects by number: 0
  // spinner, 1 error, 2 empty, 3 cards. A page inserted between them would shift the later ones.
  official_->addWidget(cardColumn(bulletinCards_));
  pages_->addWidget(official_);

  // 我的消息
  QScrollArea* messages = cardColumn(messageCards_);
  // The StateView wraps the card column and switches between it and its own loading, error and
  // empty views, so this tab needs no inner stack.
  messages_ = new StateView(messages);
  connect(messages_, &StateView::retry, this, [this] { runDetached(feedback_->reload()); });
  pages_->addWidget(messages_);
  layout->addWidget(pages_, 1);

  connect(&bulletins_, &Observable::changed, this, &NotificationsScreen::showOfficial);
  connect(feedback_.get(), &Observable::changed, this, &NotificationsScreen::showMessages);
  // The screen is not visible during construction, so this call only sets the button styles and
  // the page and starts no load. The two calls after it display whatever the lists hold already,
  // since a change made before the connections would not be signalled again.
  selectTab(Tab::official);
  showOfficial();
  showMessages();
}

QPushButton* NotificationsScreen::tabButton(Tab tab) const { return tabs_[tab == Tab::official ? 0 : 1]; }

// Records the tab, restyles both buttons and turns the page. It is also run again for the current
// tab by showEvent(), so it has to stay harmless when nothing changes.
void NotificationsScreen::selectTab(Tab tab) {
  tab_ = tab;
  const AppTheme& t = theme();
  for (int i = 0; i < 2; ++i) {
    // True when the button and the tab agree: button 0 with the official tab, or button 1 with the
    // personal one, where both comparisons are false and therefore equal.
    const bool selected = (i == 0) == (tab == Tab::official);
    // The unselected button keeps a transparent 2 px underline so that its text does not shift
    // when the selection moves.
    tabs_[i]->setStyleSheet(QStringLiteral("QPushButton { background: white; border: none; border-bottom: 2px solid %1; "
                                           "color: %2; font-size: 14px; font-weight: %3; }")
                                .arg(selected ? AppTheme::css(t.primary) : QStringLiteral("transparent"),
                                     AppTheme::css(selected ? t.primary : t.muted),
                                     selected ? QStringLiteral("700") : QStringLiteral("400")));
  }
  pages_->setCurrentIndex(tab == Tab::official ? 0 : 1);
  // A hidden screen requests nothing; tab_ keeps the choice until showEvent() comes back here. On
  // a visible screen a tap on the tab already selected asks for its load again.
  if (isVisible()) {
    if (tab == Tab::official) bulletins_.load();
    if (tab == Tab::personal) feedback_->load();
  }
}

// Qt marks the widget visible before it delivers this event, so the selectTab() call passes its
// isVisible() test and starts the load for the remembered tab.
void NotificationsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  selectTab(tab_);
}

// Mirrors the list's value into the page and officialState_, which are set together on each path.
// Loading and error are ruled out before value() is read. Both return early and leave the earlier
// cards in their hidden column, so bulletinTitles() still reports those until a new list arrives.
void NotificationsScreen::showOfficial() {
  const auto& value = bulletins_.value();
  if (value.isLoading()) {
    officialState_ = OfficialState::loading;
    official_->setCurrentIndex(0);
    return;
  }
  if (value.hasError()) {
    officialState_ = OfficialState::error;
    error_->setText(QStringLiteral("加载失败：") + value.errorMessage());
    official_->setCurrentIndex(1);
    return;
  }
  // Clearing comes before the empty test so that a list that has become empty also drops its old
  // cards.
  clearCards(bulletinCards_);
  const QList<BulletinItem>& items = value.value();
  if (items.isEmpty()) {
    officialState_ = OfficialState::empty;
    official_->setCurrentIndex(2);
    return;
  }
  // Inserting just before the stretch keeps the list's order: the first card goes in at 0, when
  // the count is 1, and the second at 1, when it is 2.
  for (const BulletinItem& item : items) bulletinCards_->insertWidget(bulletinCards_->count() - 1, bulletinCard(item));
  officialState_ = OfficialState::list;
  official_->setCurrentIndex(3);
}

// The counterpart of showOfficial() for feedback, with the same order of tests, but the StateView
// keeps the state and the error text is fixed instead of carrying the reason.
void NotificationsScreen::showMessages() {
  const auto& value = feedback_->value();
  if (value.isLoading()) {
    messages_->showLoading();
    return;
  }
  if (value.hasError()) {
    messages_->showError(QStringLiteral("加载失败，请稍后重试"));
    return;
  }
  clearCards(messageCards_);
  const QList<FeedbackListItem>& items = value.value();
  if (items.isEmpty()) {
    messages_->showEmpty(QStringLiteral("暂无消息"));
    return;
  }
  NetworkPictures& pictures = scope_.get<NetworkPictures>();
  // Walks from the end so that the last item of the list is on top: three items are added as 2, 1,
  // 0. The index is a signed int because the loop ends when it reaches -1.
  for (int i = int(items.size()) - 1; i >= 0; --i) {
    messageCards_->insertWidget(messageCards_->count() - 1, new FeedbackTile(items[i], pictures, false));
  }
  messages_->showContent();
}

// The label keeps its last message after a later load succeeds, so the state decides whether that
// text still counts.
QString NotificationsScreen::officialError() const {
  return officialState_ == OfficialState::error ? error_->text() : QString();
}

QStringList NotificationsScreen::bulletinTitles() const {
  QStringList titles;
  for (int i = 0; i < bulletinCards_->count(); ++i) {
    QWidget* card = bulletinCards_->itemAt(i)->widget();
    // The closing stretch is a layout item without a widget.
    if (!card) continue;
    if (auto* title = card->findChild<QLabel*>(QStringLiteral("BulletinTitle"))) titles << title->text();
  }
  return titles;
}

QList<FeedbackTile*> NotificationsScreen::messageTiles() const {
  QList<FeedbackTile*> tiles;
  for (int i = 0; i < messageCards_->count(); ++i) {
    // qobject_cast returns null for a null pointer, so the stretch drops out here without a test
    // of its own.
    if (auto* tile = qobject_cast<FeedbackTile*>(messageCards_->itemAt(i)->widget())) tiles << tile;
  }
  return tiles;
}

}  // namespace quorvel
