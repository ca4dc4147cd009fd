/*
 * Turns the core's group reports into entity lists and core errors into ProxyFailure values.
 * watchActiveProxies() wraps the core's feed in an ActiveProxiesFeed, which converts each report,
 * remembers the last list and passes it on as a signal. urlTest() only returns whether the test
 * succeeded; measured delays come through the feed.
 */
#include "proxy_repository.h"

#include "../../../singbox/service/ffi_singbox_service.h"
#include "../../../core/utils/async.h"

namespace quorvel {

namespace {

const Logger& feedLog() {
  static const Logger log(QStringLiteral("ProxyRepository"));
  return log;
}

}  // namespace

ActiveProxiesFeed::ActiveProxiesFeed(std::shared_ptr<ActiveGroupsFeed> groups) : groups_(std::move(groups)) {
  // A report that arrived before this object connected is not signalled again, so the feed starts
  // from it.
  if (groups_->latest()) latest_ = ProxyGroupEntity::fromReport(*groups_->latest());
  connect(groups_.get(), &ActiveGroupsFeed::groups, this, [this](const QList<SingboxOutboundGroup>& report) {
    // Stored before the signal goes out, so a listener that calls latest() from its slot sees the
    // same list. A failure leaves the last good list in place.
    latest_ = ProxyGroupEntity::fromReport(report);
    emit proxies(*latest_);
  });
  connect(groups_.get(), &ActiveGroupsFeed::failed, this, [this](const QString& error) {
    feedLog().error(QStringLiteral("error watching active proxies"), error);
    emit failed(ProxyFailure::unexpected(error));
  });
}

QString urlTestGroup(const QString& groupTag, const Logger& log) {
  // For example "auto" stays "auto", while a node's tag such as "node-1" is logged and becomes
  // "select".
  if (groupTag == QLatin1String("auto") || groupTag == QLatin1String("select")) return groupTag;
  log.warning(QStringLiteral("only proxy group can do url test"));
  return QStringLiteral("select");
}

ProxyRepositoryImpl::ProxyRepositoryImpl(AppScope& scope) : ProxyRepositoryImpl(scope.get<FFISingboxService>()) {}

Result<std::shared_ptr<ActiveProxiesFeed>, ProxyFailure> ProxyRepositoryImpl::watchActiveProxies() {
  using R = Result<std::shared_ptr<ActiveProxiesFeed>, ProxyFailure>;
  // Exceptions from the core binding are turned into a failed result here, so callers have a
  // single error path to handle.
  try {
    std::shared_ptr<ActiveGroupsFeed> groups = core_.watchActiveGroups();
    // The feed's constructor dereferences the pointer at once, so null has to be caught before it.
    if (!groups) return R::failure(ProxyFailure::unexpected(QStringLiteral("no group feed")));
    return R::success(std::make_shared<ActiveProxiesFeed>(std::move(groups)));
  } catch (...) {
    const QString error = QString::fromStdString(errorText(std::current_exception()));
    log_.error(QStringLiteral("error watching active proxies"), error);
    return R::failure(ProxyFailure::unexpected(error));
  }
}

QCoro::Task<ProxyResult> ProxyRepositoryImpl::urlTest(QString groupTag) {
  const QString group = urlTestGroup(groupTag, log_);
  SingboxService& core = core_;
  CoreResult tested = co_await core.urlTest(group);
  if (!tested.ok()) co_return ProxyResult::failure(ProxyFailure::unexpected(tested.error()));
  co_return ProxyResult::success();
}

}  // namespace quorvel
