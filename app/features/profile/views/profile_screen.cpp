/*
 * Builds the profile tab and ties it to shared state. The constructor lays out the bar, the header
 * card wrapped in load_, the upgrade button and the menu, and files each row under its title in
 * rows_. From then on refreshParts() brings the buttons, the red dot and the autostart switch in
 * line whenever a watched source publishes. The user is loaded on the first show and again by the
 * refresh button, and both report through load_. The coroutines here hold the screen through a
 * QPointer, because it can be deleted while they wait.
 */
#include "profile_screen.h"

#include "app/core/autostart/autostart_setting.h"
#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/auth/state/auth.h"
#include "app/features/common/views/fade_in.h"
#include "app/features/common/views/inline_state.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/notice.h"
#include "app/features/notifications/state/unread_notifications.h"
#include "app/features/profile/state/checkin_status.h"
#include "app/features/profile/state/vip_status.h"
#include "app/features/profile/views/profile_header_card.h"
#include "app/features/profile/views/profile_menu.h"
#include "app/features/update/state/app_update.h"
#include "app/features/update/views/update_dialog.h"
#include "app/features/web/views/web_screens.h"

#include "orv_singbox_plugin/core/utils/detached.h"
#include "orv_singbox_plugin/features/connection/notifier/connection_notifier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

