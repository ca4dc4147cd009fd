#include "vpn_state_notifier.h"

#include "orv_singbox_plugin/core/utils/async.h"

#include <QPointer>
#include <QTimer>

namespace quorvel {

TimerTicker::TimerTicker() : timer_(new QTimer(this)) {
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &SecondTicker::ticked);
}

void TimerTicker::start() { timer_->start(); }
void TimerTicker::stop() { timer_->stop(); }
bool TimerTicker::running() const { return timer_->isActive(); }

VpnStateNotifier::VpnStateNotifier(AppScope&) : VpnStateNotifier(std::make_unique<TimerTicker>()) {}

VpnStateNotifier::VpnStateNotifier(std::unique_ptr<SecondTicker> ticker, LatencyCheck latencyCheck)
    : ticker_(std::move(ticker)), latencyCheck_(std::move(latencyCheck)) {
  QObject::connect(ticker_.get(), &SecondTicker::ticked, this, [this] { onTick(generation_); });
}

VpnStateNotifier::~VpnStateNotifier() = default;

VpnState VpnStateNotifier::next(VpnStatus status, QString connectionTime) const {
  VpnState state;
  state.status = status;
  state.mode = value().mode;
  state.connectionTime = std::move(connectionTime);
  return state;  // currentNode, currentIp, the speeds and ping back to their empty values
}

void VpnStateNotifier::setConnecting() {
  if (value().status == VpnStatus::connecting) return;
  ticker_->stop();
  setValue(next(VpnStatus::connecting, value().connectionTime));
}

QCoro::Task<> VpnStateNotifier::markConnected() {
  ++generation_;
  seconds_ = 0;
  setValue(next(VpnStatus::connected, formatConnectionTime(0)));
  ticker_->start();
  if (!latencyCheck_) co_return;
  LatencyCheck check = latencyCheck_;
  try {
    co_await check();
  } catch (...) {
    // A failed latency test must not end the connection (nor the program).
    log_.warning(QStringLiteral("latency check failed"), QString::fromStdString(errorText(std::current_exception())));
  }
}

void VpnStateNotifier::setDisconnecting() {
  if (value().status == VpnStatus::disconnecting) return;
  ticker_->stop();
  setValue(next(VpnStatus::disconnecting, value().connectionTime));
}

void VpnStateNotifier::markDisconnected() {
  ++generation_;
  ticker_->stop();
  setValue(next(VpnStatus::disconnected, formatConnectionTime(0)));
}

void VpnStateNotifier::switchMode(VpnMode mode) {
  VpnState state = next(value().status, value().connectionTime);
  state.mode = mode;
  setValue(std::move(state));
}

void VpnStateNotifier::onTick(quint64 generation) {
  if (generation != generation_) return;  // a tick of an earlier connection
  if (value().status != VpnStatus::connected) {
    ticker_->stop();
    return;
  }
  ++seconds_;
  setValue(next(VpnStatus::connected, formatConnectionTime(seconds_)));
}

}  // namespace quorvel
