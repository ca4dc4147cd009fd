#pragma once
// The profile records: a remote profile (downloaded from a subscription URL)
// or a local one (added from content), its options and its subscription
// information, and the failure kind of the profile repository.

#include "../../../core/database/profile_entry.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <variant>

namespace quorvel {

struct ProfileOptions {
  std::chrono::seconds updateInterval{0};
  bool operator==(const ProfileOptions&) const = default;
};

struct SubscriptionInfo {
  qint64 upload = 0;
  qint64 download = 0;
  qint64 total = 0;
  QDateTime expire;
  std::optional<QString> webPageUrl;
  std::optional<QString> supportUrl;
  bool operator==(const SubscriptionInfo&) const = default;
};

struct RemoteProfileEntity {
  QString id;
  bool active = false;
  QString name;
  QString url;
  QDateTime lastUpdate;
  std::optional<ProfileOptions> options;
  std::optional<SubscriptionInfo> subInfo;
  bool operator==(const RemoteProfileEntity&) const = default;
};

struct LocalProfileEntity {
  QString id;
  bool active = false;
  QString name;
  QDateTime lastUpdate;
  bool operator==(const LocalProfileEntity&) const = default;
};

// ProfileEntity.remote or ProfileEntity.local.
class ProfileEntity {
 public:
  ProfileEntity(RemoteProfileEntity remote) : value_(std::move(remote)) {}  // NOLINT: a remote profile is a profile
  ProfileEntity(LocalProfileEntity local) : value_(std::move(local)) {}    // NOLINT: so is a local one

  bool isRemote() const { return std::holds_alternative<RemoteProfileEntity>(value_); }
  const RemoteProfileEntity* remote() const { return std::get_if<RemoteProfileEntity>(&value_); }
  const LocalProfileEntity* local() const { return std::get_if<LocalProfileEntity>(&value_); }
  ProfileType type() const { return isRemote() ? ProfileType::remote : ProfileType::local; }

  const QString& id() const { return std::visit([](const auto& p) -> const QString& { return p.id; }, value_); }
  const QString& name() const { return std::visit([](const auto& p) -> const QString& { return p.name; }, value_); }
  bool active() const { return std::visit([](const auto& p) { return p.active; }, value_); }
  const QDateTime& lastUpdate() const {
    return std::visit([](const auto& p) -> const QDateTime& { return p.lastUpdate; }, value_);
  }

  bool operator==(const ProfileEntity&) const = default;

 private:
  std::variant<RemoteProfileEntity, LocalProfileEntity> value_;
};

// Failure of the profile repository: unexpected(error, stackTrace) or
// invalidConfig(message) with the core's validation text.
struct ProfileFailure {
  enum class Kind { unexpected, invalidConfig };
  Kind kind = Kind::unexpected;
  QString error;       // unexpected
  QString stackTrace;  // unexpected
  QString message;     // invalidConfig

  static ProfileFailure unexpected(QString error, QString stackTrace = {}) {
    return {Kind::unexpected, std::move(error), std::move(stackTrace), {}};
  }
  static ProfileFailure invalidConfig(QString message) { return {Kind::invalidConfig, {}, {}, std::move(message)}; }

  QString toString() const {
    if (kind == Kind::invalidConfig) return QStringLiteral("ProfileFailure.invalidConfig(message: ") + message + QLatin1Char(')');
    return QStringLiteral("ProfileFailure.unexpected(error: ") + error + QStringLiteral(", stackTrace: ") + stackTrace +
           QLatin1Char(')');
  }
  bool operator==(const ProfileFailure&) const = default;
};

}  // namespace quorvel