// The header card is built from auth_, vip_ and checkin_, so these members have to be initialised
// before header_. load_ starts as null because it wraps header_ and is created further down,
// before anything uses it.
ProfileScreen::ProfileScreen(Router& router, AppScope& scope, UrlOpener& opener, Clipboard& clipboard, QWidget* parent)
    : QWidget(parent),
      router_(router),
      scope_(scope),
      opener_(opener),
      clipboard_(clipboard),
      auth_(scope.watch<Auth>()),
      checkin_(scope.watch<CheckinStatus>()),
      vip_(scope.watch<VipStatus>()),
      unread_(scope.get<UnreadNotifications>()),
      autostart_(scope.get<AutostartSetting>()),
      load_(nullptr),
      header_(new ProfileHeaderCard(auth_, vip_, checkin_)),
      bind_(new QPushButton(QStringLiteral("绑定账号"))),
      refresh_(new QToolButton()),
      upgrade_(new QPushButton(QStringLiteral("升级会员套餐"))) {
  const AppTheme& t = AppTheme::lightTheme();
  setObjectName(QStringLiteral("profileScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new QWidget();
  bar->setObjectName(QStringLiteral("ProfileBar"));
  bar->setFixedHeight(52);
  bar->setStyleSheet(QStringLiteral("QWidget#ProfileBar { background: white; }"));
  auto* top = new QHBoxLayout(bar);
  top->setContentsMargins(16, 0, 10, 0);
  auto* title = new QLabel(QStringLiteral("个人中心"));
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(AppTheme::css(t.textPrimary)));
  top->addWidget(title);
  top->addStretch(1);
  bind_->setFlat(true);
  bind_->setCursor(Qt::PointingHandCursor);
  bind_->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; font-size: 14px; padding: 6px; }")
                           .arg(AppTheme::css(t.primary)));
  top->addWidget(bind_);
  refresh_->setAutoRaise(true);
  refresh_->setIconSize(QSize(22, 22));
  refresh_->setCursor(Qt::PointingHandCursor);
  top->addWidget(refresh_);
  layout->addWidget(bar);

  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget();
  body->setObjectName(QStringLiteral("ProfileBody"));
  body->setStyleSheet(QStringLiteral("QWidget#ProfileBody { background: %1; }").arg(AppTheme::css(t.background)));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(14, 14, 14, 84);  // the last card clears the floating invite button
  column->setSpacing(14);
  load_ = new InlineState(header_);
  column->addWidget(load_);
  upgrade_->setFixedHeight(46);
  upgrade_->setCursor(Qt::PointingHandCursor);
  upgrade_->setIcon(MaterialIcons::icon(QStringLiteral("workspace_premium"), Qt::white, 20));
  upgrade_->setStyleSheet(QStringLiteral("QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, "
                                         "stop:1 %2); color: white; border: none; border-radius: 23px; font-size: 15px; "
                                         "font-weight: 600; }")
                              .arg(AppTheme::css(t.gold), AppTheme::css(t.goldDeep)));
  column->addWidget(upgrade_);

  auto* menu = new QWidget();
  auto* cards = new QVBoxLayout(menu);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(14);
  // The title doubles as the key for row(), so titles must be unique across all cards: a second
  // row with the same title would replace the first in the map. Code that looks a row up has to
  // use exactly the same text.
  auto add = [this](MenuCard* card, MenuEntry entry) { rows_[entry.title] = card->add(entry); };
  // Keeps only the pointer to the location, so it must be given string literals, which live as
  // long as the program. A pointer into a temporary would dangle by the time of the click.
  auto pushing = [this](const char* location) { return [this, location] { push(QLatin1String(location)); }; };
  for (auto [icon, color, title, location] :
       {std::tuple{"card_giftcard", t.orange, "邀请福利", "/invite"}, std::tuple{"receipt_long", t.primary, "我的订单", "/orders"},
        std::tuple{"play_circle_outline", t.violet, "使用教程", "/tutorial"}}) {
    auto* single = new MenuCard();
    add(single, {QLatin1String(icon), color, QString::fromUtf8(title), pushing(location)});
    cards->addWidget(single);
  }
  auto* general = new MenuCard(QStringLiteral("通用设置"));
  // The notifications are marked as read before the page opens, and the page waits for that. If
  // the screen is gone by then, nothing is pushed.
  add(general, {QStringLiteral("notifications_none"), t.amber, QStringLiteral("消息通知"), [this] {
                  runDetached([](QPointer<ProfileScreen> self, UnreadNotifications& unread) -> QCoro::Task<> {
                    co_await unread.markAllRead();
                    if (self) self->push(QStringLiteral("/notifications"));
                  }(this, unread_));
                }});
  add(general, {QStringLiteral("devices"), t.teal, QStringLiteral("设备管理"), pushing("/device-management")});
  // The click has already turned the row when this runs, so isChecked() is the state the user
  // asked for, not the old one. The row is looked up at click time because it does not exist yet
  // while the entry is being built.
  add(general, {QStringLiteral("power_settings_new"), t.secondary, QStringLiteral("开机自启动"),
                [this] { setAutostart(row(QStringLiteral("开机自启动"))->isChecked()); }, false, QColor(), true});
  cards->addWidget(general);
  auto* support = new MenuCard(QStringLiteral("支持与帮助"));
  add(support, {QStringLiteral("headset_mic"), t.primary, QStringLiteral("在线客服"), pushing("/customer-service")});
  add(support, {QStringLiteral("feedback"), t.secondary, QStringLiteral("反馈建议"), pushing("/feedback")});
  add(support, {QStringLiteral("system_update"), t.violet, QStringLiteral("检测更新"), [this] {
                  // The dialog belongs on the topmost page; this screen is the fallback when the
                  // router reports none. The pointer is a QPointer because the check outlives this
                  // call.
                  runDetached(checkForUpdateNow(QPointer<QWidget>(router_.topmost() ? router_.topmost() : this),
                                                scope_.watch<AppUpdate>(), opener_, clipboard_, updatePage(router_)));
                }});
  add(support, {QStringLiteral("info_outline"), t.textSecondary, QStringLiteral("关于我们"), pushing("/about")});
  cards->addWidget(support);
  auto* last = new MenuCard();
  add(last, {QStringLiteral("logout"), t.error, QStringLiteral("退出登录"), [this] { signOut(); }, false});
  add(last, {QStringLiteral("delete_outline"), t.muted, QStringLiteral("注销账户"), pushing("/account-deletion"), true,
             t.muted});
  cards->addWidget(last);
  column->addWidget(menu);
  column->addStretch(1);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);

  connect(bind_, &QPushButton::clicked, this, [this] { push(QStringLiteral("/bind-account")); });
  connect(refresh_, &QToolButton::clicked, this, &ProfileScreen::refreshProfile);
  connect(upgrade_, &QPushButton::clicked, this, [this] { router_.go(QStringLiteral("/subscription")); });
  // The card only reports the outcome and the screen words it. The notice goes to the topmost
  // page, since a failure can arrive when another page already covers this one.
  connect(header_, &ProfileHeaderCard::checkedIn, this, [this](bool ok) {
    Notice::show(router_.topmost() ? router_.topmost() : this, ok ? QStringLiteral("签到成功！") : QStringLiteral("签到失败"),
                 Notice::defaultMs, ok ? Notice::Kind::success : Notice::Kind::error);
  });
  connect(auth_.get(), &Observable::changed, this, &ProfileScreen::refreshParts);
  connect(&unread_, &Observable::changed, this, &ProfileScreen::refreshParts);
  connect(vip_.get(), &Observable::changed, this, &ProfileScreen::refreshParts);
  // Autostart publishes through its preference object, so that is what is watched; the switch then
  // also follows a change made elsewhere.
  connect(&autostart_.preference(), &Observable::changed, this, &ProfileScreen::refreshParts);
  fadeIn(upgrade_, 200);
  fadeIn(menu, 400);
  // Also gives the button its first icon, which is not set where the button is laid out.
  setRefreshing(false);
  // The header stays in the loading state until the first load started by showEvent() ends, or a
  // later refresh succeeds.
  load_->showLoading();
  refreshParts();
}

