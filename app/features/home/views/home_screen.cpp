/*
 * Joins the app's shared notifiers to the widgets of the connect page. The constructor builds the
 * layout, connects the signals and draws the first state; later changes of the VPN state, region,
 * active proxy or service mode lead to refresh(), which redraws from the current values.
 * Connection changes pass through onConnectionChanged() first, which renews the options comparison
 * that a tap on the connect button reads. Taps start detached coroutines, and those that touch the
 * screen after a wait hold it in a QPointer.
 */
#include "home_screen.h"

#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/home/state/connection_prompts.h"
#include "app/features/home/state/vpn_connection_provider.h"
#include "app/features/home/state/vpn_state_notifier.h"
#include "app/features/home/state/vpn_status_sync.h"
#include "app/features/home/views/connection_button.h"
#include "app/features/common/views/fade_in.h"
#include "app/features/home/views/current_node_card.h"
#include "app/features/home/views/mode_selector.h"
#include "app/features/home/views/service_mode_selector.h"
#include "app/features/nodes/state/region_selection.h"
#include "app/features/notifications/state/bulletin_lists.h"
#include "app/features/notifications/state/unread_notifications.h"
#include "app/features/notifications/views/bulletin_banner.h"
#include "app/features/update/state/app_update.h"
#include "app/features/update/views/update_dialog.h"
#include "app/features/web/views/web_screens.h"

#include "orv_singbox_plugin/core/utils/detached.h"
#include "orv_singbox_plugin/features/config_option/notifier/config_option_notifier.h"
#include "orv_singbox_plugin/features/connection/notifier/connection_notifier.h"
#include "orv_singbox_plugin/features/proxy/notifier/active_proxy_notifier.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

