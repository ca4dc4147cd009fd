/*
 * Derives the current proxy from the connection status and the core's group reports.
 * onConnection() drops or opens the feed when the running state flips, and onProxies() reduces
 * each report to one proxy or a failure. Latency tests take a separate path: urlTest() throttles,
 * runUrlTest() does the work, and the value itself changes only through the feed.
 */
#include "active_proxy_notifier.h"

#include "../../connection/notifier/connection_notifier.h"

#include <QPointer>

#include <stdexcept>

namespace quorvel {

namespace {

// A steady clock, so changes to the system time neither stretch nor shorten the throttle window.
std::chrono::microseconds steadyNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

ActiveProxyNotifier::ActiveProxyNotifier(ProxyRepository& repository, StateHolder<ConnectionValue>& connection,
                                         HapticService& haptic, Clock clock)
    : StateHolder<ActiveProxyValue>(ActiveProxyValue::loading()),
      repository_(repository),
      connection_(connection),
      haptic_(haptic),
      clock_(clock ? std::move(clock) : steadyNow) {
  connect(&connection_, &Observable::changed, this, &ActiveProxyNotifier::onConnection);
  // The signal covers later changes only; a status that is already known is handled here.
  onConnection();
}

ActiveProxyNotifier::ActiveProxyNotifier(AppScope& scope)
    : ActiveProxyNotifier(scope.get<ProxyRepositoryImpl>(), scope.get<ConnectionNotifier>(),
                          scope.get<HapticService>()) {}

ActiveProxyNotifier::~ActiveProxyNotifier() = default;

std::shared_ptr<ActiveProxyNotifier> ActiveProxyNotifier::observe(AppScope& scope) {
  return scope.observe<ActiveProxyNotifier>(keepAliveTime);
}

// Rebuilt when the connection starts or stops running; until the connection
// has a first status there is nothing to decide.
void ActiveProxyNotifier::onConnection() {
  const ConnectionValue& connection = connection_.value();
  if (connection.isLoading()) return;
  const bool running = connection.is(ConnectionStatus::Kind::connected);
  // running_ starts empty, so the first known status always passes, even a disconnected one. After
  // that, moving between two statuses that are both not connected changes nothing.
  if (running_ == running) return;
  running_ = running;
  if (feed_) {
    // The feed is shared, so releasing this reference need not destroy it. Disconnecting first
    // keeps its late signals from overwriting the new value.
    feed_->disconnect(this);
    feed_.reset();
  }
  if (!running) {
    setValue(ActiveProxyValue::error(ProxyFailure::serviceNotRunning()));
    return;
  }
  setValue(ActiveProxyValue::loading());
  subscribe();
}

void ActiveProxyNotifier::subscribe() {
  auto watched = repository_.watchActiveProxies();
  if (!watched.ok()) {
    setValue(ActiveProxyValue::error(watched.error()));
    return;
  }
  feed_ = std::move(watched).value();
  connect(feed_.get(), &ActiveProxiesFeed::proxies, this, &ActiveProxyNotifier::onProxies);
  connect(feed_.get(), &ActiveProxiesFeed::failed, this,
          [this](const ProxyFailure& failure) { setValue(ActiveProxyValue::error(failure)); });
  // The feed may already hold a list from before these connections were made, and it will not
  // signal that one again.
  if (feed_->latest()) onProxies(*feed_->latest());
}

void ActiveProxyNotifier::onProxies(const QList<ProxyGroupEntity>& groups) {
  if (groups.isEmpty()) {
    setValue(ActiveProxyValue::error(ProxyFailure::unexpected(QStringLiteral("no proxy group"))));
  } else if (groups.first().items.isEmpty()) {
    setValue(ActiveProxyValue::error(
        ProxyFailure::unexpected(QStringLiteral("proxy group ") + groups.first().tag + QStringLiteral(" is empty"))));
  } else {
    setValue(ActiveProxyValue::proxy(groups.first().items.first()));
  }
}

QCoro::Task<> ActiveProxyNotifier::urlTest(QString groupTag) {
  // The bound is inclusive: after a test at 10 s, a call at exactly 12 s is dropped and one a
  // microsecond later runs. With no earlier test the call always passes.
  if (lastTest_ && clock_() - *lastTest_ <= throttleTime) co_return;
  // The task runs up to its first wait at once; the time is taken after it
  // has started, without waiting for the test.
  QCoro::Task<> work = runUrlTest(std::move(groupTag));
  // Also set when runUrlTest() stopped early for lack of a proxy, so such a call starts the 2 s
  // window too.
  lastTest_ = clock_();
  co_await std::move(work);
}

QCoro::Task<> ActiveProxyNotifier::runUrlTest(QString groupTag) {
  log_.debug(QStringLiteral("testing group: [") + groupTag + QLatin1Char(']'));
  const QString group = urlTestGroup(groupTag, log_);
  // Without a known proxy the call ends quietly, with no haptic feedback and no error.
  if (!value().proxyOrNull()) co_return;
  haptic_.lightImpact();
  // The holder may be disposed during the test, so the code after the wait uses these locals and
  // no members.
  ProxyRepository& repository = repository_;
  Logger log = log_;
  ProxyResult tested = co_await repository.urlTest(group);
  if (tested.ok()) co_return;
  log.warning(QStringLiteral("error testing group"), tested.error().toString());
  throw std::runtime_error(tested.error().toString().toStdString());
}

}  // namespace quorvel
