/*
 * Publishes the connection state for the application and carries out the user's requests to
 * connect, disconnect or abort. Repository status events arrive in onStatus() and become the
 * published value, while failures returned by repository calls are published as errors. A change
 * of the active profile triggers a reconnect if the connection is up. The startedByUser preference
 * is updated along the way. Methods that wait hold a QPointer to this object and check it before
 * touching members again, because the notifier may be destroyed meanwhile.
 */
#include "connection_notifier.h"

#include "../../../core/logger/logger.h"
#include "../../../core/preferences/preferences.h"
#include "../../../core/utils/async.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace quorvel {

namespace {

const Logger& log() {
  static const Logger l(QStringLiteral("ConnectionNotifier"));
  return l;
}

}  // namespace

ConnectionNotifier::ConnectionNotifier(ConnectionRepository& repository, std::shared_ptr<ActiveProfile> activeProfile,
                                       PreferencesNotifier<bool>& startedByUser,
                                       PreferencesNotifier<bool>& disableMemoryLimit, HapticService& haptic)
    : StateHolder<ConnectionValue>(ConnectionValue::loading()),
      repository_(repository),
      activeProfile_(std::move(activeProfile)),
      startedByUser_(startedByUser),
      disableMemoryLimit_(disableMemoryLimit),
      haptic_(haptic) {
  // Connected before the onStatus() call at the end, so that the first status published there can
  // reach onValueChanged() too.
  QObject::connect(this, &Observable::changed, this, [this] { onValueChanged(); });

  // Remembers a profile that is already loaded, so the next change is compared with it and not
  // taken for the first load.
  if (const auto* profile = activeProfile_->value().valueOrNull()) lastProfile_ = *profile;
  QObject::connect(activeProfile_.get(), &Observable::changed, this, [this] { onActiveProfileChanged(); });

  ConnectionStatusFeed& feed = repository_.watchConnectionStatus();
  QObject::connect(&feed, &Observable::changed, this, [this] { onStatus(); });
  // The feed signals only changes, so its current value has to be fetched once by hand.
  onStatus();
}

ConnectionNotifier::ConnectionNotifier(AppScope& scope)
    : ConnectionNotifier(scope.get<ConnectionRepositoryImpl>(), scope.watch<ActiveProfile>(),
                         scope.get<Preferences>().startedByUser(), scope.get<Preferences>().disableMemoryLimit(),
                         scope.get<HapticService>()) {}

ConnectionNotifier::~ConnectionNotifier() = default;

void ConnectionNotifier::setStartedByUser(bool value) { startedByUser_.update(value); }

void ConnectionNotifier::onValueChanged() {
  const bool connected = value().is(ConnectionStatus::Kind::connected);
  // Fires on the step into connected only; further changes while connected give no new impact.
  if (connected && !previouslyConnected_) haptic_.heavyImpact();
  previouslyConnected_ = connected;
}

void ConnectionNotifier::onStatus() {
  // Counted before anything else, errors included, so connectNow() can tell whether an event
  // arrived during its call.
  ++statusEvents_;
  const ConnectionStatusEvent& event = repository_.watchConnectionStatus().value();
  if (!event.ok()) {
    setValue(ConnectionValue::error(ConnectionFailure::unexpected(event.error())));
    return;
  }
  const ConnectionStatus status = event.value();
  setValue(ConnectionValue::status(status));
  // Only a disconnection with a failure clears the preference here. A plain one leaves it as it
  // was.
  if (status.kind() == ConnectionStatus::Kind::disconnected && status.connectionFailure()) setStartedByUser(false);
  log().info(QStringLiteral("connection status: ") + status.toString());
}

void ConnectionNotifier::onActiveProfileChanged() {
  const auto* current = activeProfile_->value().valueOrNull();
  if (!current) return;
  const std::optional<ProfileEntity> previous = lastProfile_;
  lastProfile_ = *current;
  // The first profile seen is only recorded. After that, a change that keeps the id, such as an
  // edit of the same profile, is ignored, while a cleared profile goes on to reconnect(), which
  // then disconnects.
  if (!previous) return;
  if (*current && (*current)->id() == previous->id()) return;
  // The task is not awaited: this slot returns at the first suspension and the reconnect carries
  // on by itself.
  reconnect(*current);
}

