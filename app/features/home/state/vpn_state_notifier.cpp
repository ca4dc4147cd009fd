#include "vpn_state_notifier.h"

#include "orv_singbox_plugin/core/utils/async.h"
#include "orv_singbox_plugin/features/proxy/notifier/active_proxy_notifier.h"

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

namespace {

// Completes once the holder knows the active proxy, or when it is gone.
QCoro::Task<> untilProxyKnown(std::weak_ptr<ActiveProxyNotifier> weak) {
  for (;;) {
    std::shared_ptr<ActiveProxyNotifier> proxy = weak.lock();
    if (!proxy || proxy->value().proxyOrNull()) co_return;
    Observable* holder = proxy.get();
    proxy.reset();
    co_await nextChange(holder);
  }
}

// Right after connecting the first group report is usually a moment away:
// wait for it (a bounded time) rather than skip the test. The caller keeps
// the holder alive.
QCoro::Task<> testActiveProxy(std::weak_ptr<ActiveProxyNotifier> weak) {
  static const Logger log(QStringLiteral("VpnStateNotifier"));
  try {
    co_await withTimeout(untilProxyKnown(weak), VpnStateNotifier::latencyWait);
  } catch (const TimeoutError&) {
    log.info(QStringLiteral("no active proxy yet, latency not tested"));
    co_return;
  }
  std::shared_ptr<ActiveProxyNotifier> proxy = weak.lock();
  if (!proxy) co_return;
  const ProxyItemEntity* active = proxy->value().proxyOrNull();
  if (!active || active->tag.isEmpty()) co_return;
  co_await proxy->urlTest(active->tag);
}

}  // namespace

VpnStateNotifier::VpnStateNotifier(AppScope& scope)
    : VpnStateNotifier(std::make_unique<TimerTicker>(), {}) {
  latencyCheck_ = [this, &scope] {
    std::shared_ptr<ActiveProxyNotifier> proxy = ActiveProxyNotifier::observe(scope);
    latencyProxy_ = proxy;
    return testActiveProxy(proxy);
  };
}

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
  QPointer<VpnStateNotifier> self(this);
  try {
    co_await check();
  } catch (...) {
    // A failed latency test must not end the connection (nor the program);
    // the notifier may have gone while it ran.
    if (self) {
      self->log_.warning(QStringLiteral("latency check failed"),
                         QString::fromStdString(errorText(std::current_exception())));
    }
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
