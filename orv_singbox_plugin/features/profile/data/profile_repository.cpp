/*
 * Stores profiles by joining three parts: the core's validator, the configuration files and the
 * database rows. New text or a download goes to the temporary file of an id, the core validates it
 * into the final file of the same id, and only then is the row inserted or edited, so a rejected
 * document gets no new row. addByUrl either takes this path through fetch itself or hands a known
 * URL to updateSubscription, which uses fetch with the stored id. Files are written into a folder
 * that init creates, so init has to run first. Exceptions in these download and validation steps
 * are turned into failure results.
 */
#include "profile_repository.h"

#include "../../../core/database/app_database.h"
#include "../../../core/directories/app_directories.h"
#include "../../../core/logger/logger.h"
#include "../../../core/model/app_info_holder.h"
#include "../../../core/utils/async.h"
#include "../../../singbox/service/ffi_singbox_service.h"
#include "../../config_option/data/config_options.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace quorvel {

namespace {

const Logger& log() {
  static const Logger l(QStringLiteral("ProfileRepositoryImpl"));
  return l;
}

// Works only inside a catch block, because std::current_exception() is null anywhere else. The
// callers use it in catch (...) so that what was thrown keeps its text in the failure.
ProfileFailure unexpectedNow() {
  return ProfileFailure::unexpected(QString::fromStdString(errorText(std::current_exception())));
}

// The braces have to go because isValidId accepts only letters, digits and "-". The result is 36
// characters, within the limit of 64.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A removal that fails is not reported, so cleaning up cannot replace the result of the operation
// it follows.
void removeIfExists(const QString& path) {
  if (QFile::exists(path)) QFile::remove(path);
}

const QStringList& subscriptionHeaderNames() {
  static const QStringList names{QStringLiteral("profile-title"),         QStringLiteral("content-disposition"),
                                 QStringLiteral("subscription-userinfo"), QStringLiteral("profile-update-interval"),
                                 QStringLiteral("support-url"),           QStringLiteral("profile-web-page-url")};
  return names;
}

// Adds the header lines of the downloaded file when the response brought
// fewer than four of the subscription headers.
SubscriptionHeaders completeHeaders(SubscriptionHeaders headers, const QString& downloaded) {
  // Counts names, not values. Four of the six are enough to trust the response alone; with three
  // or fewer the document itself is searched too.
  int found = 0;
  for (const QString& name : subscriptionHeaderNames()) {
    if (headers.contains(name)) ++found;
  }
  if (found >= 4) return headers;
  log().debug(QStringLiteral("only [") + QString::number(found) +
              QStringLiteral("] headers found, checking file content for possible information"));
  QFile file(downloaded);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + downloaded.toStdString());
  const SubscriptionHeaders fromContent = parseHeadersFromContent(QString::fromUtf8(file.readAll()));
  // The response wins over the document. If the response has only "profile-title" and the text has
  // "profile-title" and "support-url", found is 1, the title of the response stays and just the
  // support URL is added.
  for (auto it = fromContent.begin(); it != fromContent.end(); ++it) {
    if (!headers.contains(it.key())) headers.insert(it.key(), it.value());
  }
  return headers;
}

// The subscription download client of the application, built on first use:
// the User-Agent of the installation, through the core's mixed port while
// the "mixed-port" option says so.
std::function<SubscriptionHttpClient&()> subscriptionClient(AppScope& scope) {
  // std::function needs a copyable target, which a lambda holding a unique_ptr is not. The
  // shared_ptr around it also lets copies of the function share one client instead of each
  // building its own. The scope is captured by reference and has to outlive the function.
  auto client = std::make_shared<std::unique_ptr<SubscriptionHttpClient>>();
  return [&scope, client]() -> SubscriptionHttpClient& {
    if (!*client) {
      auto& port = scope.get<ConfigOptions>().mixedPort();
      *client = std::make_unique<SubscriptionHttpClient>(scope.get<AppInfoEntityHolder>().value().userAgent(),
                                                         port.value());
      SubscriptionHttpClient* http = client->get();
      // The client is the context object of the connection, so the connection ends with the client
      // and the raw pointer is not used after that. Without it, a port changed after the first
      // download would not reach the client, since the constructor reads the value once.
      QObject::connect(&port, &Observable::changed, http, [http, &port] { http->setProxyPort(port.value()); });
    }
    return **client;
  };
}

}  // namespace

