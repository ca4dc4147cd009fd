/*
 * Gives the installation a device id that stays the same between runs, and a name to show for it.
 * ensureInitialized prefers what the preference store holds and makes only the missing parts from
 * the device data, storing them for the next start. Read errors of the store or the device data
 * end in fallbacks, while an error of writing reaches the caller.
 */
#include "device_info.h"

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/preferences/preference_store_handle.h"

#include <QDateTime>

namespace quorvel {

namespace {

const Logger& log() {
  static const Logger logger(QStringLiteral("DeviceInfo"));
  return logger;
}

const QString kDefaultName = QStringLiteral("Windows Device");

}  // namespace

DeviceInfo::DeviceInfo(AppScope& scope) : scope_(&scope), source_(std::make_shared<SystemDeviceData>()) {}

// The store must not be null here, because without it the code turns to the scope, which this
// constructor leaves unset.
DeviceInfo::DeviceInfo(PreferenceStore* store, std::shared_ptr<DeviceDataSource> source)
    : store_(store), source_(std::move(source)) {}

// The multiplication wraps modulo 2^32 as intended for this hash. Stored ids are built from the
// result, so a change here would give the same machine a different id once its preferences are
// lost.
quint32 DeviceInfo::hash30(const QString& text) {
  quint32 h = 2166136261u;
  for (char c : text.toUtf8()) {
    // The cast matters where char is signed: a byte from 0x80 up would otherwise be sign-extended
    // and change the upper bits too.
    h ^= quint8(c);
    h *= 16777619u;
  }
  // Folds the top two bits into the low 30. For an empty text h is still 0x811C9DC5, so 2 ^
  // 0x011C9DC5 gives 18652615.
  return (h >> 30) ^ (h & 0x3fffffffu);
}

// A value of another type and a failed read both count as absent, so the caller makes a new one.
std::optional<QString> DeviceInfo::storedText(const char* key) const {
  PreferenceStore* store = store_ ? store_ : &scope_->get<PreferenceStoreHandle>().store();
  try {
    auto stored = store->get(QString::fromLatin1(key));
    if (const QString* text = stored ? std::get_if<QString>(&*stored) : nullptr) return *text;
    if (stored) log().warning(QStringLiteral("stored ") + QString::fromLatin1(key) + QStringLiteral(" is not a text"));
  } catch (const std::exception& e) {
    log().warning(QStringLiteral("cannot read ") + QString::fromLatin1(key), QString::fromUtf8(e.what()));
  }
  return std::nullopt;
}

QString DeviceInfo::makeDeviceId() const {
  try {
    auto data = source_->query();
    if (!data.ok()) {
      log().debug(QStringLiteral("生成deviceId失败：") + data.error());
      return {};
    }
    const QString key = data.value().machineId + QLatin1Char('|') + data.value().computerName;
    // With machine id "abc" and computer name "PC" the key is "abc|PC" and the id ends in "_6".
    return QStringLiteral("fx_") + QString::number(hash30(key)) + QLatin1Char('_') + QString::number(key.size());
  } catch (const std::exception& e) {
    log().debug(QStringLiteral("生成deviceId失败：") + QString::fromUtf8(e.what()));
    return {};
  }
}

QString DeviceInfo::fallbackName() const {
  if (deviceName_ && !deviceName_->isEmpty()) return *deviceName_;
  std::optional<QString> host = source_->localHostName();
  if (host && !host->isEmpty()) return *host;
  return kDefaultName;
}

QString DeviceInfo::makeDeviceName() const {
  try {
    auto data = source_->query();
    if (!data.ok()) return fallbackName();
    if (!data.value().productName.isEmpty()) return data.value().productName;
    if (!data.value().computerName.isEmpty()) return data.value().computerName;
    return kDefaultName;
  } catch (const std::exception&) {
    return fallbackName();
  }
}

QString DeviceInfo::deviceName() const {
  if (deviceName_ && !deviceName_->isEmpty()) return *deviceName_;
  return fallbackName();
}

QCoro::Task<> DeviceInfo::ensureInitialized() {
  // The id is set before the first write is awaited, so a second call made during that wait
  // returns here at once.
  if (deviceId_) co_return;
  PreferenceStore* store = store_ ? store_ : &scope_->get<PreferenceStoreHandle>().store();
  const std::optional<QString> storedId = storedText(kIdKey);
  const std::optional<QString> storedName = storedText(kNameKey);

  if (storedId && !storedId->isEmpty()) {
    deviceId_ = *storedId;
    if (storedName && !storedName->isEmpty()) {
      deviceName_ = *storedName;
      co_return;
    }
  } else {
    QString id = makeDeviceId();
    log().debug(QStringLiteral("生成的deviceId:") + id);
    // The time in milliseconds differs from run to run; the id stays stable only because it is
    // stored below.
    if (id.isEmpty()) id = QStringLiteral("dev_") + QString::number(QDateTime::currentMSecsSinceEpoch());
    deviceId_ = id;
    co_await store->set(QString::fromLatin1(kIdKey), PreferenceValue(id));
  }
  // Also reached with a stored id whose name is missing or empty; the id is then left alone.
  const QString name = makeDeviceName();
  deviceName_ = name;
  if (!name.isEmpty()) co_await store->set(QString::fromLatin1(kNameKey), PreferenceValue(name));
}

}  // namespace quorvel
