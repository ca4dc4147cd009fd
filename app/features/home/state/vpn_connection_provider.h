#pragma once
// VpnConnectionProvider: turns one user action into a connection. The core
// only runs a stored profile; the service decides which servers a user may
// use. Between the two, a connect runs:
//
//   abort the core, VPN state "connecting", the selected region
//   -> the region's node list (automatic: GET /api/auto_node_list; a free
//      region: POST /api/node_list_free; else POST /api/node_list, {"iso_code"})
//   -> each node registered in turn (POST /api/start_connect {"id"})
//   -> the connection document and its core options
//   -> the document stored as the active profile -> the core toggled on.
//
// Every failure ends in "disconnected" with its fixed words (a notice, the
// top-up dialog for codes 40041-40045, the "温馨提示" alert, or the error
// dialog; a core refused for want of the TUN mode's privilege: the
// "无法使用 TUN 模式" dialog). Stopping is one shared sequence: "disconnecting",
// one second, abort, "disconnected".
//
// The service mode ("连接方式": system proxy or TUN) is a stored option:
// switchServiceModeAndReconnect stores the choice, and while connected (or
// connecting) stops and connects again with it, as a mode switch does.
//
// Each connect sequence has a generation; a later toggle, region choice, mode
// switch or stop supersedes it, and a superseded sequence ends quietly at its
// next step (no prompt, no state change), so an older sequence can never
// start a profile after a newer one. A refused profile or a core that
// neither starts nor connects ends "disconnected" with "网络错误". After a
// successful start, the earlier profiles this flow stored are deleted.
//
// Process-lifetime: scope.get<VpnConnectionProvider>() (the application
// registers the one with screen prompts).

#include "app/features/home/models/connection_document.h"
#include "app/features/home/state/connection_prompts.h"
#include "app/features/home/state/step_clock.h"

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "orv_singbox_plugin/core/utils/state_holder.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

namespace quorvel {

class ApiClient;
class ConnectionNotifier;
class RegionSelection;
class VpnStateNotifier;
struct ApiResponse;

class VpnConnectionProvider : public QObject {
 public:
  VpnConnectionProvider(AppScope& scope, std::shared_ptr<ConnectionPrompts> prompts);
  ~VpnConnectionProvider() override;

  QCoro::Task<> toggle(QWidget* screen);
  QCoro::Task<> connectAfterNodeSelected(QWidget* screen);
  QCoro::Task<> switchModeAndReconnect(QWidget* screen, VpnMode mode);
  QCoro::Task<> switchServiceModeAndReconnect(QWidget* screen, singbox::ServiceMode mode);
  QCoro::Task<> stop();
  bool isConnected() const;

  // The profiles this flow stores carry this name.
  QString profileName() const { return profileName_; }
  // The pause of the stop sequence (1 s; shorter in benchmarks).
  void setStopWait(std::chrono::milliseconds wait) { stopWait_ = wait; }
  // How long a started core has to report connected or stopped (20 s).
  void setCoreStartLimit(std::chrono::milliseconds limit) { coreStartLimit_ = limit; }
  // The steps of the last connect that reached the core, with their times
  // (also logged at debug level): "abort", "node list", "registrations", "document
  // and options", "profile add", "core start", "first status".
  const QList<TimedStep>& lastConnectSteps() const { return steps_.steps(); }

 private:
  QCoro::Task<> connectFlow(QPointer<QWidget> screen);
  QCoro::Task<> startVpnConnection(QPointer<QWidget> screen, quint64 generation);
  QCoro::Task<> awaitOngoingStop();
  QCoro::Task<> stopSequence();
  // How a core start ended: connected (or superseded), failed, or refused
  // for want of the TUN mode's privilege.
  enum class CoreStart { started, failed, missingPrivilege };
  QCoro::Task<CoreStart> startCore(const QString& document, quint64 generation);
  bool coreSettled() const;
  QCoro::Task<> untilCoreSettled();
  void fail(QPointer<QWidget> screen, quint64 generation, CoreStart why = CoreStart::failed);
  bool current(quint64 generation) const { return generation == generation_; }

  AppScope& scope_;
  std::shared_ptr<ConnectionPrompts> prompts_;
  VpnStateNotifier& state_;
  ConnectionNotifier& connection_;
  RegionSelection& regions_;
  ApiClient& api_;
  ConnectionSettings settings_;
  QString profileName_;
  std::chrono::milliseconds stopWait_{1000};
  std::chrono::milliseconds coreStartLimit_{std::chrono::seconds(20)};
  quint64 generation_ = 0;
  bool stopping_ = false;
  Observable stopEnded_;
  StepClock steps_;
  Logger log_{QStringLiteral("VpnConnectionProvider")};
};

}  // namespace quorvel
