#pragma once
// ProfileDao: the rows of "profile_entries". Every change runs in one
// transaction and keeps at most one row active: inserting an active row or
// activating one first clears "active" everywhere.
//
// Every value is bound as a parameter. The subscription-URL look-up matches
// rows whose "url" contains the given text (ASCII case ignored); "%", "_" and
// "\" in that text are escaped so that they match themselves.

#include "../model/profile_entity.h"
#include "../../../core/database/app_database.h"

#include <memory>
#include <optional>

namespace quorvel {

// A change of one row; absent fields stay as stored. "last_update" always
// becomes now.
struct ProfileChanges {
  std::optional<bool> active;
  // When set, the six subscription columns take these values (all cleared
  // when the inner optional is empty).
  std::optional<std::optional<SubscriptionInfo>> subInfo;
};

class ProfileDao {
 public:
  explicit ProfileDao(AppDatabase& db) : db_(db) {}

  Result<void, DatabaseError> insert(const ProfileEntry& entry);
  Result<void, DatabaseError> edit(const QString& id, const ProfileChanges& changes);
  Result<qint64, DatabaseError> deleteById(const QString& id);
  Result<std::optional<ProfileEntry>, DatabaseError> getByName(const QString& name);
  Result<std::optional<ProfileEntry>, DatabaseError> getByUrl(const QString& url);
  Result<std::optional<ProfileEntry>, DatabaseError> getActive();
  // The ids of every profile called `name`, oldest update first.
  Result<QStringList, DatabaseError> idsNamed(const QString& name);
  // The active row (or none), re-read after every change of the table.
  std::unique_ptr<WatchedQuery> watchActive();

  // The text of a LIKE pattern that matches `text` anywhere, with "\" as the
  // escape character.
  static QString containsPattern(const QString& text);

  static ProfileEntry toEntry(const ProfileEntity& profile);
  static Result<ProfileEntity, QString> toEntity(const ProfileEntry& entry);

 private:
  Result<std::optional<ProfileEntry>, DatabaseError> first(const QString& where, const std::vector<SqlValue>& params);

  AppDatabase& db_;
};

}  // namespace quorvel
