/*
 * Maps a profile between its C++ fields and a database row. For writing, insertSql and toSqlValues
 * form a pair: the statement has one placeholder per name in columns(), and values are bound by
 * position, so both must keep the same order and length. For reading, fromRow looks columns up by
 * name, so the order of the SELECT does not matter. Values that cannot be mapped come back as
 * failed results with a text.
 */
#include "profile_entry.h"

namespace quorvel {

namespace {

template <typename T>
SqlValue optional(const std::optional<T>& v) {
  // An absent value becomes NULL, while a present but empty text is stored as an empty text.
  if (!v) return std::monostate{};
  return SqlValue(*v);
}

}  // namespace

QString profileTypeName(ProfileType type) {
  return type == ProfileType::remote ? QStringLiteral("remote") : QStringLiteral("local");
}

std::optional<ProfileType> profileTypeFromName(const QString& name) {
  if (name == QStringLiteral("remote")) return ProfileType::remote;
  if (name == QStringLiteral("local")) return ProfileType::local;
  return std::nullopt;
}

const QStringList& ProfileEntry::columns() {
  // Adding a column means changing this list, toSqlValues, fromRow and the CREATE TABLE text
  // together; with 13 names here, insertSql writes 13 placeholders.
  static const QStringList names{
      QStringLiteral("id"),          QStringLiteral("type"),     QStringLiteral("active"),
      QStringLiteral("name"),        QStringLiteral("url"),      QStringLiteral("last_update"),
      QStringLiteral("update_interval"), QStringLiteral("upload"), QStringLiteral("download"),
      QStringLiteral("total"),       QStringLiteral("expire"),   QStringLiteral("web_page_url"),
      QStringLiteral("support_url")};
  return names;
}

QString ProfileEntry::insertSql() {
  QStringList quoted, marks;
  for (const QString& c : columns()) {
    quoted << QLatin1Char('"') + c + QLatin1Char('"');
    marks << QStringLiteral("?");
  }
  return QStringLiteral("INSERT INTO \"profile_entries\" (") + quoted.join(QStringLiteral(", ")) +
         QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// toSqlValues does not repeat this check.
Result<void, QString> ProfileEntry::validate() const {
  if (name.isEmpty()) return Result<void, QString>::failure(QStringLiteral("name: must be at least 1 character"));
  return Result<void, QString>::success();
}

Result<std::vector<SqlValue>, QString> ProfileEntry::toSqlValues() const {
  using R = Result<std::vector<SqlValue>, QString>;
  auto last = dateTimeToSql(lastUpdate);
  if (!last.ok()) return R::failure(last.error());
  // A default SqlValue holds monostate, so a profile without an expiry date is stored as NULL.
  SqlValue expireValue;
  if (expire) {
    auto e = dateTimeToSql(*expire);
    if (!e.ok()) return R::failure(e.error());
    expireValue = e.value();
  }
  // The cast to qint64 picks the INTEGER alternative of SqlValue; the table accepts only 0 and 1
  // for "active".
  return R::success({id, profileTypeName(type), qint64(active ? 1 : 0), name, optional(url), last.value(),
                     updateInterval ? SqlValue(durationToSql(*updateInterval)) : SqlValue(), optional(upload),
                     optional(download), optional(total), expireValue, optional(webPageUrl), optional(supportUrl)});
}

Result<ProfileEntry, QString> ProfileEntry::fromRow(const SqlRow& row) {
  using R = Result<ProfileEntry, QString>;
  // The typed readers throw SqliteError for a missing column or a value of the wrong type; the
  // catch below turns that into a failure.
  try {
    ProfileEntry e;
    e.id = row.text(QStringLiteral("id")).value_or(QString());
    const QString typeName = row.text(QStringLiteral("type")).value_or(QString());
    auto type = profileTypeFromName(typeName);
    if (!type) return R::failure(QStringLiteral("unknown profile type: ") + typeName);
    e.type = *type;
    e.active = row.integer(QStringLiteral("active")).value_or(0) != 0;
    e.name = row.text(QStringLiteral("name")).value_or(QString());
    e.url = row.text(QStringLiteral("url"));
    e.lastUpdate = dateTimeFromSql(row.text(QStringLiteral("last_update")).value_or(QString()));
    // A date-time is required here: a NULL column is read as an empty text, which gives an invalid
    // value and fails the row.
    if (!e.lastUpdate.isValid()) return R::failure(QStringLiteral("last_update is not a date-time"));
    if (auto s = row.integer(QStringLiteral("update_interval"))) e.updateInterval = durationFromSql(*s);
    e.upload = row.integer(QStringLiteral("upload"));
    e.download = row.integer(QStringLiteral("download"));
    e.total = row.integer(QStringLiteral("total"));
    // NULL leaves expire unset, but a text that cannot be parsed fails the whole row instead of
    // passing as "no expiry".
    if (auto t = row.text(QStringLiteral("expire"))) {
      e.expire = dateTimeFromSql(*t);
      if (!e.expire->isValid()) return R::failure(QStringLiteral("expire is not a date-time"));
    }
    e.webPageUrl = row.text(QStringLiteral("web_page_url"));
    e.supportUrl = row.text(QStringLiteral("support_url"));
    return R::success(std::move(e));
  } catch (const std::exception& ex) {
    return R::failure(QString::fromStdString(ex.what()));
  }
}

}  // namespace quorvel
