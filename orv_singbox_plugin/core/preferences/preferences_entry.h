#pragma once
// PreferencesEntry<T, P>: one typed persisted setting.
//
// T is the value type seen by the code, P the stored kind (text, bool, qint64,
// double or list of texts). Without mapFrom/mapTo, T and P are the same.
// read() never fails: a missing, mistyped, unconvertible or invalid stored
// value gives defaultValue (mistyped and unconvertible ones with a warning).
// write() stores a valid value and gives true; an invalid value or a failed
// store gives false, with a warning; it never throws.
//
// Entries marked `secret` log "<masked>" instead of their values.

#include "preference_text.h"
#include "../logger/logger.h"
#include "../utils/async.h"

#include <functional>
#include <optional>

namespace quorvel {

template <typename T, typename P = T>
class PreferencesEntry {
  static_assert(isPreferenceKind<P>, "stored kind must be text, bool, qint64, double or list of texts");

 public:
  struct Options {
    std::function<T(const P&)> mapFrom;
    std::function<P(const T&)> mapTo;
    std::function<bool(const T&)> validator;
    QString typeName;  // label in log lines; defaults to the stored kind's name
    bool secret = false;
  };

  PreferencesEntry(PreferenceStore* store, QString key, T defaultValue, Options options = {})
      : store_(store), key_(std::move(key)), default_(std::move(defaultValue)), options_(std::move(options)) {
    if (options_.typeName.isEmpty()) options_.typeName = preferenceTypeName<T>();
    if (options_.typeName.isEmpty()) options_.typeName = preferenceTypeName<P>();
  }

  const QString& key() const { return key_; }
  const T& defaultValue() const { return default_; }
  PreferenceStore* store() const { return store_; }

  T read() const {
    logger().debug(QStringLiteral("getting persisted preference [") + key_ + QStringLiteral("](") +
                   options_.typeName + QLatin1Char(')'));
    try {
      std::optional<T> value = readStored();
      if (!value) return default_;
      if (options_.validator && !options_.validator(*value)) return default_;
      return *value;
    } catch (const std::exception& e) {
      logger().warning(QStringLiteral("error getting preference[") + key_ + QStringLiteral("]: ") +
                       QString::fromStdString(e.what()));
      return default_;
    }
  }

  // The entry may be gone once the store's write resumes (its owner ended
  // meanwhile): nothing after the await reads a member; the key is copied.
  QCoro::Task<bool> write(T value) const {
    const QString key = key_;
    PreferenceStore* const store = store_;
    try {
      P persisted = toStored(value);
      logger().debug(QStringLiteral("updating preference [") + key_ + QStringLiteral("](") + options_.typeName +
                     QStringLiteral(") to [") + shown(persisted) + QStringLiteral("]"));
      if (options_.validator && !options_.validator(value)) {
        logger().warning(QStringLiteral("invalid value [") + shown(value) + QStringLiteral("] for preference [") +
                         key_ + QStringLiteral("](") + options_.typeName + QLatin1Char(')'));
        co_return false;
      }
      co_return co_await store->set(key, PreferenceValue(persisted));
    } catch (const std::exception& e) {
      logger().warning(QStringLiteral("error updating preference[") + key + QStringLiteral("]: ") +
                       QString::fromStdString(e.what()));
      co_return false;
    }
  }

 private:
  static const Logger& logger() {
    static const Logger log(QStringLiteral("PreferencesEntry"));
    return log;
  }

  // A value's text for the log: its own text form, else its stored form.
  template <typename V>
  QString shown(const V& v) const {
    if (options_.secret) return QStringLiteral("<masked>");
    if constexpr (requires { preferenceText(v); }) {
      return preferenceText(v);
    } else if constexpr (std::is_same_v<V, T>) {
      return options_.mapTo ? preferenceText(options_.mapTo(v)) : QStringLiteral("<value>");
    } else {
      return QStringLiteral("<value>");
    }
  }

  std::optional<T> readStored() const {
    std::optional<PreferenceValue> stored = store_->get(key_);
    if (!stored) return std::nullopt;
    const P* p = std::get_if<P>(&*stored);
    if (!p) {
      throw std::runtime_error("type '" + kindName(*stored).toStdString() + "' is not a subtype of type '" +
                               preferenceTypeName<P>().toStdString() + "'");
    }
    if (options_.mapFrom) return options_.mapFrom(*p);
    if constexpr (std::is_convertible_v<P, T>) {
      return T(*p);
    } else {
      throw std::logic_error("entry " + key_.toStdString() + " needs mapFrom");
    }
  }

  P toStored(const T& value) const {
    if (options_.mapTo) return options_.mapTo(value);
    if constexpr (std::is_convertible_v<T, P>) {
      return P(value);
    } else {
      throw std::runtime_error("Invalid Type");
    }
  }

  static QString kindName(const PreferenceValue& v) {
    static const QString names[] = {QStringLiteral("String"), QStringLiteral("bool"), QStringLiteral("int"),
                                    QStringLiteral("double"), QStringLiteral("List<String>")};
    return names[v.index()];
  }

  PreferenceStore* store_;
  QString key_;
  T default_;
  Options options_;
};

}  // namespace quorvel
