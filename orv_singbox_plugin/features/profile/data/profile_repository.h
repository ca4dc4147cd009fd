#pragma once
// ProfileRepository: stored profiles, each a configuration file validated by
// the core ("configs/<id>.json") and its row in the database.
//
// Operations that change data give a ProfileFailure or success: the core's
// validation error becomes invalidConfig with the core's text, anything else
// (download, file or database errors, exceptions) unexpected. A temporary
// file written for validation is always removed again.
//
//   init()                   creates the "configs" folder.
//   addByContent(c, a, name) a new local profile from configuration text.
//   addByUrl(url, token, a)  a new remote profile, or the update of the stored
//                            one whose URL contains url.
//   updateSubscription(p, token, activate)  downloads p again and refreshes
//                            its subscription information.
//   fetch(url, id, token)    downloads and validates into the file of id.
//   deleteById(id)           removes the row, then the file.
//   getByName(name)          the first profile with exactly that name.
//   watchActiveProfile()     the active row, re-read on every change.

#include "profile_dao.h"
#include "profile_parser.h"
#include "profile_path_resolver.h"
#include "../model/profile_entity.h"
#include "subscription_http_client.h"
#include "../../../singbox/service/singbox_service.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

using ProfileResult = Result<void, ProfileFailure>;
using ActiveProfileEvent = Result<std::optional<ProfileEntity>, ProfileFailure>;

class ProfileRepository {
 public:
  virtual ~ProfileRepository() = default;
  virtual QCoro::Task<ProfileResult> init() = 0;
  virtual QCoro::Task<ProfileResult> addByContent(QString content, bool markAsActive, QString name) = 0;
  virtual QCoro::Task<ProfileResult> addByUrl(QString url, std::shared_ptr<CancelToken> token, bool markAsActive) = 0;
  virtual QCoro::Task<ProfileResult> updateSubscription(RemoteProfileEntity profile, std::shared_ptr<CancelToken> token,
                                                        bool markAsActive = false) = 0;
  virtual QCoro::Task<Result<RemoteProfileEntity, ProfileFailure>> fetch(QString url, QString id,
                                                                         std::shared_ptr<CancelToken> token) = 0;
  virtual QCoro::Task<ProfileResult> validateConfig(QString path, QString tempPath) = 0;
  virtual QCoro::Task<ProfileResult> deleteById(QString id) = 0;
  virtual QCoro::Task<Result<std::optional<ProfileEntity>, ProfileFailure>> getByName(QString name) = 0;
  // Deletes every profile called `name` (rows and files) but `keepId`.
  virtual QCoro::Task<ProfileResult> deleteNamedExcept(QString name, QString keepId) = 0;
  virtual std::unique_ptr<WatchedQuery> watchActiveProfile() = 0;
};

class ProfileRepositoryImpl : public ProfileRepository {
 public:
  ProfileRepositoryImpl(AppDatabase& db, ProfilePathResolver paths, SingboxService& singbox,
                        std::function<SubscriptionHttpClient&()> http);
  // The process-wide database, core service and download client of the scope
  // (the client is built at the first download).
  explicit ProfileRepositoryImpl(AppScope& scope);

  QCoro::Task<ProfileResult> init() override;
  QCoro::Task<ProfileResult> addByContent(QString content, bool markAsActive, QString name) override;
  QCoro::Task<ProfileResult> addByUrl(QString url, std::shared_ptr<CancelToken> token, bool markAsActive) override;
  QCoro::Task<ProfileResult> updateSubscription(RemoteProfileEntity profile, std::shared_ptr<CancelToken> token,
                                                bool markAsActive = false) override;
  QCoro::Task<Result<RemoteProfileEntity, ProfileFailure>> fetch(QString url, QString id,
                                                                 std::shared_ptr<CancelToken> token) override;
  QCoro::Task<ProfileResult> validateConfig(QString path, QString tempPath) override;
  QCoro::Task<ProfileResult> deleteById(QString id) override;
  QCoro::Task<Result<std::optional<ProfileEntity>, ProfileFailure>> getByName(QString name) override;
  QCoro::Task<ProfileResult> deleteNamedExcept(QString name, QString keepId) override;
  std::unique_ptr<WatchedQuery> watchActiveProfile() override;

  // The active profile of a watched query's rows; failures logged and mapped.
  static ActiveProfileEvent activeProfileFrom(const Result<Rows, DatabaseError>& rows);

  const ProfilePathResolver& paths() const { return paths_; }
  ProfileDao& dao() { return dao_; }

 private:
  ProfileResult insert(const ProfileEntity& profile);

  ProfileDao dao_;
  AppDatabase& db_;
  ProfilePathResolver paths_;
  SingboxService& singbox_;
  std::function<SubscriptionHttpClient&()> http_;
};

}  // namespace quorvel
