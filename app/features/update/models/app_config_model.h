#pragma once
// AppConfigModel: the service's remote configuration. Every text is the
// value's text form, "" when the key is absent. "privilege" counts only as a
// text holding a JSON object (a map from tier name to its privileges); an
// object sent as it is, a text that does not decode to an object, or nothing
// gives an empty map.
//
// The storage keys (qn_ak, qn_sk) and the ready upload token
// (qn_upload_token: issued by the service for the signed-in account, scoped to
// the key prefix qn_upload_prefix) are secrets: toString() never shows them.

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QString>

namespace quorvel {

struct AppConfigModel {
  QString payNotice;
  QString customerAddress;
  QString officialAddress;
  QString customerEmail;
  QString businessEmail;
  QString agreementUrl;
  QString privacyUrl;
  QString qnAk;
  QString qnSk;
  QString qnBucket;
  QString qnDomain;
  QString qnDomainHttps;
  QString qnUploadToken;
  QString qnUploadPrefix;
  Json privilege = Json::object();
  QString deleteUrl;
  QString inviteUrl;
  QString tutorialUrl;

  bool operator==(const AppConfigModel&) const = default;

  static AppConfigModel fromJson(const Json& object);
  // The text form, with the storage keys and the upload token masked.
  QString toString() const;
};

}  // namespace quorvel