// Members are initialised in the order the header declares them, not the order listed here. sync_
// is built from connection_ and state_, so it must stay declared after both. proxy_ is a shared
// pointer that keeps the observed notifier alive for the screen.
HomeScreen::HomeScreen(Router& router, AppScope& scope, UrlOpener& opener, Clipboard& clipboard, QWidget* parent)
    : QWidget(parent),
      router_(router),
      scope_(scope),
      opener_(opener),
      clipboard_(clipboard),
      state_(scope.get<VpnStateNotifier>()),
      connection_(scope.get<ConnectionNotifier>()),
      regions_(scope.get<RegionSelection>()),
      provider_(scope.get<VpnConnectionProvider>()),
      proxy_(ActiveProxyNotifier::observe(scope)),
      sync_(new VpnStatusSync(connection_, state_, this)),
      status_(new QLabel(this)),
      bell_(new QToolButton(this)),
      banner_(new QWidget(this)),
      card_(new CurrentNodeCard(this)),
      button_(new ConnectionButton(this)),
      modes_(new ConnectionModeSelector(this)),
      services_(new ServiceModeSelector(this)) {
  const AppTheme& t = AppTheme::lightTheme();
  setObjectName(QStringLiteral("homeScreen"));
  // Everything fits the window's fixed height: the gaps are set one by one.
  // None is next to the connect button, whose stage keeps room of its own
  // around the disc (the rings', with the caption under it).
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 10, 20, 10);
  layout->setSpacing(0);

  auto* header = new QHBoxLayout();
  auto* titles = new QVBoxLayout();
  titles->setSpacing(4);
  auto* title = new QLabel(QStringLiteral("Quorvel加速器"));
  title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700; color: %1;").arg(AppTheme::css(t.textPrimary)));
  titles->addWidget(title);
  titles->addWidget(status_);
  header->addLayout(titles, 1);
  bell_->setIcon(MaterialIcons::icon(QStringLiteral("notifications_none"), t.textPrimary, 24));
  bell_->setIconSize(QSize(24, 24));
  bell_->setAutoRaise(true);
  header->addWidget(bell_, 0, Qt::AlignTop);
  // The dot is a child of the bell, placed by hand outside the layouts: an 8 px square with a 4 px
  // radius, so a circle. It lets the mouse through, so a click on it still reaches the bell.
  bellDot_ = new QLabel(bell_);
  bellDot_->setFixedSize(8, 8);
  bellDot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(AppTheme::css(t.error)));
  bellDot_->move(22, 4);
  bellDot_->setAttribute(Qt::WA_TransparentForMouseEvents);
  bellDot_->hide();
  layout->addLayout(header);
  layout->addSpacing(10);

  // The bulletin banner: it takes room (with the gap under it) only while it
  // has something to show.
  auto* bannerLayout = new QVBoxLayout(banner_);
  bannerLayout->setContentsMargins(0, 0, 0, 10);
  bulletinBanner_ = new BulletinBanner(router_, scope_.get<BannerBulletins>());
  bannerLayout->addWidget(bulletinBanner_);
  // The banner can have pages before its signal is connected, so the first visibility is read from
  // it and later ones follow the signal.
  banner_->setVisible(bulletinBanner_->pageCount() > 0);
  connect(bulletinBanner_, &BulletinBanner::presenceChanged, banner_, &QWidget::setVisible);
  layout->addWidget(banner_);
  layout->addWidget(card_);
  // The button in the middle of the room left.
  layout->addWidget(button_, 1, Qt::AlignCenter);
  layout->addSpacing(8);
  layout->addWidget(modes_);
  layout->addSpacing(10);
  layout->addWidget(services_);

  // refresh() reads all its values anew, so these signals may arrive in any order, or several for
  // one change.
  connect(&state_, &Observable::changed, this, &HomeScreen::refresh);
  connect(&regions_, &Observable::changed, this, &HomeScreen::refresh);
  connect(proxy_.get(), &Observable::changed, this, &HomeScreen::refresh);
  connect(&scope_.get<ConfigOptions>().serviceMode(), &Observable::changed, this, &HomeScreen::refresh);
  connect(&connection_, &Observable::changed, this, &HomeScreen::onConnectionChanged);
  connect(&scope_.get<ConnectionRepositoryImpl>().watchNotices(), &Observable::changed, this,
          &HomeScreen::onCoreNotice);
  connect(card_, &CurrentNodeCard::tapped, this, [this] { router_.push(QStringLiteral("/nodes")); });
  // The bell: what the notification screen has unread, and the way there.
  UnreadNotifications& unread = scope_.get<UnreadNotifications>();
  // Capturing the reference by reference binds to the notifier in the scope, not to the local
  // name, so the lambda stays valid after the constructor returns.
  connect(&unread, &Observable::changed, this, [this, &unread] { bellDot_->setVisible(unread.value()); });
  bellDot_->setVisible(unread.value());
  connect(bell_, &QToolButton::clicked, this, [this, &unread] {
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine's frame, while captures would go with the temporary lambda at the first wait. The
    // screen may be destroyed during the wait, hence the check before router_ is used.
    runDetached([](QPointer<HomeScreen> self, UnreadNotifications& unread) -> QCoro::Task<> {
      co_await unread.markAllRead();
      if (self) self->router_.push(QStringLiteral("/notifications"));
    }(this, unread));
  });
  connect(card_->chip(), &QPushButton::clicked, this, &HomeScreen::onChipTap);
  connect(button_, &ConnectionButton::tapped, this, &HomeScreen::onConnectTap);
  connect(modes_, &ConnectionModeSelector::chosen, this, &HomeScreen::onModeChosen);
  connect(services_, &ServiceModeSelector::chosen, this, &HomeScreen::onServiceModeChosen);
  // No signal has come yet, so the first round is run by hand. running_ is still empty and differs
  // from both true and false, so optionsChanged_ gets built even when the service is not running.
  onConnectionChanged();
  refresh();

  // The parts come in one after another: the banner slides down over 800 ms,
  // then the node card, the button and the modes (with the service modes under
  // them) slide up 100 px, 200 ms apart.
  slideIn(banner_, -24, 0, 800);
  for (const auto& [part, delay] :
       {std::pair<QWidget*, int>{card_, 200}, {button_, 400}, {modes_, 600}, {services_, 600}}) {
    slideIn(part, 100, delay, 600);
  }
}

// Defined here, where ConfigOptionNotifier is a complete type; the header only declares it, and
// the unique_ptr needs the full type to delete it.
HomeScreen::~HomeScreen() = default;

void HomeScreen::refresh() {
  const AppTheme& t = AppTheme::lightTheme();
  const VpnState& state = state_.value();
  // The status line follows the core's connection, while the button, the modes and the chip follow
  // the VpnState, so the two can differ for a moment until the state catches up.
  const bool connected = connection_.value().is(ConnectionStatus::Kind::connected);
  status_->setText(QStringLiteral("● ") + (connected ? QStringLiteral("已连接") : QStringLiteral("未连接")));
  AppTheme::restyle(status_,
                    QStringLiteral("font-size: 12px; color: %1;").arg(AppTheme::css(connected ? t.secondary : t.muted)));
  card_->setRegion(regions_.value());
  const ProxyItemEntity* active = proxy_->value().proxyOrNull();
  // The chip needs both a connected state and a known proxy. testing_ is passed along so that a
  // redraw during a test keeps "测试中" instead of the old delay.
  if (state.status == VpnStatus::connected && active) {
    card_->chip()->showLatency(active->urlTestDelay, testing_);
  } else {
    card_->chip()->hide();
  }
  button_->setState(state);
  modes_->setState(state);
  services_->setState(scope_.get<ConfigOptions>().serviceMode().value(), state.status);
}

