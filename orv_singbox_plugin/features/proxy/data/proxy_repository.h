#pragma once
// ProxyRepository: the proxy groups of the running core and its latency test.
//
//   watchActiveProxies()  a feed of group lists, one per core report; a report
//                         the binding cannot read arrives as a failure
//                         (unexpected). The core's group subscription lives
//                         while a shared_ptr to the feed is held.
//   urlTest(groupTag)     measures the members of "auto" or "select"; any
//                         other tag tests "select" (with a warning). The new
//                         delays arrive with the next report.

#include "../model/proxy_failure.h"
#include "../model/proxy_group_entity.h"
#include "../../../core/logger/logger.h"
#include "../../../core/utils/app_scope.h"
#include "../../../singbox/service/singbox_service.h"
#include "common/result/result.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quorvel {

using ProxyResult = Result<void, ProxyFailure>;

class ActiveProxiesFeed : public QObject {
  Q_OBJECT
 public:
  explicit ActiveProxiesFeed(std::shared_ptr<ActiveGroupsFeed> groups);
  // The last list, for a listener that joins a running feed.
  const std::optional<QList<ProxyGroupEntity>>& latest() const { return latest_; }

 signals:
  void proxies(const QList<quorvel::ProxyGroupEntity>& groups);
  void failed(const quorvel::ProxyFailure& failure);

 private:
  std::shared_ptr<ActiveGroupsFeed> groups_;
  std::optional<QList<ProxyGroupEntity>> latest_;
};

class ProxyRepository {
 public:
  virtual ~ProxyRepository() = default;
  virtual Result<std::shared_ptr<ActiveProxiesFeed>, ProxyFailure> watchActiveProxies() = 0;
  virtual QCoro::Task<ProxyResult> urlTest(QString groupTag) = 0;
};

// "auto" and "select" are tested as asked; any other tag becomes "select".
QString urlTestGroup(const QString& groupTag, const Logger& log);

class ProxyRepositoryImpl : public ProxyRepository {
 public:
  explicit ProxyRepositoryImpl(SingboxService& core) : core_(core) {}
  explicit ProxyRepositoryImpl(AppScope& scope);

  Result<std::shared_ptr<ActiveProxiesFeed>, ProxyFailure> watchActiveProxies() override;
  QCoro::Task<ProxyResult> urlTest(QString groupTag) override;

 private:
  SingboxService& core_;
  Logger log_{QStringLiteral("ProxyRepository")};
};

}  // namespace quorvel
