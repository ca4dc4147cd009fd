/*
 * Rewrites stored settings in place. PreferencesMigration::migrate() reads the recorded version
 * through storedInt(), runs the steps from that index on against the same store, and records the
 * new version after each one. The version 1 step reads old values through storedText() and
 * storedInt(), which give nothing for an absent key or a value of another kind, so those settings
 * are not converted. The static mapping functions touch no store; they only turn an old text into
 * a new one.
 */
#include "preferences_migration.h"

#include "../logger/logger.h"

#include <QElapsedTimer>

#include <memory>
#include <vector>

namespace quorvel {

namespace {

// Only PreferenceKindError counts as "no text here"; any other error from the store leaves this
// function and ends the migration.
std::optional<QString> storedText(PreferenceStore& store, const QString& key) {
  try {
    auto v = store.get(key);
    if (v) {
      if (const auto* s = std::get_if<QString>(&*v)) return *s;
    }
  } catch (const PreferenceKindError&) {
  }
  return std::nullopt;
}

std::optional<qint64> storedInt(PreferenceStore& store, const QString& key) {
  try {
    auto v = store.get(key);
    if (v) {
      if (const auto* n = std::get_if<qint64>(&*v)) return *n;
    }
  } catch (const PreferenceKindError&) {
  }
  return std::nullopt;
}

QString q(const char* s) { return QString::fromLatin1(s); }

}  // namespace

QString PreferencesVersion1Migration::serviceMode(const QString& old) {
  if (old == q("proxy") || old == q("system-proxy") || old == q("vpn")) return old;
  if (old == q("systemProxy")) return q("system-proxy");
  if (old == q("tun")) return q("vpn");
  // A text that matches no known spelling ends as system-proxy instead of failing the step.
  return q("system-proxy");
}

QString PreferencesVersion1Migration::ipv6Mode(const QString& old) {
  if (old == q("ipv4_only") || old == q("prefer_ipv4") || old == q("ipv6_only")) return old;
  if (old == q("disable")) return q("ipv4_only");
  if (old == q("enable")) return q("prefer_ipv4");
  if (old == q("prefer")) return q("prefer_ipv6");
  if (old == q("only")) return q("ipv6_only");
  return q("ipv4_only");
}

QString PreferencesVersion1Migration::domainStrategy(const QString& old) {
  if (old == q("ipv4_only") || old == q("prefer_ipv4") || old == q("ipv6_only")) return old;
  if (old == q("auto")) return QString();
  if (old == q("preferIpv6")) return q("prefer_ipv6");
  if (old == q("preferIpv4")) return q("prefer_ipv4");
  if (old == q("ipv4Only")) return q("ipv4_only");
  if (old == q("ipv6Only")) return q("ipv6_only");
  // An unknown text gets the same result as "auto", so no strategy is forced on the user.
  return QString();
}

QCoro::Task<> PreferencesVersion1Migration::migrate(PreferenceStore& store) {
  const Logger log(q("PreferencesVersion1Migration"));
  if (auto old = storedText(store, q("service-mode"))) {
    QString now = serviceMode(*old);
    log.debug(q("changing service-mode from [") + *old + q("] to [") + now + q("]"));
    co_await store.set(q("service-mode"), now);
  }
  if (auto old = storedText(store, q("ipv6-mode"))) {
    QString now = ipv6Mode(*old);
    log.debug(q("changing ipv6-mode from [") + *old + q("] to [") + now + q("]"));
    co_await store.set(q("ipv6-mode"), now);
  }
  // Here the key changes as well as the value: "preferIpv6" under remote-domain-dns-strategy ends
  // as "prefer_ipv6" under remote-dns-domain-strategy, and the old key is removed.
  for (auto [from, to] : {std::pair{q("remote-domain-dns-strategy"), q("remote-dns-domain-strategy")},
                          std::pair{q("direct-domain-dns-strategy"), q("direct-dns-domain-strategy")}}) {
    if (auto old = storedText(store, from)) {
      QString now = domainStrategy(*old);
      log.debug(q("changing [") + from + q("] = [") + *old + q("] to [") + to + q("] = [") + now + q("]"));
      co_await store.remove(from);
      co_await store.set(to, now);
    }
  }
  if (auto port = storedInt(store, q("localDns-port"))) {
    log.debug(q("changing [localDns-port] to [local-dns-port]"));
    co_await store.remove(q("localDns-port"));
    co_await store.set(q("local-dns-port"), *port);
  }
  // contains() is used rather than storedText() because these keys are dropped whatever kind of
  // value they hold.
  for (const char* key : {"execute-config-as-is", "enable-tun", "set-system-proxy", "cron_profiles_update"}) {
    if (store.contains(q(key))) co_await store.remove(q(key));
  }
}

QCoro::Task<> PreferencesMigration::migrate() {
  const Logger log(q("PreferencesMigration"));
  // An absent version, or one that is not an integer, counts as 0, so every step runs.
  qint64 version = storedInt(store_, versionKey()).value_or(0);
  if (version == latestVersion) {
    log.debug(q("already using the latest version (v") + QString::number(version) + q(")"));
    co_return;
  }
  QElapsedTimer stopwatch;
  stopwatch.start();
  log.debug(q("migrating from v[") + QString::number(version) + q("] to v[") + QString::number(latestVersion) +
            q("]"));
  std::vector<std::unique_ptr<PreferencesMigrationStep>> steps;
  steps.push_back(std::make_unique<PreferencesVersion1Migration>());
  // The step at index i leads from version i to i + 1: from 0, steps[0] runs, 1 is stored and the
  // loop ends. A negative version skips forward to 0, and one above the latest runs nothing and
  // stays as stored.
  for (qint64 i = version; i < qint64(steps.size()); ++i) {
    if (i < 0) continue;
    log.debug(q("step [") + QString::number(i) + q("](v") + QString::number(i + 1) + q(")"));
    co_await steps[size_t(i)]->migrate(store_);
    // Recorded after each step, so a run that stops midway resumes at the first step not yet
    // recorded. The result goes into a local before the test, as async.h requires.
    const bool stored = co_await store_.set(versionKey(), qint64(i + 1));
    if (!stored) {
      throw std::runtime_error("could not store preferences_version " + std::to_string(i + 1));
    }
  }
  log.debug(q("migration took [") + QString::number(stopwatch.elapsed()) + q("]ms"));
}

}  // namespace quorvel