ProfileScreen::~ProfileScreen() = default;

// Gives nullptr for an unknown title, so callers either test the result or rely on a row the
// constructor adds.
MenuRow* ProfileScreen::row(const QString& title) const {
  auto it = rows_.find(title);
  return it == rows_.end() ? nullptr : it->second;
}

void ProfileScreen::push(const QString& location) { router_.push(location); }

// Derives everything from the current values and can be called at any time, in any order with the
// signals.
void ProfileScreen::refreshParts() {
  const std::optional<User>& user = auth_->value().user;
  // One non-empty contact, phone or e-mail, is enough to count as bound; a missing user is not
  // bound and sees the button.
  const bool bound = user && ((user->tel && !user->tel->isEmpty()) || (user->email && !user->email->isEmpty()));
  bind_->setVisible(!bound);
  upgrade_->setVisible(!vip_->value().isVip && !vip_->value().isSvip);
  if (MenuRow* notifications = row(QStringLiteral("消息通知"))) notifications->setBadge(unread_.value());
  // setChecked() moves the switch but does not emit clicked, so following the stored value cannot
  // start another change.
  if (MenuRow* autostart = row(QStringLiteral("开机自启动"))) autostart->setChecked(autostart_.enabled());
}

// Asks for the new state and then shows whichever state really holds. The row is used without a
// null test because the constructor adds it for good.
void ProfileScreen::setAutostart(bool on) {
  MenuRow* switchRow = row(QStringLiteral("开机自启动"));
  switchRow->setEnabled(false);  // one change at a time
  runDetached([](QPointer<ProfileScreen> self, QPointer<MenuRow> switchRow, AutostartSetting& setting,
                 bool on) -> QCoro::Task<> {
    const QString error = co_await setting.setEnabled(on);
    if (!self || !switchRow) co_return;
    switchRow->setEnabled(true);
    // The switch is set from the setting and not from the request: if turning it on failed and the
    // setting is still off, it moves back to off. This happens before the notice, so both tell the
    // same story.
    switchRow->setChecked(setting.enabled());
    if (!error.isEmpty()) {
      Notice::show(self->router_.topmost() ? self->router_.topmost() : self.data(),
                   on ? QStringLiteral("开机自启动设置失败") : QStringLiteral("关闭开机自启动失败"), Notice::defaultMs,
                   Notice::Kind::error);
    }
  }(this, switchRow, autostart_, on));
}

