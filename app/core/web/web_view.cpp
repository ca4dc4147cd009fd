#include "web_view.h"

namespace quorvel {

QString webOrigin(const QUrl& url) {
  const QString host = url.host().toLower();
  if (!url.isValid() || host.isEmpty()) return {};
  const QString scheme = url.scheme().toLower();
  int defaultPort = -1;
  if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) {
    defaultPort = 80;
  } else if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) {
    defaultPort = 443;
  } else if (scheme == QLatin1String("ftp")) {
    defaultPort = 21;
  }
  const int port = url.port(defaultPort);
  // An IPv6 host keeps its brackets, as in location.origin.
  const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
  QString origin = scheme + QLatin1String("://") + shownHost;
  if (port >= 0) origin += QLatin1Char(':') + QString::number(port);
  return origin;
}

// isWebAddress is the one UrlOpener goes by (platform/desktop/url_opener.cpp):
// a web screen loads what the system browser would be given, nothing else.

}  // namespace quorvel
