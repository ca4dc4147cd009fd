#pragma once
// ConnectionRepository: setup, connect, disconnect and reconnect of the proxy
// core with the active profile's file and the current option record.
//
// Every operation gives a ConnectionFailure or success; an exception inside
// becomes ConnectionFailure.unexpected. The core is set up once per instance
// (later setup() calls succeed without a core call). TUN mode needs an
// elevated process: connect and disconnect check it before any core call and
// fail with missingPrivilege (disconnect for the record the running core was
// given, when there is one).
//
// watchConnectionStatus() follows the core's status feed, mapped to
// ConnectionStatus; its value is the latest status or the feed's error text.

#include "connection_platform_source.h"
#include "../model/connection_status.h"
#include "../../config_option/data/config_option_repository.h"
#include "../../profile/data/profile_path_resolver.h"
#include "../../../core/directories/app_directories.h"
#include "common/result/result.h"
#include "../../../core/utils/state_holder.h"
#include "../../../singbox/service/singbox_service.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quorvel {

using ConnectionResult = Result<void, ConnectionFailure>;
using ConnectionStatusEvent = Result<ConnectionStatus, QString>;

class ConnectionStatusFeed : public StateHolder<ConnectionStatusEvent> {
 public:
  explicit ConnectionStatusFeed(SingboxStatusFeed& source);

 private:
  static ConnectionStatusEvent map(const StatusEvent& event);
};

class ConnectionRepository {
 public:
  virtual ~ConnectionRepository() = default;
  virtual QCoro::Task<ConnectionResult> setup() = 0;
  virtual QCoro::Task<ConnectionResult> connect(QString profileId, bool disableMemoryLimit) = 0;
  virtual QCoro::Task<ConnectionResult> disconnect() = 0;
  virtual QCoro::Task<ConnectionResult> reconnect(QString profileId, bool disableMemoryLimit) = 0;
  virtual QCoro::Task<ConnectionResult> applyConfigOption(SingboxConfigOption option) = 0;
  virtual QCoro::Task<Result<SingboxConfigOption, ConnectionFailure>> getConfigOption() = 0;
  virtual ConnectionStatusFeed& watchConnectionStatus() = 0;
  // The record last handed to the core, absent until then.
  virtual const std::optional<SingboxConfigOption>& configOptionsSnapshot() const = 0;
};

class ConnectionRepositoryImpl : public ConnectionRepository {
 public:
  ConnectionRepositoryImpl(AppDirectories directories, SingboxService& singbox,
                           std::shared_ptr<ConnectionPlatformSource> platform,
                           std::shared_ptr<ConfigOptionRepository> options, ProfilePathResolver paths);
  // The process-wide parts from the scope (directories resolved by start-up).
  explicit ConnectionRepositoryImpl(AppScope& scope);

  QCoro::Task<ConnectionResult> setup() override;
  QCoro::Task<ConnectionResult> connect(QString profileId, bool disableMemoryLimit) override;
  QCoro::Task<ConnectionResult> disconnect() override;
  QCoro::Task<ConnectionResult> reconnect(QString profileId, bool disableMemoryLimit) override;
  QCoro::Task<ConnectionResult> applyConfigOption(SingboxConfigOption option) override;
  QCoro::Task<Result<SingboxConfigOption, ConnectionFailure>> getConfigOption() override;
  ConnectionStatusFeed& watchConnectionStatus() override { return statusFeed_; }
  const std::optional<SingboxConfigOption>& configOptionsSnapshot() const override { return snapshot_; }
  // The core's reports beside its status (a connection up with a limitation).
  CoreNoticeFeed& watchNotices() { return singbox_.watchNotices(); }

 private:
  QCoro::Task<ConnectionResult> checkPrivilegeFor(const SingboxConfigOption& option);
  std::optional<ConnectionFailure> profileFileFailure(const QString& profileId) const;

  AppDirectories directories_;
  SingboxService& singbox_;
  std::shared_ptr<ConnectionPlatformSource> platform_;
  std::shared_ptr<ConfigOptionRepository> options_;
  ProfilePathResolver paths_;
  std::optional<SingboxConfigOption> snapshot_;
  bool initialized_ = false;
  ConnectionStatusFeed statusFeed_;
};

}  // namespace quorvel
