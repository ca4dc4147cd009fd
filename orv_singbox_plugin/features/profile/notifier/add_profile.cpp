/*
 * Takes raw input, decides whether it is a link or configuration content, and has the repository
 * store it as a profile. add() moves the state from loading to done or failed, and the active
 * profile feed and the preference together decide whether the new profile becomes active. Because
 * the holder can be disposed while the repository works, add() checks after its waits that the
 * holder still exists before it touches a member.
 */
#include "add_profile.h"

#include "../data/link_parser.h"
#include "../../../core/logger/logger.h"
#include "../../../core/preferences/preferences.h"

#include <QUrl>

namespace quorvel {

namespace {

const Logger& log() {
  static const Logger l(QStringLiteral("AddProfile"));
  return l;
}

// The URL for log lines: a password in its user information is left out.
QString shownUrl(const QString& url) {
  QUrl parsed(url);
  // A URL without a password goes back exactly as given, not reformatted by QUrl.
  if (!parsed.isValid() || parsed.password().isEmpty()) return url;
  return parsed.adjusted(QUrl::RemovePassword).toString();
}

// The id is taken by value so that it lives in the coroutine, independent of the entity it came
// from. A failure is only logged and does not reach the state of add().
QCoro::Task<> deleteQuietly(ProfileRepository& repository, QString id) {
  auto result = co_await repository.deleteById(id);
  if (!result.ok()) log().warning(QStringLiteral("error deleting profile"), result.error().toString());
}

}  // namespace

AddProfile::AddProfile(ProfileRepository& repository, std::shared_ptr<ActiveProfile> activeProfile,
                       std::function<bool()> markNewProfileActive)
    : repository_(repository),
      activeProfile_(std::move(activeProfile)),
      markNewProfileActive_(std::move(markNewProfileActive)) {}

// The lambda holds the scope by reference, so the scope must outlive this holder. The preference
// is read at each add(), so a changed setting applies to the next one.
AddProfile::AddProfile(AppScope& scope)
    : AddProfile(scope.get<ProfileRepositoryImpl>(), scope.watch<ActiveProfile>(),
                 [&scope] { return scope.get<Preferences>().markNewProfileActive().value(); }) {}

AddProfile::~AddProfile() {
  log().debug(QStringLiteral("disposing"));
  // token_ is set only from the start of a link download until add() finishes, so adding content
  // leaves nothing to cancel here.
  if (token_) token_->cancel();
}

std::shared_ptr<AddProfile> AddProfile::observe(AppScope& scope) {
  return scope.observe<AddProfile>(std::chrono::duration_cast<std::chrono::milliseconds>(keepAliveTime));
}

QCoro::Task<> AddProfile::add(QString rawInput, QString name) {
  // No wait lies between this check and setting the loading state, so a call made during a running
  // add() finds it loading. After done or failed a new add() is accepted.
  if (value().kind == AddProfileState::Kind::loading) co_return;
  std::weak_ptr<AddProfile> weak = weak_from_this();
  // Without a shared_ptr owner the weak pointer is expired from the start. The later expiry checks
  // therefore count only when an owner existed at this point.
  const bool owned = !weak.expired();
  setValue(AddProfileState::loading());

  const ActiveProfileValue& active = activeProfile_->value();
  // Only a loaded "none" counts as having no active profile. If the feed is still loading or has
  // failed, the preference decides: with the preference off, the new profile is not made active.
  const bool noActive = active.hasData() && !active.value().has_value();
  const bool markAsActive = noActive ? true : markNewProfileActive_();

  ProfileRepository& repository = repository_;
  ProfileResult result = ProfileResult::success();
  if (auto link = LinkParser::parse(rawInput)) {
    log().debug(QStringLiteral("adding profile, url: [") + shownUrl(link->url) + QLatin1Char(']'));
    token_ = std::make_shared<CancelToken>();
    // A second reference kept in the coroutine, so the token outlasts the holder if the destructor
    // cancels it during the download.
    std::shared_ptr<CancelToken> token = token_;
    result = co_await repository.addByUrl(link->url, token, markAsActive);
  } else {
    ContentResult content = LinkParser::protocol(rawInput);
    log().debug(QStringLiteral("adding profile, content"));
    if (content.name == QStringLiteral("Velmora WARP")) {
      auto existing = co_await repository.getByName(content.name);
      if (owned && weak.expired()) co_return;
      if (existing.ok() && existing.value()) deleteQuietly(repository, existing.value()->id());
    }
    result = co_await repository.addByContent(content.content, markAsActive, name);
  }

  // Disposed while the repository worked: nobody is left to tell.
  if (owned && weak.expired()) co_return;
  token_.reset();
  if (result.ok()) {
    log().info(QStringLiteral("successfully added profile, mark as active? [") +
               (markAsActive ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(']'));
    setValue(AddProfileState::done());
  } else {
    log().warning(QStringLiteral("failed to add profile"), result.error().toString());
    setValue(AddProfileState::failed(result.error()));
  }
}

}  // namespace quorvel
