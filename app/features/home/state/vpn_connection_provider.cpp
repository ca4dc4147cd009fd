/*
 * Runs connecting, stopping and reconnecting as coroutines, from the tap to the core's first
 * decisive status. The public entry points end or wait out what is running and then enter
 * connectFlow, which leads through startVpnConnection to startCore. Every connectFlow and
 * stopSequence raises generation_, and a sequence checks its own number after suspending, so an
 * outdated one leaves the state to its successor. stopping_ and stopEnded_ let later callers join
 * a running stop.
 */
#include "vpn_connection_provider.h"

#include "app/core/network/api_client.h"
#include "app/features/home/state/vpn_state_notifier.h"
#include "app/features/nodes/state/region_selection.h"

#include "orv_singbox_plugin/core/model/app_info_holder.h"
#include "orv_singbox_plugin/core/utils/async.h"
#include "orv_singbox_plugin/features/connection/notifier/connection_notifier.h"
#include "orv_singbox_plugin/features/profile/notifier/add_profile.h"
#include "platform/debug_console/debug_console.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace quorvel {

namespace {

constexpr int kNoticeMs = 4000;
const QString kNetworkError = QStringLiteral("网络错误");

// Both ends belong to the range: 40041 and 40045 open the top-up dialog, 40046 gives a plain
// notice.
bool needsMembership(qint64 code) { return code >= 40041 && code <= 40045; }

// The document as the debug console shows it: the controller secret and
// every node password masked, in pieces of at most 800 characters.
void printDocument(const QList<VpnConnectionSession>& sessions, ConnectionSettings settings) {
  // The masks go onto copies, and settings is already a copy as a parameter, so the document
  // handed to the core keeps its real values.
  QList<VpnConnectionSession> masked = sessions;
  for (VpnConnectionSession& s : masked) s.start.wgKey = QStringLiteral("***");
  settings.controllerSecret = QStringLiteral("***");
  const QString text = connectionDocumentText(masked, settings);
  // mid() shortens the last piece: 1700 characters are printed as 800, 800 and 100.
  for (qsizetype at = 0; at < text.size(); at += 800) debugPrint(text.mid(at, 800));
}

template <typename T>
QString listText(const QList<T>& items) {
  QStringList parts;
  for (const T& item : items) parts << item.toString();
  return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

// The connection settings and the profile name are worked out once here, and every later connect
// of this object uses them.
VpnConnectionProvider::VpnConnectionProvider(AppScope& scope, std::shared_ptr<ConnectionPrompts> prompts)
    : scope_(scope),
      prompts_(std::move(prompts)),
      state_(scope.get<VpnStateNotifier>()),
      connection_(scope.get<ConnectionNotifier>()),
      regions_(scope.get<RegionSelection>()),
      api_(scope.get<ApiClient>()),
      settings_(ConnectionSettings::fromDeployment(scope.get<DeploymentSettings>())),
      profileName_(scope.get<AppInfoEntityHolder>().value().name) {}

VpnConnectionProvider::~VpnConnectionProvider() = default;

// Asks the core connection, not state_: the two can differ while a start or stop is under way.
bool VpnConnectionProvider::isConnected() const { return connection_.value().is(ConnectionStatus::Kind::connected); }

QCoro::Task<> VpnConnectionProvider::toggle(QWidget* screen) {
  // The screen may be destroyed while this coroutine is suspended; the QPointer then reads as null
  // and the prompts look for another screen.
  QPointer<QWidget> from(screen);
  switch (state_.value().status) {
    case VpnStatus::connected:
      state_.setDisconnecting();
      co_await stop();
      break;
    // A tap while connecting does not just cancel: the running attempt is stopped and a fresh one
    // begins.
    case VpnStatus::connecting:
      state_.setDisconnecting();
      co_await stop();
      co_await connectFlow(from);
      break;
    // The stop already running is not repeated, only waited for, and the tap then counts as a wish
    // to connect.
    case VpnStatus::disconnecting:
      co_await awaitOngoingStop();
      co_await connectFlow(from);
      break;
    case VpnStatus::disconnected:
      co_await connectFlow(from);
      break;
  }
}

QCoro::Task<> VpnConnectionProvider::connectAfterNodeSelected(QWidget* screen) {
  QPointer<QWidget> from(screen);
  // Whatever the status, this ends in a new connect. An ongoing stop is waited out, and a live or
  // starting connection is stopped first, since connecting assumes the old one is down.
  if (state_.value().status == VpnStatus::disconnecting) {
    co_await awaitOngoingStop();
  } else if (isConnected() || state_.value().status == VpnStatus::connecting) {
    co_await stop();
  }
  co_await connectFlow(from);
}

QCoro::Task<> VpnConnectionProvider::switchModeAndReconnect(QWidget* screen, VpnMode mode) {
  QPointer<QWidget> from(screen);
  if (mode == state_.value().mode) co_return;
  // Must come before the reconnect, because startVpnConnection reads the mode from state_ when it
  // computes the options.
  state_.switchMode(mode);
  prompts_->notice(from, QStringLiteral("正在切换模式…"), 1200);
  if (state_.value().status == VpnStatus::disconnecting) {
    co_await awaitOngoingStop();
  } else if (isConnected() || state_.value().status == VpnStatus::connecting) {
    co_await stop();
  }
  co_await connectFlow(from);
}

QCoro::Task<> VpnConnectionProvider::switchServiceModeAndReconnect(QWidget* screen, singbox::ServiceMode mode) {
  QPointer<QWidget> from(screen);
  ConfigOptions::EnumOption<singbox::ServiceMode>& serviceMode = scope_.get<ConfigOptions>().serviceMode();
  if (mode == serviceMode.value()) co_return;
  // Taken before the update suspends, so whether to reconnect depends on the status at the time of
  // the request. The branches further down read the status again, as it may have moved on during
  // the write.
  const VpnStatus status = state_.value().status;
  co_await serviceMode.update(mode);
  if (status == VpnStatus::disconnected) co_return;  // the next connect uses it
  prompts_->notice(from, QStringLiteral("正在切换连接方式…"), 1200);
  if (state_.value().status == VpnStatus::disconnecting) {
    co_await awaitOngoingStop();
  } else if (isConnected() || state_.value().status == VpnStatus::connecting) {
    co_await stop();
  }
  co_await connectFlow(from);
}

// A caller that finds a stop in progress joins it and returns when it ends, so two stop sequences
// do not overlap.
QCoro::Task<> VpnConnectionProvider::stop() {
  if (stopping_) {
    co_await awaitOngoingStop();
    co_return;
  }
  co_await stopSequence();
}

QCoro::Task<> VpnConnectionProvider::stopSequence() {
  // Set before the first suspension, so any stop() entered while this one waits already sees it.
  stopping_ = true;
  ++generation_;  // a running connect sequence is superseded
  state_.setDisconnecting();
  co_await pauseFor(stopWait_);
  try {
    // A failing abort is logged and swallowed: leaving through the exception would keep stopping_
    // true, and everyone in awaitOngoingStop would wait without end.
    co_await connection_.abortConnection();
  } catch (...) {
    log_.warning(QStringLiteral("error stopping"), QString::fromStdString(errorText(std::current_exception())));
  }
  state_.markDisconnected();
  // Cleared before the signal, because the woken waiters test this flag again; in the other order
  // they would go back to waiting for a signal that has already passed.
  stopping_ = false;
  emit stopEnded_.changed();
}

// A loop, not a single wait: another stop may have begun by the time a waiter resumes.
QCoro::Task<> VpnConnectionProvider::awaitOngoingStop() {
  while (stopping_) co_await nextChange(&stopEnded_);
}

void VpnConnectionProvider::fail(QPointer<QWidget> screen, quint64 generation, CoreStart why) {
  // An outdated sequence must neither reset the state nor show an error over the attempt that
  // replaced it.
  if (!current(generation)) return;
  state_.markDisconnected();
  if (why == CoreStart::missingPrivilege) {
    prompts_->tunUnavailable(screen);
  } else {
    prompts_->notice(screen, kNetworkError, kNoticeMs);
  }
}

QCoro::Task<> VpnConnectionProvider::connectFlow(QPointer<QWidget> screen) {
  // Taken before the first suspension, so any older sequence is outdated from here on and gives up
  // at its next check.
  const quint64 generation = ++generation_;
  steps_.start();
  // startCore starts the core with a toggle, so the connection has to be brought down first.
  co_await connection_.abortConnection();
  if (!current(generation)) co_return;
  steps_.mark(QStringLiteral("abort"));
  state_.setConnecting();
  if (!regions_.value()) {
    prompts_->notice(screen, QStringLiteral("请先选择节点"), kNoticeMs);
    state_.markDisconnected();
    co_return;
  }
  co_await startVpnConnection(screen, generation);
}

QCoro::Task<> VpnConnectionProvider::startVpnConnection(QPointer<QWidget> screen, quint64 generation) {
  try {
    // 1. The node list of the selected region.
    const std::optional<Region> region = regions_.value();
    // An iso code of blanks only becomes empty and is treated like automatic selection in the
    // condition below.
    const QString isoCode = region ? region->isoCode.trimmed() : QString();
    ApiResponse list;
    // This request has its own handler so that the user sees the text of the error; the outer
    // handler shows only the general network notice.
    try {
      if (!region || region->isAutoSelected || isoCode.isEmpty()) {
        ApiResponse answered = co_await api_.get(QStringLiteral("/api/auto_node_list"));
        list = std::move(answered);
      } else {
        const QString path = region->uid.startsWith(QLatin1String("free_")) ? QStringLiteral("/api/node_list_free")
                                                                            : QStringLiteral("/api/node_list");
        Json body = Json::object();
        body["iso_code"] = toUtf8(isoCode);
        ApiResponse answered = co_await api_.post(path, std::move(body));
        list = std::move(answered);
      }
    } catch (...) {
      const QString error = QString::fromStdString(errorText(std::current_exception()));
      log_.warning(QStringLiteral("node list failed"), error);
      if (!current(generation)) co_return;
      prompts_->notice(screen, error.isEmpty() ? QStringLiteral("请稍后重试") : error, kNoticeMs);
      state_.markDisconnected();
      co_return;
    }
    if (!current(generation)) co_return;
    steps_.mark(QStringLiteral("node list"));

    // 2. Refused: the top-up dialog for a membership code, else a notice.
    if (!list.succeeded()) {
      const QString message = list.msg.isEmpty() ? QStringLiteral("请稍后重试") : list.msg;
      if (needsMembership(list.errorCode)) {
        co_await prompts_->topUp(screen, message);
      } else {
        prompts_->notice(screen, message, kNoticeMs);
      }
      // The user may leave the top-up dialog open for long, and a newer sequence may have taken
      // over meanwhile. Until it closes, the status stays at connecting.
      if (current(generation)) state_.markDisconnected();
      co_return;
    }

    // 3. An alert: connect anyway, switch to automatic matching, or stop.
    if (list.alert && !list.alert->trimmed().isEmpty()) {
      const ConnectionPrompts::AlertChoice choice = co_await prompts_->alert(screen, *list.alert);
      if (!current(generation)) co_return;
      if (choice == ConnectionPrompts::AlertChoice::switchToDedicated) {
        co_await regions_.selectAutoRegion();
        if (!current(generation)) co_return;
        // Begins again from the node list with the changed selection. The generation is kept
        // because this is still the same attempt, and an alert in the new list is asked about
        // again.
        co_await startVpnConnection(screen, generation);
        co_return;
      }
      if (choice == ConnectionPrompts::AlertChoice::none) {
        state_.markDisconnected();
        co_return;
      }
    }

    // 4-5. The nodes.
    std::optional<Json> entries = list.data && list.data->is_array() ? list.data : std::nullopt;
    // Only missing or non-array data is a format error. An empty array passes and ends below with
    // the message that no node is available.
    if (!entries) {
      state_.markDisconnected();
      prompts_->error(screen, QStringLiteral("节点数据格式错误"));
      co_return;
    }
    QList<NodeItem> nodes;
    for (const Json& entry : *entries) {
      if (std::optional<Json> map = coerceJsonMap(entry)) {
        // Entries that are no object or cannot be parsed are left out, and the remaining nodes are
        // still used.
        if (std::optional<NodeItem> node = parseNodeItem(*map)) nodes << *node;
      }
    }
    debugPrint(QStringLiteral("nodes:") + listText(nodes));

    // 6. Each node registered in turn; a refusal discards them all.
    QList<VpnConnectionSession> sessions;
    for (const NodeItem& node : nodes) {
      Json body = Json::object();
      body["id"] = node.connectId;
      ApiResponse registered = co_await api_.post(QStringLiteral("/api/start_connect"), std::move(body));
      // Checked after each registration, so a superseded attempt stops registering further nodes.
      if (!current(generation)) co_return;
      if (!registered.succeeded()) {
        log_.warning(QStringLiteral("node registration refused: ") + QString::number(registered.errorCode));
        // Emptying the list sends a refusal into the branch for no available node, even if earlier
        // nodes were accepted.
        sessions.clear();
        break;
      }
      std::optional<Json> answer = registered.data ? coerceJsonMap(*registered.data) : std::nullopt;
      // An accepted answer without an object costs only this node: of three nodes with the second
      // answered so, two sessions remain. An object with wrong members throws in fromJson instead
      // and ends the attempt.
      if (!answer) continue;
      sessions << VpnConnectionSession{node, StartConnectResponse::fromJson(*answer)};
    }
    steps_.mark(QStringLiteral("registrations"));
    debugPrint(QStringLiteral("sessions:") + listText(sessions));
    if (sessions.isEmpty()) {
      state_.markDisconnected();
      prompts_->error(screen, QStringLiteral("暂无可用节点，请稍后重试"));
      co_return;
    }

    // 8-10. The document and its options.
    const QString document = connectionDocumentText(sessions, settings_);
    // The options are stored before the core is started, with the mode as it is now, not as it was
    // at the tap.
    co_await writeConnectionOptions(scope_.get<ConfigOptions>(),
                                    ConnectionOptions::forMode(state_.value().mode, settings_));
    if (!current(generation)) co_return;
    printDocument(sessions, settings_);
    steps_.mark(QStringLiteral("document and options"));

    // 11-12. Stored as the active profile, then the core started.
    const CoreStart started = co_await startCore(document, generation);
    // startCore also returns started when it was superseded, so no failure is reported for an
    // attempt that no longer counts.
    if (started != CoreStart::started) fail(screen, generation, started);
  } catch (...) {
    // The detailed text goes to the logs only; fail() shows its own message and does nothing if
    // the attempt is outdated.
    const QString error = QString::fromStdString(errorText(std::current_exception()));
    debugPrint(QStringLiteral("error:") + error);
    log_.warning(QStringLiteral("connect failed"), error);
    fail(screen, generation);
  }
}

// Connected, or failed. The core's status events arrive after its start
// call has returned, so the plain "disconnected" left by the abort before
// the start does not count: a start that fails says so with a stop carrying
// its reason, or an error.
bool VpnConnectionProvider::coreSettled() const {
  const ConnectionValue& v = connection_.value();
  if (v.hasError() || v.is(ConnectionStatus::Kind::connected)) return true;
  const ConnectionStatus* status = v.statusOrNull();
  return status && status->kind() == ConnectionStatus::Kind::disconnected && status->connectionFailure();
}

QCoro::Task<> VpnConnectionProvider::untilCoreSettled() {
  // The provider may be destroyed during the wait, so the loop tests self before coreSettled()
  // touches a member.
  QPointer<VpnConnectionProvider> self(this);
  while (self && !coreSettled()) co_await nextChange(&connection_);
}

auto VpnConnectionProvider::startCore(const QString& document, quint64 generation) -> QCoro::Task<CoreStart> {
  // Held until the end of this coroutine, because the result of add() is read from the notifier's
  // value afterwards.
  std::shared_ptr<AddProfile> adder = AddProfile::observe(scope_);
  co_await adder->add(document, profileName_);
  if (!current(generation)) co_return CoreStart::started;  // superseded: the newer sequence decides
  if (adder->value().kind != AddProfileState::Kind::done) {
    log_.warning(QStringLiteral("the profile was refused"),
                 adder->value().failure ? adder->value().failure->toString() : QStringLiteral("not added"));
    co_return CoreStart::failed;
  }
  steps_.mark(QStringLiteral("profile add"));

  co_await connection_.toggleConnection();
  if (!current(generation)) co_return CoreStart::started;
  steps_.mark(QStringLiteral("core start"));
  // The core answers with connected, or with a stop (its reason is logged
  // by the connection); give up after a bound.
  QPointer<VpnConnectionProvider> self(this);
  bool timedOut = false;
  try {
    // The timeout is only noted in the handler and dealt with further down, since C++ does not
    // allow co_await inside a catch block.
    co_await withTimeout(untilCoreSettled(), coreStartLimit_);
  } catch (const TimeoutError&) {
    timedOut = true;
  }
  // self is tested first: current() is a member call and needs a living object.
  if (!self || !current(generation)) co_return CoreStart::started;
  steps_.mark(QStringLiteral("first status"));
  log_.debug(QStringLiteral("connect steps: ") + steps_.text());
  // The status decides, not timedOut: a core that connected just as the limit ran out still counts
  // as started.
  if (!isConnected()) {
    log_.warning(QStringLiteral("the core did not connect: ") + connection_.value().toString());
    // The connection refuses TUN mode before the core is called when this
    // process cannot open the tunnel.
    const ConnectionFailure* failure = connection_.value().failureOrNull();
    if (failure && failure->kind == ConnectionFailure::Kind::missingPrivilege) co_return CoreStart::missingPrivilege;
    if (timedOut) {
      // A core still starting would report connected after the error: it is
      // stopped before the error is shown.
      co_await connection_.abortConnection();
      if (!self || !current(generation)) co_return CoreStart::started;
    }
    co_return CoreStart::failed;
  }

  // Only the profile just made active is kept.
  const ActiveProfileValue& active = scope_.watch<ActiveProfile>()->value();
  // Two things can be missing: the value itself, when it is not available, and the profile in it,
  // when none is active. Either way there is no id to keep, so nothing is deleted.
  if (const auto* profile = active.valueOrNull(); profile && *profile) {
    ProfileRepository& profiles = scope_.get<ProfileRepositoryImpl>();
    ProfileResult removed = co_await profiles.deleteNamedExcept(profileName_, (*profile)->id());
    // A failed cleanup is only logged, because the connection is already up and the result stays
    // started.
    if (!removed.ok()) log_.warning(QStringLiteral("old profiles not removed"), removed.error().toString());
  }
  co_return CoreStart::started;
}

}  // namespace quorvel
