/*
 * Recognises subscription links, client import links and proxy link lists, and pairs what it finds
 * with a display name. parse() tries the plain URL first and the import schemes second; protocol()
 * is a separate path that decodes content and looks for a name in its links and header lines.
 * Nothing is kept between calls apart from constant tables and patterns.
 */
#include "link_parser.h"

#include "../../config_option/model/option_validators.h"

#include <QRegularExpression>
#include <QUrl>

namespace quorvel {

namespace {

// The value of a parameter of an encoded query ("+" is a blank); the last
// occurrence wins.
std::optional<QString> queryParameter(const QString& encodedQuery, const QString& name) {
  std::optional<QString> found;
  for (const QString& pair : encodedQuery.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    auto decode = [](QString s) {
      // "+" becomes a blank before percent-decoding, so an encoded plus ("%2B") still comes out as
      // "+".
      return QUrl::fromPercentEncoding(s.replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
    };
    const QString key = decode(eq < 0 ? pair : pair.left(eq));
    if (key == name) found = eq < 0 ? QString() : decode(pair.mid(eq + 1));
  }
  return found;
}

std::optional<LinkResult> fromQuery(const QUrl& uri) {
  const QString query = uri.query(QUrl::FullyEncoded);
  auto url = queryParameter(query, QStringLiteral("url"));
  if (!url) return std::nullopt;
  return LinkResult{queryParameter(query, QStringLiteral("name")).value_or(QString()), *url};
}

QString protocolName(const QString& scheme) {
  static const QMap<QString, QString> names{
      {QStringLiteral("ss"), QStringLiteral("Shadowsocks")},  {QStringLiteral("ssconf"), QStringLiteral("Shadowsocks")},
      {QStringLiteral("vmess"), QStringLiteral("VMess")},     {QStringLiteral("vless"), QStringLiteral("VLESS")},
      {QStringLiteral("trojan"), QStringLiteral("Trojan")},   {QStringLiteral("tuic"), QStringLiteral("TUIC")},
      {QStringLiteral("hy2"), QStringLiteral("Hysteria2")},   {QStringLiteral("hysteria2"), QStringLiteral("Hysteria2")},
      {QStringLiteral("hy"), QStringLiteral("Hysteria")},     {QStringLiteral("hysteria"), QStringLiteral("Hysteria")},
      {QStringLiteral("ssh"), QStringLiteral("SSH")},         {QStringLiteral("wg"), QStringLiteral("WireGuard")},
      {QStringLiteral("warp"), QStringLiteral("Warp")}};
  return names.value(scheme);
}

// The name a proxy link gives itself, or nothing for a line that is not such
// a link. Proxy links are not always valid URLs (vmess carries Base64 where
// the host would be), so only the scheme and the fragment are read.
std::optional<QString> linkName(const QString& line) {
  static const QRegularExpression scheme(QStringLiteral(R"(^([A-Za-z][A-Za-z0-9+.\-]*):)"));
  const QRegularExpressionMatch m = scheme.match(line);
  if (!m.hasMatch()) return std::nullopt;
  const QString s = m.captured(1).toLower();
  const QString fallback = protocolName(s);
  // A scheme outside the table, such as "http", is no proxy link, so protocol() goes on to the
  // next line.
  if (fallback.isEmpty()) return std::nullopt;
  const qsizetype hash = line.indexOf(QLatin1Char('#'));
  // For vmess a "#" is not looked at, and the protocol name stands in.
  if (s == QStringLiteral("vmess") || hash < 0) return fallback;
  return QUrl::fromPercentEncoding(line.mid(hash + 1).toUtf8());
}

}  // namespace

std::optional<LinkResult> LinkParser::simple(const QString& text) {
  if (!isUrl(text)) return std::nullopt;
  const QUrl uri(text.trimmed());
  if (!uri.isValid()) return std::nullopt;
  const QString name =
      queryParameter(uri.query(QUrl::FullyEncoded), QStringLiteral("name")).value_or(QString());
  // The "name" parameter is only read, not removed: it stays in the returned URL.
  return LinkResult{name, uri.toString(QUrl::FullyEncoded)};
}

std::optional<LinkResult> LinkParser::deep(const QString& text) {
  const QUrl uri(text.trimmed());
  if (!uri.isValid() || uri.scheme().isEmpty() || uri.authority().isEmpty()) return std::nullopt;
  const QString scheme = uri.scheme().toLower();
  const QString authority = uri.authority();
  if ((scheme == QStringLiteral("clash") || scheme == QStringLiteral("clashmeta")) &&
      authority == QStringLiteral("install-config")) {
    return fromQuery(uri);
  }
  if (scheme == QStringLiteral("sing-box") && authority == QStringLiteral("import-remote-profile")) {
    return fromQuery(uri);
  }
  if (scheme == QStringLiteral("velmora")) {
    if (authority == QStringLiteral("import")) {
      QString url = uri.path(QUrl::FullyEncoded).mid(1);
      if (uri.hasQuery()) url += QLatin1Char('?') + uri.query(QUrl::FullyEncoded);
      return LinkResult{uri.fragment(QUrl::FullyDecoded), url};
    }
    if (authority == QStringLiteral("install-config") || authority == QStringLiteral("install-sub")) {
      return fromQuery(uri);
    }
  }
  return std::nullopt;
}

std::optional<LinkResult> LinkParser::parse(const QString& text) {
  if (auto link = simple(text)) return link;
  return deep(text);
}

ContentResult LinkParser::protocol(const QString& text) {
  const QString content = safeDecodeBase64(text);
  std::optional<QString> name;
  // The first line that is a proxy link decides the name; later links are not looked at.
  for (const QString& line : content.split(QLatin1Char('\n'))) {
    name = linkName(line.trimmed());
    if (name) break;
  }
  try {
    // The original text is passed on because parseHeadersFromContent() decodes Base64 itself. With
    // an empty URL, parse() can take a name only from the headers and otherwise returns its
    // placeholder "Remote Profile", which must not replace a name found in the links. The literal
    // has to match the one in ProfileParser::parse().
    const QString titled = ProfileParser::parse(QString(), parseHeadersFromContent(text)).name;
    if (!titled.isEmpty() && titled != QStringLiteral("Remote Profile")) name = titled;
  } catch (const std::exception&) {
    // Header lines that do not parse leave the name found in the links.
  }
  return {content, name.value_or(QStringLiteral("Unknown"))};
}

}  // namespace quorvel
