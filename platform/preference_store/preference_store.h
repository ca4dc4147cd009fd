#pragma once
// PreferenceStore: the key/value store of all persistent settings, kept as one
// JSON object in a file (user-only permissions).
//
// Values are of five kinds: text, bool, 64-bit integer, double and list of
// texts. A key whose stored JSON has another shape (an object, a mixed list) is
// kept in the file untouched but reads as an error (PreferenceKindError).
//
// Reads come from memory. A change is applied in memory at once and then
// written to disk on a background writer, atomically; the returned task gives
// whether the write succeeded. Writes complete in the order issued, and a burst
// of writes is coalesced into fewer disk writes.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <variant>

namespace quorvel {

using PreferenceValue = std::variant<QString, bool, qint64, double, QStringList>;

class PreferenceStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PreferenceKindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PreferenceStore {
 public:
  // Opens the store kept in `path`; a missing file is an empty store. Throws
  // PreferenceStoreError when the file cannot be read or is not a JSON object.
  static std::unique_ptr<PreferenceStore> open(const QString& path);
  ~PreferenceStore();

  const QString& path() const { return path_; }
  bool contains(const QString& key) const;
  QStringList keys() const;
  // The value under key, or nothing when absent. Throws PreferenceKindError
  // when the stored value is none of the five kinds.
  std::optional<PreferenceValue> get(const QString& key) const;

  QCoro::Task<bool> set(const QString& key, PreferenceValue value);
  QCoro::Task<bool> remove(const QString& key);
  QCoro::Task<bool> clear();

 private:
  explicit PreferenceStore(QString path, nlohmann::json document);
  QCoro::Task<bool> commit();

  struct Writer;
  QString path_;
  nlohmann::json document_;
  std::shared_ptr<Writer> writer_;
};

}  // namespace quorvel