// Keeps the flag, the button and its icon in step; change them only through here. The flag is what
// refreshProfile() tests.
void ProfileScreen::setRefreshing(bool refreshing) {
  refreshing_ = refreshing;
  const AppTheme& t = AppTheme::lightTheme();
  refresh_->setEnabled(!refreshing);
  refresh_->setIcon(MaterialIcons::icon(refreshing ? QStringLiteral("hourglass_empty") : QStringLiteral("refresh"),
                                        refreshing ? t.muted : t.textPrimary, 22));
}

// Every show updates the parts, but only the first one loads the user.
void ProfileScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refreshParts();
  if (loaded_) return;
  // Set before the load starts, so a second show during the wait does not start another. It stays
  // set after a failure too; from then on the refresh button is the way to try again.
  loaded_ = true;
  runDetached([](QPointer<ProfileScreen> self, std::shared_ptr<Auth> auth) -> QCoro::Task<> {
    // The locally stored state is restored first, because the request that follows works on the
    // same Auth object. The screen is tested after each wait, since either one can outlast it.
    co_await auth->hydrateFromLocal();
    if (!self) co_return;
    std::optional<QString> failure = co_await auth->refreshUserInfo();
    if (!self) co_return;
    if (failure) {
      self->load_->showError(QStringLiteral("加载用户信息失败: ") + *failure, false);
    } else {
      self->load_->showContent();
    }
  }(this, auth_));
}

void ProfileScreen::refreshProfile() {
  if (refreshing_) return;
  setRefreshing(true);
  runDetached([](QPointer<ProfileScreen> self, std::shared_ptr<Auth> auth) -> QCoro::Task<> {
    std::optional<QString> failure = co_await auth->refreshUserInfo();
    if (!self) co_return;
    // Comes before the outcome is looked at, so the button is usable again after a failure as
    // well. A failure shows only a notice and leaves the header as it was.
    self->setRefreshing(false);
    if (failure) {
      Notice::show(self->router_.topmost() ? self->router_.topmost() : self.data(), *failure);
    } else {
      self->load_->showContent();  // also after a failed first load
    }
  }(this, auth_));
}

// Asks for confirmation, then ends the connection, signs out and goes to the login page, in that
// order. Router, scope and auth are passed separately, so the steps after the confirmation do not
// touch the screen and go on even if it is deleted on the way. The router and the scope are plain
// references and must outlive the coroutine.
void ProfileScreen::signOut() {
  runDetached([](QPointer<ProfileScreen> self, Router& router, AppScope& scope,
                 std::shared_ptr<Auth> auth) -> QCoro::Task<> {
    auto* dialog = new MessageDialog(router.topmost() ? router.topmost() : self.data(), QStringLiteral("退出登录"),
                                     QStringLiteral("确定要退出当前账号吗？"),
                                     {QStringLiteral("确定"), QStringLiteral("取消")});
    dialog->setPrimaryDestructive();
    const OverlayDialog::Outcome choice = co_await dialog->result();
    // Anything but the primary button, such as cancelling, ends here with nothing changed.
    if (!self || choice != OverlayDialog::Outcome::primary) co_return;
    // An exception from ending the connection is swallowed, so it cannot keep the user signed in.
    try {
      co_await scope.get<ConnectionNotifier>().abortConnection();
    } catch (...) {
    }
    std::optional<QString> refusal = co_await auth->logoutServer();
    // Signed out here whatever the service said; its refusal is only told.
    router.go(QStringLiteral("/login"));
    // Shown after the move to the login page, so topmost() is asked for the page the user now sees
    // and not for the one being left.
    if (refusal) Notice::show(router.topmost(), *refusal);
  }(this, router_, scope_, auth_));
}

}  // namespace quorvel
