#pragma once
// HomeScreen: the first tab, where the user connects. Top to bottom: the
// header ("Quorvel加速器", the status dot "已连接"/"未连接", the bell), the slot of
// the bulletin banner, the current node card, the connect button, the mode
// selector and, under it, the service mode ("连接方式": system proxy or TUN).
//
// It lives as long as the main screen and keeps the VPN state in step with
// the core (VpnStatusSync) while other tabs are shown. Its first show checks
// for an update and selects automatic matching on a fresh installation.
//
// The connect button: a failed or disconnected core -> the connect flow's
// toggle; connected with changed options -> a reconnect with the active
// profile; connected otherwise -> the core toggled off; connecting,
// disconnecting or not yet known -> nothing.

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;

namespace quorvel {

class ActiveProxyNotifier;
class BulletinBanner;
class Clipboard;
class ConfigOptionNotifier;
class ConnectionButton;
class ConnectionModeSelector;
class ConnectionNotifier;
class CurrentNodeCard;
class RegionSelection;
class Router;
class ServiceModeSelector;
class UrlOpener;
class VpnConnectionProvider;
class VpnStateNotifier;
class VpnStatusSync;
enum class VpnMode;
namespace singbox {
enum class ServiceMode;
}

class HomeScreen : public QWidget {
  Q_OBJECT
 public:
  HomeScreen(Router& router, AppScope& scope, UrlOpener& opener, Clipboard& clipboard, QWidget* parent = nullptr);
  ~HomeScreen() override;

  CurrentNodeCard* nodeCard() const { return card_; }
  ConnectionButton* connectButton() const { return button_; }
  ConnectionModeSelector* modeSelector() const { return modes_; }
  ServiceModeSelector* serviceModeSelector() const { return services_; }
  QLabel* statusLabel() const { return status_; }
  QToolButton* bell() const { return bell_; }
  // The red dot on the bell: unread notifications.
  bool bellDotShown() const;
  QWidget* bannerSlot() const { return banner_; }
  BulletinBanner* banner() const { return bulletinBanner_; }
  // Whether the options now differ from those the running core was given (a
  // tap on "已连接" then reconnects).
  bool optionsDifferFromTheCore() const;

  void onConnectTap();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void onConnectionChanged();
  void onChipTap();
  void onCoreNotice();
  void onModeChosen(VpnMode mode);
  void onServiceModeChosen(singbox::ServiceMode mode);

  Router& router_;
  AppScope& scope_;
  UrlOpener& opener_;
  Clipboard& clipboard_;
  VpnStateNotifier& state_;
  ConnectionNotifier& connection_;
  RegionSelection& regions_;
  VpnConnectionProvider& provider_;
  std::shared_ptr<ActiveProxyNotifier> proxy_;
  std::unique_ptr<ConfigOptionNotifier> optionsChanged_;
  VpnStatusSync* sync_;
  QLabel* status_;
  QToolButton* bell_;
  QLabel* bellDot_;
  QWidget* banner_;
  BulletinBanner* bulletinBanner_ = nullptr;
  CurrentNodeCard* card_;
  ConnectionButton* button_;
  ConnectionModeSelector* modes_;
  ServiceModeSelector* services_;
  bool shown_ = false;
  bool testing_ = false;
  std::optional<bool> running_;
};

}  // namespace quorvel
