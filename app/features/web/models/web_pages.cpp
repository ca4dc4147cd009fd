/*
 * Turns configured addresses into a URL that can be loaded or a text to show in its place, and
 * builds and reads what passes between the program and the invitation page. No state is kept
 * between calls: a refusal comes back as a PageAddress problem, an empty optional or the ignored
 * message kind, and the caller decides what to show.
 */
#include "web_pages.h"

#include "app/core/web/web_view.h"
#include "platform/desktop/url_opener.h"

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QHostAddress>
#include <QUrlQuery>

namespace quorvel {

PageAddress configuredPage(const QString& address, const QString& emptyText) {
  const QUrl url(address.trimmed(), QUrl::StrictMode);
  if (!isWebAddress(url)) return PageAddress::refused(emptyText);
  return PageAddress::of(url);
}

PageAddress customerServicePage(const QString& address, const QString& userId) {
  const QString trimmed = address.trimmed();
  if (trimmed.isEmpty()) return PageAddress::refused(QStringLiteral("客服链接为空"));
  QUrl url(trimmed, QUrl::StrictMode);
  // Tested before isWebAddress so that unparsable text gets its own message; a well-formed address
  // of another scheme, such as ftp, gets the one below.
  if (!url.isValid()) return PageAddress::refused(QStringLiteral("加载失败"));
  if (!isWebAddress(url)) return PageAddress::refused(QStringLiteral("客服链接为空"));
  if (!userId.isEmpty()) {
    QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("uid"))) {
      // The first "uid" keeps its place with the new value; any others go.
      QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
      bool set = false;
      // With user id 7, "uid=1&a=2&uid=3" becomes "uid=7&a=2". The iterator steps forward only
      // past items that stay, because erase() already returns the next one.
      for (auto it = items.begin(); it != items.end();) {
        if (it->first != QLatin1String("uid")) {
          ++it;
        } else if (!set) {
          it->second = userId;
          set = true;
          ++it;
        } else {
          it = items.erase(it);
        }
      }
      query.setQueryItems(items);
    } else {
      query.addQueryItem(QStringLiteral("uid"), userId);
    }
    url.setQuery(query);
  }
  return PageAddress::of(url);
}

QString inviteParametersJson(const InviteParameters& p) {
  // dump() adds the surrounding quotes and escapes the content, so a quote or backslash in a
  // device name cannot end the JSON string early.
  auto text = [](const QString& value) { return QString::fromStdString(Json(toUtf8(value)).dump()); };
  // All five values go into one arg() call, which fills the markers in a single pass. With chained
  // calls a value that itself contains "%4" would be substituted into.
  return QStringLiteral("{\"appKey\":%1,\"platform\":\"windows\",\"deviceId\":%2,\"deviceName\":%3,"
                        "\"adChannel\":%4,\"token\":%5}")
      .arg(text(p.appKey), text(p.deviceId.isEmpty() ? QStringLiteral("default_device_id") : p.deviceId),
           text(p.deviceName), p.adChannel ? text(*p.adChannel) : QStringLiteral("null"), text(p.token));
}

QString inviteScript(const InviteParameters& parameters) {
  return QStringLiteral("window.loadInviteInfo(") + inviteParametersJson(parameters) + QStringLiteral(");");
}

bool mayReceiveToken(const QUrl& pageUrl) {
  if (pageUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) return true;
  const QString host = pageUrl.host();
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

InviteMessage readInviteMessage(const QString& message) {
  static const QString kCopy = QStringLiteral("copyToClipboard_");
  if (message == QLatin1String("refreshUserInfo")) return {InviteMessage::Kind::refreshUserInfo, {}};
  // "copyToClipboard_abc" yields "abc"; the bare prefix is still a copy, with empty text.
  if (message.startsWith(kCopy)) return {InviteMessage::Kind::copy, message.mid(kCopy.size())};
  return {};
}

std::optional<QUrl> officialSite(const QString& address) {
  QString text = address.trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (!text.startsWith(QLatin1String("http"))) text.prepend(QStringLiteral("https://"));
  const QUrl url(text, QUrl::StrictMode);
  if (!isWebAddress(url)) return std::nullopt;
  return url;
}

}  // namespace quorvel
