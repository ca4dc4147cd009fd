#pragma once
// Readers of what is handed in when a profile is added: links, deep links,
// configuration content and the subscription metadata of a download. None of
// them touches files, the database or the network.
//
//   safeDecodeBase64(text)   Base64 (standard or URL-safe) decoded as UTF-8,
//                            or the text unchanged when either step fails.
//   parseHeadersFromContent(content)  the subscription header lines
//                            ("#profile-title: x", "//support-url: y") among
//                            the first 10 lines of the (decoded) content; the
//                            first occurrence of a name wins.
//   ProfileParser::parse(url, headers)  a new remote profile from a
//                            subscription URL and its headers; throws when
//                            "profile-update-interval" is not an integer (or
//                            more hours than fit in seconds), a
//                            "base64:" title does not decode, or
//                            "subscription-userinfo" has a part without "=".
//   ProfileParser::parseSubscriptionInfo(text)  traffic and expiry from a
//                            "subscription-userinfo" value, or nothing.

#include "../model/profile_entity.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// Lower-case header name -> values. A header counts only with exactly one value.
using SubscriptionHeaders = QMap<QString, QStringList>;

QString safeDecodeBase64(const QString& text);
SubscriptionHeaders parseHeadersFromContent(const QString& content);

class ProfileParser {
 public:
  static RemoteProfileEntity parse(const QString& url, const SubscriptionHeaders& headers);
  static std::optional<SubscriptionInfo> parseSubscriptionInfo(const QString& text);
};

}  // namespace quorvel