// The options-changed flag is built for what the connection knew when it
// last started or stopped.
void HomeScreen::onConnectionChanged() {
  const bool running = connection_.isServiceRunning();
  // Other changes, such as a step within connecting, leave the comparison alone. Rebuilding it on
  // each one would take a new snapshot and could lose the difference the user has just made.
  if (running_ != running) {
    running_ = running;
    optionsChanged_ = std::make_unique<ConfigOptionNotifier>(
        scope_.get<ConfigOptions>(), running, scope_.get<ConnectionRepositoryImpl>().configOptionsSnapshot());
  }
  refresh();
}

// Asks relative to the bell, so the answer holds even while the screen itself is not shown;
// isVisible() would then be false.
bool HomeScreen::bellDotShown() const { return bellDot_->isVisibleTo(bell_); }

bool HomeScreen::optionsDifferFromTheCore() const { return optionsChanged_ && optionsChanged_->value(); }

void HomeScreen::onConnectTap() {
  const ConnectionValue& core = connection_.value();
  // An error is tested first and treated like a disconnected core, so a tap after a failure tries
  // to connect again.
  if (core.hasError() || core.is(ConnectionStatus::Kind::disconnected)) {
    runDetached(provider_.toggle(this));
  } else if (core.is(ConnectionStatus::Kind::connected)) {
    if (optionsDifferFromTheCore()) {
      // The coroutine owns a share of the active profile's notifier, which keeps it alive while
      // the first value is awaited. If the screen is gone by then, no reconnect is started.
      runDetached([](QPointer<HomeScreen> self, ConnectionNotifier& connection, AppScope& scope) -> QCoro::Task<> {
        std::shared_ptr<ActiveProfile> active = scope.watch<ActiveProfile>();
        std::optional<ProfileEntity> profile = co_await active->first();
        if (!self) co_return;
        co_await connection.reconnect(profile);
      }(this, connection_, scope_));
    } else {
      runDetached(connection_.toggleConnection());
    }
  }
}

void HomeScreen::onChipTap() {
  const ProxyItemEntity* active = proxy_->value().proxyOrNull();
  // One test at a time: testing_ is set before the coroutine starts and cleared on both ways out
  // of it. Left set, it would keep the chip disabled on "测试中".
  if (!active || testing_) return;
  testing_ = true;
  refresh();
  // The notifier and the tag are passed by value, so the test does not depend on the screen or on
  // the proxy entry staying in place.
  runDetached([](QPointer<HomeScreen> self, std::shared_ptr<ActiveProxyNotifier> proxy, QString tag) -> QCoro::Task<> {
    try {
      co_await proxy->urlTest(tag);
    } catch (...) {
      if (self) {
        self->testing_ = false;
        self->refresh();
      }
      // The screen is put right first, then the failure goes on to the detached task.
      throw;
    }
    if (!self) co_return;
    self->testing_ = false;
    self->refresh();
  }(this, proxy_, active->tag));
}

// The connection is up, but the desktop's proxy settings could not be
// pointed at it: applications that follow them go direct. Said once per
// connect, over whatever screen is shown.
void HomeScreen::onCoreNotice() {
  const CoreNotice& notice = scope_.get<ConnectionRepositoryImpl>().watchNotices().value();
  // compare() gives 0 on a match, so notices of other kinds end here, whatever the case of their
  // letters.
  if (notice.alert.compare(QStringLiteral("SystemProxy"), Qt::CaseInsensitive) != 0) return;
  ScreenPrompts(router_).notice(this, QStringLiteral("未能设置系统代理，部分应用可能未加速"), 4000);
}

// The highlight is not moved here: the cards change when refresh() next reads the stored mode, so
// they show what is in force rather than what was tapped.
void HomeScreen::onModeChosen(VpnMode mode) { runDetached(provider_.switchModeAndReconnect(this, mode)); }

void HomeScreen::onServiceModeChosen(singbox::ServiceMode mode) {
  runDetached(provider_.switchServiceModeAndReconnect(this, mode));
}

void HomeScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A show event comes again each time the tab is returned to; the work below is started once per
  // screen.
  if (shown_) return;
  shown_ = true;
  QPointer<HomeScreen> self(this);
  scope_.get<BannerBulletins>().load();
  runDetached(checkForUpdateAtStart(QPointer<QWidget>(this), scope_.watch<AppUpdate>(), opener_, clipboard_,
                                    updatePage(router_)));
  // Started without waiting for the update check, so a slow answer there does not hold back the
  // region.
  runDetached([](QPointer<HomeScreen> self, RegionSelection& regions) -> QCoro::Task<> {
    if (self) co_await regions.selectAutoRegionWhenNone();
  }(self, regions_));
}

}  // namespace quorvel
