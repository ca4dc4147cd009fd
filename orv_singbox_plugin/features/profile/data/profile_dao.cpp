/*
 * Builds the SQL for the profile table and converts between rows, entries and profile entities.
 * Writes check and convert their values before a transaction opens, so a refused value leaves the
 * table as it was. Look-ups of a single profile share first(), which reports database errors and
 * unreadable rows alike as DatabaseError. toEntry() and toEntity() are pure conversions and do not
 * touch the database.
 */
#include "profile_dao.h"

namespace quorvel {

namespace {

const QString kTable = QStringLiteral("profile_entries");

// Names the columns from ProfileEntry::columns() instead of using "*", so the result follows the
// entry type's own list.
QString selectAll() {
  QStringList quoted;
  for (const QString& c : ProfileEntry::columns()) quoted << QLatin1Char('"') + c + QLatin1Char('"');
  return QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", ")) + QStringLiteral(" FROM \"profile_entries\"");
}

// An empty optional becomes the empty SqlValue, the same value edit() uses to clear a column.
template <typename T>
SqlValue maybe(const std::optional<T>& v) {
  if (!v) return std::monostate{};
  return SqlValue(*v);
}

// Has to run inside the caller's transaction and before its write: run afterwards, it would also
// reset the row just made active.
void clearActive(SqliteConnection& db) { db.execute(QStringLiteral("UPDATE \"profile_entries\" SET \"active\" = 0")); }

}  // namespace

QString ProfileDao::containsPattern(const QString& text) {
  QString escaped;
  escaped.reserve(text.size() + 2);
  for (QChar c : text) {
    // The escape character itself is escaped too. "50%_a" becomes "%50\%\_a%", where only the
    // outer two "%" act as wildcards.
    if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) escaped += QLatin1Char('\\');
    escaped += c;
  }
  return QLatin1Char('%') + escaped + QLatin1Char('%');
}

Result<void, DatabaseError> ProfileDao::insert(const ProfileEntry& entry) {
  auto valid = entry.validate();
  if (!valid.ok()) return Result<void, DatabaseError>::failure({valid.error()});
  auto values = entry.toSqlValues();
  if (!values.ok()) return Result<void, DatabaseError>::failure({values.error()});
  return db_.transaction([&](SqliteConnection& db) {
    if (entry.active) clearActive(db);
    db.execute(ProfileEntry::insertSql(), values.value());
  });
}

Result<void, DatabaseError> ProfileDao::edit(const QString& id, const ProfileChanges& changes) {
  // Assignments and parameters grow side by side and are matched by position, so each "?" needs
  // its value pushed in the same order. With only "active" set to true the statement sets "active"
  // and "last_update", and the parameters are 1, the current time and the id.
  QStringList sets;
  std::vector<SqlValue> params;
  if (changes.active) {
    sets << QStringLiteral("\"active\" = ?");
    params.push_back(qint64(*changes.active ? 1 : 0));
  }
  if (changes.subInfo) {
    const std::optional<SubscriptionInfo>& info = *changes.subInfo;
    // Stays empty when the subscription is being cleared; otherwise the date is converted here,
    // where a failure can still return before anything is written.
    SqlValue expire;
    if (info) {
      auto e = dateTimeToSql(info->expire);
      if (!e.ok()) return Result<void, DatabaseError>::failure({e.error()});
      expire = e.value();
    }
    // The order of these names must match the six pushes below.
    for (const char* column : {"upload", "download", "total", "expire", "web_page_url", "support_url"}) {
      sets << QLatin1Char('"') + QLatin1String(column) + QStringLiteral("\" = ?");
    }
    params.push_back(info ? SqlValue(info->upload) : SqlValue());
    params.push_back(info ? SqlValue(info->download) : SqlValue());
    params.push_back(info ? SqlValue(info->total) : SqlValue());
    params.push_back(expire);
    params.push_back(info ? maybe(info->webPageUrl) : SqlValue());
    params.push_back(info ? maybe(info->supportUrl) : SqlValue());
  }
  auto now = dateTimeToSql(QDateTime::currentDateTime());
  if (!now.ok()) return Result<void, DatabaseError>::failure({now.error()});
  sets << QStringLiteral("\"last_update\" = ?");
  params.push_back(now.value());
  // The id goes last because the WHERE clause follows all the assignments.
  params.push_back(id);
  const QString sql =
      QStringLiteral("UPDATE \"profile_entries\" SET ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE \"id\" = ?");
  // Only a change to true clears the other rows; setting false touches this row alone.
  const bool activate = changes.active.value_or(false);
  return db_.transaction([&](SqliteConnection& db) {
    if (activate) clearActive(db);
    db.execute(sql, params);
  });
}

