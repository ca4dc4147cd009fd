/*
 * Drives the proxy core through SingboxService and turns its results and exceptions into
 * ConnectionFailure values. Connecting reads the options, checks privilege and profile id, sets
 * the core up, applies the options and starts it, and the first failing step ends the sequence.
 * The record passed to applyConfigOption() is kept in snapshot_, which disconnect() later uses to
 * judge the rights it needs. Status changes take a separate path: ConnectionStatusFeed maps the
 * core's events and republishes them.
 */
#include "connection_repository.h"

#include "../../../core/logger/logger.h"
#include "../../../core/utils/async.h"
#include "../../../singbox/service/ffi_singbox_service.h"

#include <QFileInfo>

namespace quorvel {

namespace {

const Logger& log() {
  static const Logger l(QStringLiteral("ConnectionRepositoryImpl"));
  return l;
}

// Call this only inside a catch block, since it reads std::current_exception(). The stack trace is
// an empty text, not an absent one.
ConnectionFailure unexpectedNow() {
  return ConnectionFailure::unexpected(QString::fromStdString(errorText(std::current_exception())), QString());
}

}  // namespace

// Starts from the source's current value, so a reader has a status before the first change
// arrives. The source is captured by reference, while using this feed as the context object ends
// the connection when the feed is destroyed.
ConnectionStatusFeed::ConnectionStatusFeed(SingboxStatusFeed& source) : StateHolder(map(source.value())) {
  QObject::connect(&source, &Observable::changed, this, [this, &source] { setValue(map(source.value())); });
}

ConnectionStatusEvent ConnectionStatusFeed::map(const StatusEvent& event) {
  if (!event.ok()) return ConnectionStatusEvent::failure(event.error());
  return ConnectionStatusEvent::success(ConnectionStatus::fromSingbox(event.value()));
}

ConnectionRepositoryImpl::ConnectionRepositoryImpl(AppDirectories directories, SingboxService& singbox,
                                                   std::shared_ptr<ConnectionPlatformSource> platform,
                                                   std::shared_ptr<ConfigOptionRepository> options,
                                                   ProfilePathResolver paths)
    : directories_(std::move(directories)),
      singbox_(singbox),
      platform_(std::move(platform)),
      options_(std::move(options)),
      paths_(std::move(paths)),
      statusFeed_(singbox.watchStatus()) {}

ConnectionRepositoryImpl::ConnectionRepositoryImpl(AppScope& scope)
    : ConnectionRepositoryImpl(scope.get<AppDirectoriesHolder>().value(), scope.get<FFISingboxService>(),
                               std::make_shared<ConnectionPlatformSourceImpl>(),
                               std::make_shared<ConfigOptionRepositoryImpl>(scope),
                               ProfilePathResolver(scope.get<AppDirectoriesHolder>().value().workingDir)) {}

QCoro::Task<ConnectionResult> ConnectionRepositoryImpl::setup() {
  // The flag is set only after the core reports success, so a failed setup is tried again by the
  // next connect().
  if (initialized_) co_return ConnectionResult::success();
  try {
    CoreResult result = co_await singbox_.setup(directories_, false);
    if (!result.ok()) co_return ConnectionResult::failure(ConnectionFailure::unexpected(result.error()));
    initialized_ = true;
    co_return ConnectionResult::success();
  } catch (...) {
    co_return ConnectionResult::failure(unexpectedNow());
  }
}

// An error result and an exception both become invalidConfigOption without a message, so callers
// learn that the options are unusable but not why.
QCoro::Task<Result<SingboxConfigOption, ConnectionFailure>> ConnectionRepositoryImpl::getConfigOption() {
  using R = Result<SingboxConfigOption, ConnectionFailure>;
  try {
    auto option = co_await options_->getFullSingboxConfigOption();
    if (!option.ok()) co_return R::failure(ConnectionFailure::invalidConfigOption());
    co_return R::success(option.value());
  } catch (...) {
    co_return R::failure(ConnectionFailure::invalidConfigOption());
  }
}

QCoro::Task<ConnectionResult> ConnectionRepositoryImpl::applyConfigOption(SingboxConfigOption option) {
  try {
    // Recorded before the core call, so configOptionsSnapshot() and disconnect() already see this
    // record while the coroutine is suspended below.
    snapshot_ = option;
    const QString json = option.toJsonText();
    CoreResult result = co_await singbox_.changeOptions(json);
    // The core's error text travels as the failure's message here, unlike in getConfigOption(),
    // which gives none.
    if (!result.ok()) co_return ConnectionResult::failure(ConnectionFailure::invalidConfigOption(result.error()));
    co_return ConnectionResult::success();
  } catch (...) {
    co_return ConnectionResult::failure(unexpectedNow());
  }
}

// The option is held by reference across a suspension, so the caller must keep it alive until the
// task ends. Both callers pass an object in their own coroutine frame. An exception from the
// platform check is not caught here but reaches the catch block of connect() or disconnect().
QCoro::Task<ConnectionResult> ConnectionRepositoryImpl::checkPrivilegeFor(const SingboxConfigOption& option) {
  if (!option.enableTun) co_return ConnectionResult::success();
  const bool privileged = co_await platform_->checkPrivilege();
  if (!privileged) {
    log().warning(QStringLiteral("missing privileges for tun mode"));
    co_return ConnectionResult::failure(ConnectionFailure::missingPrivilege());
  }
  co_return ConnectionResult::success();
}

// Judges only the form of the id, before paths_.file() builds a path from it; it does not look for
// the file on disk.
std::optional<ConnectionFailure> ConnectionRepositoryImpl::profileFileFailure(const QString& profileId) const {
  if (!ProfilePathResolver::isValidId(profileId)) {
    return ConnectionFailure::unexpected(QStringLiteral("invalid profile id"));
  }
  return std::nullopt;
}

QCoro::Task<ConnectionResult> ConnectionRepositoryImpl::connect(QString profileId, bool disableMemoryLimit) {
  try {
    auto option = co_await getConfigOption();
    if (!option.ok()) co_return ConnectionResult::failure(option.error());
    // Uses the masked text form, because toJsonText() would put the WARP account values into the
    // log. The memory limit is logged as the inverse of the parameter: disableMemoryLimit true is
    // written as "Memory Limit: false".
    log().info(QStringLiteral("config options: ") + option.value().toLogText() + QStringLiteral("\nMemory Limit: ") +
               (disableMemoryLimit ? QStringLiteral("false") : QStringLiteral("true")));
    auto privilege = co_await checkPrivilegeFor(option.value());
    if (!privilege.ok()) co_return privilege;
    if (auto bad = profileFileFailure(profileId)) co_return ConnectionResult::failure(*bad);
    // Setup must come before the options are applied, as both work on the same core. After the
    // first success this returns at once.
    auto setUp = co_await setup();
    if (!setUp.ok()) co_return setUp;
    // The core gets the same record that was logged and checked for privilege above, so a change
    // stored in the meantime does not slip in unchecked.
    auto applied = co_await applyConfigOption(option.value());
    if (!applied.ok()) co_return applied;
    const QString file = paths_.file(profileId);
    CoreResult started = co_await singbox_.start(file, disableMemoryLimit);
    if (!started.ok()) co_return ConnectionResult::failure(ConnectionFailure::unexpected(started.error()));
    co_return ConnectionResult::success();
  } catch (...) {
    co_return ConnectionResult::failure(unexpectedNow());
  }
}

// Stopping needs the rights of the core that runs: the record it was given,
// not one stored since (a core started as a local proxy stops without
// elevation although TUN mode was chosen meanwhile).
QCoro::Task<ConnectionResult> ConnectionRepositoryImpl::disconnect() {
  try {
    // A copy, because snapshot_ may be replaced by applyConfigOption() while this coroutine waits,
    // and checkPrivilegeFor() holds a reference to what it is given.
    std::optional<SingboxConfigOption> running = snapshot_;
    if (!running) {
      // Without a snapshot this instance has applied no options yet, so the currently stored ones
      // decide whether privilege is needed.
      auto option = co_await getConfigOption();
      if (!option.ok()) co_return ConnectionResult::failure(option.error());
      running = option.value();
    }
    auto privilege = co_await checkPrivilegeFor(*running);
    if (!privilege.ok()) co_return privilege;
    CoreResult stopped = co_await singbox_.stop();
    if (!stopped.ok()) co_return ConnectionResult::failure(ConnectionFailure::unexpected(stopped.error()));
    co_return ConnectionResult::success();
  } catch (...) {
    co_return ConnectionResult::failure(unexpectedNow());
  }
}

// Works on a core that is already set up: setup() is not called here. The options are read afresh
// and applied before the restart, which also renews snapshot_, so the core comes back with the
// current record and not the one it was started with.
QCoro::Task<ConnectionResult> ConnectionRepositoryImpl::reconnect(QString profileId, bool disableMemoryLimit) {
  try {
    auto option = co_await getConfigOption();
    if (!option.ok()) co_return ConnectionResult::failure(option.error());
    if (auto bad = profileFileFailure(profileId)) co_return ConnectionResult::failure(*bad);
    auto applied = co_await applyConfigOption(option.value());
    if (!applied.ok()) co_return applied;
    const QString file = paths_.file(profileId);
    CoreResult restarted = co_await singbox_.restart(file, disableMemoryLimit);
    if (!restarted.ok()) co_return ConnectionResult::failure(ConnectionFailure::unexpected(restarted.error()));
    co_return ConnectionResult::success();
  } catch (...) {
    co_return ConnectionResult::failure(unexpectedNow());
  }
}

}  // namespace quorvel
