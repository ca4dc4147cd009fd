#pragma once
// What the web screens work out before and while a page shows: the address
// each one loads, the invitation page's parameters and the messages it may
// post back.

#include <QString>
#include <QUrl>

#include <optional>

namespace quorvel {

// An address a web screen may load, or the text it shows instead.
struct PageAddress {
  QUrl url;        // valid only when `problem` is empty
  QString problem;

  static PageAddress of(const QUrl& url) { return {url, {}}; }
  static PageAddress refused(const QString& text) { return {{}, text}; }
  bool operator==(const PageAddress&) const = default;
};

// A configured address: trimmed; empty, or not an http(s) address with a
// host, gives `emptyText`.
PageAddress configuredPage(const QString& address, const QString& emptyText);

// The customer-service address: empty gives "客服链接为空", an address that
// cannot be parsed "加载失败", one that is not http(s) "客服链接为空".
// With a non-empty user id its query parameter "uid" is set to it (an
// existing "uid" replaced, the other parameters kept in their order).
PageAddress customerServicePage(const QString& address, const QString& userId);

// The parameters handed to the invitation page, as one JSON object with
// the members in this order: "appKey", "platform" ("windows"), "deviceId",
// "deviceName", "adChannel" (null when there is none), "token".
struct InviteParameters {
  QString appKey;
  QString deviceId;  // "default_device_id" when none is known
  QString deviceName;
  std::optional<QString> adChannel;
  QString token;
};
QString inviteParametersJson(const InviteParameters& parameters);
// The script run in the invitation page after each load.
QString inviteScript(const InviteParameters& parameters);
// Whether a page on `pageUrl` may be given the session token: https pages,
// and loopback ones (the local service).
bool mayReceiveToken(const QUrl& pageUrl);

// A message of the invitation page: "refreshUserInfo", "copyToClipboard_"
// followed by the text to copy, or anything else (ignored).
struct InviteMessage {
  enum class Kind { ignored, refreshUserInfo, copy };
  Kind kind = Kind::ignored;
  QString text;  // what to copy
  bool operator==(const InviteMessage&) const = default;
};
InviteMessage readInviteMessage(const QString& message);

// The official web site as the about screen opens it: trimmed, "https://"
// put in front unless it starts with "http"; nothing when it is not a web
// address then.
std::optional<QUrl> officialSite(const QString& address);

}  // namespace quorvel