Result<qint64, DatabaseError> ProfileDao::deleteById(const QString& id) {
  // Filled from inside the transaction and handed out only once that has succeeded.
  qint64 removed = 0;
  auto done = db_.transaction([&](SqliteConnection& db) {
    removed = db.execute(QStringLiteral("DELETE FROM \"profile_entries\" WHERE \"id\" = ?"), {id});
  });
  if (!done.ok()) return Result<qint64, DatabaseError>::failure(done.error());
  return Result<qint64, DatabaseError>::success(removed);
}

// The condition is pasted into the statement, so it must be fixed SQL text, with values going
// through params. No matching row is a success holding an empty optional, not a failure. There is
// no ORDER BY, so which of several matches comes back is not defined.
Result<std::optional<ProfileEntry>, DatabaseError> ProfileDao::first(const QString& where,
                                                                    const std::vector<SqlValue>& params) {
  using R = Result<std::optional<ProfileEntry>, DatabaseError>;
  auto rows = db_.select(selectAll() + QStringLiteral(" WHERE ") + where + QStringLiteral(" LIMIT 1"), params);
  if (!rows.ok()) return R::failure(rows.error());
  if (rows.value().empty()) return R::success(std::nullopt);
  auto entry = ProfileEntry::fromRow(rows.value().front());
  if (!entry.ok()) return R::failure({entry.error()});
  return R::success(entry.value());
}

Result<std::optional<ProfileEntry>, DatabaseError> ProfileDao::getByName(const QString& name) {
  return first(QStringLiteral("\"name\" = ?"), {name});
}

Result<std::optional<ProfileEntry>, DatabaseError> ProfileDao::getByUrl(const QString& url) {
  // The ESCAPE clause belongs to containsPattern(): without it the backslashes would be matched as
  // ordinary text.
  return first(QStringLiteral("\"url\" LIKE ? ESCAPE '\\'"), {containsPattern(url)});
}

Result<QStringList, DatabaseError> ProfileDao::idsNamed(const QString& name) {
  using R = Result<QStringList, DatabaseError>;
  auto rows = db_.select(QStringLiteral("SELECT \"id\" FROM \"profile_entries\" WHERE \"name\" = ? ORDER BY \"last_update\""),
                         {name});
  if (!rows.ok()) return R::failure(rows.error());
  QStringList ids;
  for (const SqlRow& row : rows.value()) ids << row.text(QStringLiteral("id")).value_or(QString());
  return R::success(ids);
}

Result<std::optional<ProfileEntry>, DatabaseError> ProfileDao::getActive() {
  return first(QStringLiteral("\"active\" = 1"), {});
}

std::unique_ptr<WatchedQuery> ProfileDao::watchActive() {
  // The table name is passed separately so that the watch knows which table's changes call for a
  // new read.
  return db_.watch(selectAll() + QStringLiteral(" WHERE \"active\" = 1 LIMIT 1"), {}, {kTable});
}

ProfileEntry ProfileDao::toEntry(const ProfileEntity& profile) {
  ProfileEntry e;
  e.id = profile.id();
  e.type = profile.type();
  e.active = profile.active();
  e.name = profile.name();
  e.lastUpdate = profile.lastUpdate();
  // For a local profile the URL, interval and subscription fields keep their defaults.
  if (const RemoteProfileEntity* r = profile.remote()) {
    e.url = r->url;
    if (r->options) e.updateInterval = r->options->updateInterval;
    if (r->subInfo) {
      e.upload = r->subInfo->upload;
      e.download = r->subInfo->download;
      e.total = r->subInfo->total;
      e.expire = r->subInfo->expire;
      e.webPageUrl = r->subInfo->webPageUrl;
      e.supportUrl = r->subInfo->supportUrl;
    }
  }
  return e;
}

Result<ProfileEntity, QString> ProfileDao::toEntity(const ProfileEntry& e) {
  using R = Result<ProfileEntity, QString>;
  if (e.type == ProfileType::local) {
    return R::success(LocalProfileEntity{e.id, e.active, e.name, e.lastUpdate});
  }
  if (!e.url) return R::failure(QStringLiteral("remote profile without url: ") + e.id);
  RemoteProfileEntity r{e.id, e.active, e.name, *e.url, e.lastUpdate, std::nullopt, std::nullopt};
  if (e.updateInterval) r.options = ProfileOptions{*e.updateInterval};
  // The four usage fields count only together. A row with upload, download and total but no expire
  // loads without subscription info, and its web page and support URLs are left out as well; the
  // update interval is independent of this.
  if (e.upload && e.download && e.total && e.expire) {
    r.subInfo = SubscriptionInfo{*e.upload, *e.download, *e.total, *e.expire, e.webPageUrl, e.supportUrl};
  }
  return R::success(std::move(r));
}

}  // namespace quorvel