ProfileRepositoryImpl::ProfileRepositoryImpl(AppDatabase& db, ProfilePathResolver paths, SingboxService& singbox,
                                             std::function<SubscriptionHttpClient&()> http)
    : dao_(db), db_(db), paths_(std::move(paths)), singbox_(singbox), http_(std::move(http)) {}

// The working directory is read once here, so a later change of it would not move the paths. The
// database, the core service and the scope are kept by reference and must outlive the repository.
ProfileRepositoryImpl::ProfileRepositoryImpl(AppScope& scope)
    : ProfileRepositoryImpl(scope.get<AppDatabase>(),
                            ProfilePathResolver(scope.get<AppDirectoriesHolder>().value().workingDir),
                            scope.get<FFISingboxService>(), subscriptionClient(scope)) {}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::init() {
  // mkpath also succeeds when the folder is already there, so this can run at every start. QFile
  // does not create missing folders, so writing a temporary file would fail without it.
  if (!QDir().mkpath(paths_.directory())) {
    co_return ProfileResult::failure(ProfileFailure::unexpected(QStringLiteral("cannot create ") + paths_.directory()));
  }
  co_return ProfileResult::success();
}

ProfileResult ProfileRepositoryImpl::insert(const ProfileEntity& profile) {
  auto inserted = dao_.insert(ProfileDao::toEntry(profile));
  if (!inserted.ok()) return ProfileResult::failure(ProfileFailure::unexpected(inserted.error().message));
  return ProfileResult::success();
}

// Keeps two kinds of failure apart: a refusal by the core is invalidConfig, while an exception on
// the way is unexpected. The callers pass the kind on unchanged and log a warning just for
// unexpected, so a faulty document from the user does not fill the log.
QCoro::Task<ProfileResult> ProfileRepositoryImpl::validateConfig(QString path, QString tempPath) {
  try {
    CoreResult result = co_await singbox_.validateConfigByPath(path, tempPath, false);
    if (!result.ok()) co_return ProfileResult::failure(ProfileFailure::invalidConfig(result.error()));
    co_return ProfileResult::success();
  } catch (...) {
    co_return ProfileResult::failure(unexpectedNow());
  }
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::addByContent(QString content, bool markAsActive, QString name) {
  const QString id = newId();
  const QString file = paths_.file(id);
  const QString temp = paths_.tempFile(id);
  ProfileResult result = ProfileResult::success();
  try {
    // The document holds node passwords: the temporary file is the user's alone.
    QFile out(temp);
    // The permissions given to open() apply only when the file is created. setPermissions() covers
    // a file that already exists, and both happen before the first byte is written.
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly) || !out.setPermissions(ownerOnly)) {
      throw std::runtime_error("cannot write " + temp.toStdString() + ": " + out.errorString().toStdString());
    }
    const QByteArray bytes = content.toUtf8();
    if (out.write(bytes) != bytes.size()) throw std::runtime_error("cannot write " + temp.toStdString());
    // Closing flushes Qt's buffer. The core opens the file by its path and could otherwise read a
    // shortened document.
    out.close();
    result = co_await validateConfig(file, temp);
    if (result.ok()) {
      result = insert(LocalProfileEntity{id, markAsActive, name, QDateTime::currentDateTime()});
    }
  } catch (...) {
    result = ProfileResult::failure(unexpectedNow());
  }
  // Placed after the try block so that success, a refusal and an exception all pass through it.
  removeIfExists(temp);
  if (!result.ok() && result.error().kind == ProfileFailure::Kind::unexpected) {
    log().warning(QStringLiteral("error adding profile by content"), result.error().error);
  }
  co_return result;
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::addByUrl(QString url, std::shared_ptr<CancelToken> token,
                                                           bool markAsActive) {
  ProfileResult result = ProfileResult::success();
  try {
    // A lookup error must not pass for "no such profile", which would add a second profile for the
    // same URL. It is thrown to reach the common handler below.
    auto existing = dao_.getByUrl(url);
    if (!existing.ok()) throw std::runtime_error(existing.error().message.toStdString());
    std::optional<ProfileEntity> stored;
    if (existing.value()) {
      auto entity = ProfileDao::toEntity(*existing.value());
      if (!entity.ok()) throw std::runtime_error(entity.error().toStdString());
      stored = entity.value();
    }
    // A match that is not a remote profile has no subscription to update, so it takes the branch
    // that adds a new profile.
    if (stored && stored->remote()) {
      log().info(QStringLiteral("profile with same url already exists, updating"));
      const RemoteProfileEntity remote = *stored->remote();
      result = co_await updateSubscription(remote, token, markAsActive);
    } else {
      const QString id = newId();
      auto fetched = co_await fetch(url, id, token);
      if (!fetched.ok()) {
        result = ProfileResult::failure(fetched.error());
      } else {
        RemoteProfileEntity profile = fetched.value();
        // The profile that fetch returns is built from the URL and headers alone. It gets the id
        // whose file was just validated, as the row and the file are linked by nothing but this
        // id.
        profile.id = id;
        profile.active = markAsActive;
        result = insert(profile);
      }
    }
  } catch (...) {
    result = ProfileResult::failure(unexpectedNow());
  }
  if (!result.ok() && result.error().kind == ProfileFailure::Kind::unexpected) {
    log().warning(QStringLiteral("error adding profile by url"), result.error().error);
  }
  co_return result;
}

