/*
 * Lets an address through to the desktop only if it is valid, absolute, http or https, and has a
 * host.
 */
#include "url_opener.h"

#include <QDesktopServices>

namespace quorvel {

bool isWebAddress(const QUrl& url) {
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool DesktopUrlOpener::open(const QUrl& url) { return isWebAddress(url) && QDesktopServices::openUrl(url); }

}  // namespace quorvel
