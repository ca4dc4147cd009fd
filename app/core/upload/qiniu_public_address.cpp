/*
 * Joins a domain and an object key into an address.
 */
#include "qiniu_public_address.h"

#include <QStringList>
#include <QUrl>

namespace quorvel {

QString qiniuPublicAddress(const QString& domain, const QString& key) {
  QString base = domain;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  // Split before encoding, since toPercentEncoding() would turn "/" into "%2F"; empty segments
  // stay, so "a//b" keeps both slashes.
  QStringList segments;
  for (const QString& segment : key.split(QLatin1Char('/'))) {
    segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
  }
  return base + QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

}  // namespace quorvel