QCoro::Task<Result<RemoteProfileEntity, ProfileFailure>> ProfileRepositoryImpl::fetch(
    QString url, QString id, std::shared_ptr<CancelToken> token) {
  using R = Result<RemoteProfileEntity, ProfileFailure>;
  // The id becomes part of two paths that are written to, so it is checked before either is built.
  // For example, "../x" is refused because of "." and "/".
  if (!ProfilePathResolver::isValidId(id)) co_return R::failure(ProfileFailure::unexpected(QStringLiteral("invalid profile id")));
  const QString file = paths_.file(id);
  const QString temp = paths_.tempFile(id);
  // Empty until one of the branches below or the handler sets it. Each way through the try block
  // does so, which the dereference at the end relies on.
  std::optional<R> result;
  try {
    SubscriptionHttpClient& http = http_();
    const QString trimmed = url.trimmed();
    DownloadResult downloaded = co_await http.download(trimmed, temp, token);
    if (!downloaded.ok()) {
      result = R::failure(ProfileFailure::unexpected(downloaded.error()));
    } else {
      // Read before validation, while the temporary file holds the text as downloaded.
      const SubscriptionHeaders headers = completeHeaders(downloaded.value().headers, temp);
      ProfileResult valid = co_await validateConfig(file, temp);
      if (!valid.ok()) {
        result = R::failure(valid.error());
      } else {
        // Parsing throws on malformed headers, such as an update interval that is not an integer.
        // The handler below turns that into an unexpected failure, even though the core has
        // accepted the document.
        result = R::success(ProfileParser::parse(url, headers));
      }
    }
  } catch (...) {
    result = R::failure(unexpectedNow());
  }
  removeIfExists(temp);
  co_return std::move(*result);
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::updateSubscription(RemoteProfileEntity profile,
                                                                     std::shared_ptr<CancelToken> token,
                                                                     bool markAsActive) {
  log().debug(QStringLiteral("updating profile [") + profile.name + QStringLiteral(" (") + profile.id +
              QStringLiteral(")]"));
  ProfileResult result = ProfileResult::success();
  try {
    // Downloading under the stored id makes the core write to the file the existing row already
    // belongs to. When this fails, the row is left as it was.
    auto fetched = co_await fetch(profile.url, profile.id, token);
    if (!fetched.ok()) {
      result = ProfileResult::failure(fetched.error());
    } else {
      // Just the traffic and expiry data are taken from the new headers; a changed title or
      // support URL is not passed on. The active flag is set only on request, so a plain refresh
      // does not ask for the profile to be deactivated.
      ProfileChanges changes;
      changes.subInfo = fetched.value().subInfo;
      if (markAsActive) changes.active = true;
      auto edited = dao_.edit(profile.id, changes);
      if (!edited.ok()) result = ProfileResult::failure(ProfileFailure::unexpected(edited.error().message));
    }
  } catch (...) {
    result = ProfileResult::failure(unexpectedNow());
  }
  if (!result.ok() && result.error().kind == ProfileFailure::Kind::unexpected) {
    log().warning(QStringLiteral("error updating profile"), result.error().error);
  }
  co_return result;
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::deleteById(QString id) {
  // Checked before the row is touched, because the id also names the file that is removed below.
  if (!ProfilePathResolver::isValidId(id)) {
    co_return ProfileResult::failure(ProfileFailure::unexpected(QStringLiteral("invalid profile id")));
  }
  auto removed = dao_.deleteById(id);
  if (!removed.ok()) co_return ProfileResult::failure(ProfileFailure::unexpected(removed.error().message));
  const QString file = paths_.file(id);
  if (!QFile::exists(file) || !QFile::remove(file)) {
    co_return ProfileResult::failure(ProfileFailure::unexpected(QStringLiteral("cannot delete ") + file));
  }
  co_return ProfileResult::success();
}

QCoro::Task<Result<std::optional<ProfileEntity>, ProfileFailure>> ProfileRepositoryImpl::getByName(QString name) {
  using R = Result<std::optional<ProfileEntity>, ProfileFailure>;
  auto row = dao_.getByName(name);
  if (!row.ok()) co_return R::failure(ProfileFailure::unexpected(row.error().message));
  // No match is a success without a value, so callers can tell it from a database error.
  if (!row.value()) co_return R::success(std::nullopt);
  auto entity = ProfileDao::toEntity(*row.value());
  if (!entity.ok()) co_return R::failure(ProfileFailure::unexpected(entity.error()));
  co_return R::success(entity.value());
}

QCoro::Task<ProfileResult> ProfileRepositoryImpl::deleteNamedExcept(QString name, QString keepId) {
  auto ids = dao_.idsNamed(name);
  if (!ids.ok()) co_return ProfileResult::failure(ProfileFailure::unexpected(ids.error().message));
  for (const QString& id : ids.value()) {
    // Skips the one profile to keep; the others go through deleteById, so that row and file are
    // removed together.
    if (id == keepId) continue;
    ProfileResult removed = co_await deleteById(id);
    // The first failure ends the loop. Profiles deleted before it stay deleted, and the remaining
    // ones are not tried.
    if (!removed.ok()) co_return removed;
  }
  co_return ProfileResult::success();
}

std::unique_ptr<WatchedQuery> ProfileRepositoryImpl::watchActiveProfile() { return dao_.watchActive(); }

// Maps rows to three outcomes: no row means that no profile is active and is a success without a
// value, a readable first row gives its profile, and a query or conversion error gives a logged
// failure. Rows after the first are ignored.
ActiveProfileEvent ProfileRepositoryImpl::activeProfileFrom(const Result<Rows, DatabaseError>& rows) {
  QString error;
  if (!rows.ok()) {
    error = rows.error().message;
  } else if (rows.value().empty()) {
    return ActiveProfileEvent::success(std::nullopt);
  } else {
    auto entry = ProfileEntry::fromRow(rows.value().front());
    if (entry.ok()) {
      auto entity = ProfileDao::toEntity(entry.value());
      if (entity.ok()) return ActiveProfileEvent::success(entity.value());
      error = entity.error();
    } else {
      error = entry.error();
    }
  }
  log().error(QStringLiteral("error watching active profile"), error);
  return ActiveProfileEvent::failure(ProfileFailure::unexpected(error));
}

}  // namespace quorvel
