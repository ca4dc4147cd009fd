#pragma once
// VpnStateNotifier: holds the VpnState (one per process; every start begins
// disconnected in mode fast, nothing is persisted).
//
//   setConnecting / setDisconnecting   no change when already in that status
//   markConnected                      connected from "00:00:00": the ticker
//                                      (re)starts, then the latency check runs
//   markDisconnected                   disconnected, "00:00:00"
//   switchMode(mode)                   the mode; status and time kept
//
// The connection time comes from one one-second ticker that the holder owns:
// a markConnected restarts it (and a tick queued for an earlier connection is
// dropped by a generation count), so a disconnect and reconnect within a
// second never leaves two timers writing different times. Any other status
// stops it.
//
// The latency check is handed in; the application's tests the active proxy
// (waiting up to latencyWait for the first group report). Its failures are
// logged and swallowed.

#include "app/features/home/models/vpn_state.h"

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "orv_singbox_plugin/core/utils/state_holder.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace quorvel {

// A source of one-second ticks: a QTimer, or a hand-driven one in tests.
class SecondTicker : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void start() = 0;  // (re)starts: the next tick comes one second from now
  virtual void stop() = 0;
  virtual bool running() const = 0;
 signals:
  void ticked();
};

class TimerTicker : public SecondTicker {
  Q_OBJECT
 public:
  TimerTicker();
  void start() override;
  void stop() override;
  bool running() const override;

 private:
  QTimer* timer_;
};

class VpnStateNotifier : public StateHolder<VpnState> {
 public:
  using LatencyCheck = std::function<QCoro::Task<>()>;
  static constexpr std::chrono::seconds latencyWait{5};

  explicit VpnStateNotifier(AppScope& scope);
  explicit VpnStateNotifier(std::unique_ptr<SecondTicker> ticker, LatencyCheck latencyCheck = {});
  ~VpnStateNotifier() override;

  void setConnecting();
  QCoro::Task<> markConnected();
  void setDisconnecting();
  void markDisconnected();
  void switchMode(VpnMode mode);

  void setLatencyCheck(LatencyCheck check) { latencyCheck_ = std::move(check); }
  const SecondTicker& ticker() const { return *ticker_; }

 private:
  // A new record from the current one: the reset fields cleared.
  VpnState next(VpnStatus status, QString connectionTime) const;
  void onTick(quint64 generation);

  std::unique_ptr<SecondTicker> ticker_;
  LatencyCheck latencyCheck_;
  // The active-proxy holder of the latest latency check, held here rather
  // than by the check itself: when this notifier goes (with its scope) the
  // holder can go too, and a check still waiting for it ends.
  std::shared_ptr<void> latencyProxy_;
  quint64 generation_ = 0;
  qint64 seconds_ = 0;
  Logger log_{QStringLiteral("VpnStateNotifier")};
};

}  // namespace quorvel
