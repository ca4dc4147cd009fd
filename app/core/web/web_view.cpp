#include "web_view.h"

namespace quorvel {

QString webOrigin(const QUrl& url) {
  if (url.host().isEmpty()) return {};
  const QString scheme = url.scheme().toLower();
  const int port = url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
  return scheme + QStringLiteral("://") + url.host().toLower() + (port >= 0 ? QLatin1Char(':') + QString::number(port) : QString());
}

}  // namespace quorvel