QCoro::Task<> ConnectionNotifier::toggleConnection() {
  // Works on a copy, since the published value can change during the calls below.
  const ConnectionValue current = value();
  if (current.hasError()) {
    haptic_.lightImpact();
    co_await connectNow();
    co_return;
  }
  if (current.isLoading()) co_return;
  switch (current.statusOrNull()->kind()) {
    case ConnectionStatus::Kind::disconnected:
      haptic_.lightImpact();
      // Set before connecting, so that a failure reported during the attempt can clear it again.
      setStartedByUser(true);
      co_await connectNow();
      break;
    case ConnectionStatus::Kind::connected:
      haptic_.mediumImpact();
      setStartedByUser(false);
      co_await disconnectNow();
      break;
    case ConnectionStatus::Kind::connecting:
    case ConnectionStatus::Kind::disconnecting:
      log().warning(QStringLiteral("switching status, debounce"));
      break;
  }
}

QCoro::Task<> ConnectionNotifier::connectNow() {
  QPointer<ConnectionNotifier> self(this);
  // This shared pointer keeps the ActiveProfile alive across the wait, even if the notifier and
  // its own pointer are gone by then.
  std::shared_ptr<ActiveProfile> active = activeProfile_;
  std::optional<ProfileEntity> profile;
  try {
    profile = co_await active->first();
  } catch (...) {
    log().warning(QStringLiteral("error reading active profile"),
                  QString::fromStdString(errorText(std::current_exception())));
  }
  if (!self) co_return;
  if (!profile) {
    log().info(QStringLiteral("no active profile, not connecting"));
    co_return;
  }
  const QString id = profile->id();
  const bool disableMemoryLimit = disableMemoryLimit_.value();
  // Taken just before the call. If it has moved on afterwards and the value is a disconnection
  // with a failure, the core has already given its reason.
  const quint64 eventsBefore = statusEvents_;
  ConnectionResult result = co_await repository_.connect(id, disableMemoryLimit);
  if (!self || result.ok()) co_return;
  log().warning(QStringLiteral("error connecting"), result.error().toString());
  setStartedByUser(false);
  // A core that refused to start has already said why with its stop event
  // (an invalid configuration, say); its returned text would only repeat it
  // as an unexpected failure.
  if (statusEvents_ != eventsBefore && stoppedWithFailure()) co_return;
  setValue(ConnectionValue::error(result.error()));
}

bool ConnectionNotifier::stoppedWithFailure() const {
  const ConnectionStatus* status = value().statusOrNull();
  return status && status->kind() == ConnectionStatus::Kind::disconnected && status->connectionFailure();
}

// On success nothing is published here; the new status comes through the feed and onStatus().
QCoro::Task<> ConnectionNotifier::disconnectNow() {
  QPointer<ConnectionNotifier> self(this);
  ConnectionResult result = co_await repository_.disconnect();
  if (!self || result.ok()) co_return;
  log().warning(QStringLiteral("error disconnecting"), result.error().toString());
  setValue(ConnectionValue::error(result.error()));
}

QCoro::Task<> ConnectionNotifier::reconnect(std::optional<ProfileEntity> profile) {
  // Nothing happens unless the connection is up, so a profile picked while disconnected is simply
  // used by the next connect.
  if (!value().is(ConnectionStatus::Kind::connected)) co_return;
  if (!profile) {
    log().info(QStringLiteral("no active profile, disconnecting"));
    co_await disconnectNow();
    co_return;
  }
  QPointer<ConnectionNotifier> self(this);
  log().info(QStringLiteral("active profile changed, reconnecting"));
  setStartedByUser(true);
  const QString id = profile->id();
  const bool disableMemoryLimit = disableMemoryLimit_.value();
  ConnectionResult result = co_await repository_.reconnect(id, disableMemoryLimit);
  if (!self || result.ok()) co_return;
  log().warning(QStringLiteral("error reconnecting"), result.error().toString());
  setValue(ConnectionValue::error(result.error()));
}

QCoro::Task<> ConnectionNotifier::abortConnection() {
  // Unlike toggleConnection(), this also acts while connecting, which lets a pending attempt be
  // stopped.
  if (!value().is(ConnectionStatus::Kind::connected) && !value().is(ConnectionStatus::Kind::connecting)) co_return;
  log().debug(QStringLiteral("aborting connection"));
  co_await disconnectNow();
}

QCoro::Task<bool> ConnectionNotifier::serviceRunning() {
  QPointer<ConnectionNotifier> self(this);
  while (self && value().isLoading()) co_await nextChange(this);
  co_return self && isServiceRunning();
}

}  // namespace quorvel
