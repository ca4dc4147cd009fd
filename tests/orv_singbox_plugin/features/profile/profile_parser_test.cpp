/*
 * Checks how subscription headers, the URL and the content's leading comment lines turn into a
 * remote profile. Headers may come from a response or be read out of the content, and both take
 * the same map form that the parser consumes. Optional parts stay empty when their header is
 * absent, while malformed values raise an exception. The subscription-userinfo text is also tested
 * on its own, since it has its own defaults and failure cases.
 */
#include "orv_singbox_plugin/features/profile/data/profile_parser.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;

namespace {

// Gives each header a single value. Cases that need two values for one name have to build the map
// by hand.
SubscriptionHeaders headers(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  SubscriptionHeaders h;
  for (const auto& [name, value] : pairs) h.insert(QString::fromLatin1(name), {QString::fromUtf8(value)});
  return h;
}

}  // namespace

// Input that does not decode strictly is handed back unchanged rather than reported, so callers
// can pass text that may or may not be encoded.
TEST(SafeDecodeBase64, DecodesOnlyValidBase64OfUtf8) {
  const std::pair<QString, QString> cases[] = {
      {QString::fromLatin1(QByteArray("hello world").toBase64()), QStringLiteral("hello world")},
      {QString::fromLatin1(QString::fromUtf8("\xe4\xbd\xa0\xe5\xa5\xbd?>").toUtf8().toBase64(QByteArray::Base64UrlEncoding)),
       QString::fromUtf8("\xe4\xbd\xa0\xe5\xa5\xbd?>")},
      {QStringLiteral("aGVsbG8"), QStringLiteral("aGVsbG8")},    // missing padding
      {QStringLiteral("/w=="), QStringLiteral("/w==")},          // 0xff is not UTF-8
      {QStringLiteral("vless://a@b"), QStringLiteral("vless://a@b")},
      {QStringLiteral("aGVs\nbG8="), QStringLiteral("aGVs\nbG8=")},
      {QString(), QString()},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safeDecodeBase64(in), out) << in.toStdString();
}

TEST(ParseHeadersFromContent, ReadsCommentHeadersOfTheFirstTenLines) {
  const QString content = QStringLiteral(
      "#profile-title: First\n"
      "//Profile-Update-Interval : 12 \n"
      "#profile-title: Second\n"
      "# support-url: https://help.example.com:8443/x\n"
      "#unknown-header: x\n"
      "#profile-web-page-url:\n"
      "not: a header\n"
      "line 8\nline 9\nline 10\n"
      "#subscription-userinfo: upload=1; download=2; total=3; expire=4\n");
  const SubscriptionHeaders expected{{QStringLiteral("profile-title"), {QStringLiteral("First")}},
                                     {QStringLiteral("profile-update-interval"), {QStringLiteral("12")}},
                                     {QStringLiteral("support-url"), {QStringLiteral("https://help.example.com:8443/x")}}};
  EXPECT_EQ(parseHeadersFromContent(content), expected);
  // Encoded content must be decoded before its lines are counted, or no header would be found.
  EXPECT_EQ(parseHeadersFromContent(QString::fromLatin1(content.toUtf8().toBase64())), expected);
}

// A title header, a content-disposition filename, the URL fragment and the last path segment can
// each supply the name. A blank title or a disposition without a filename falls through. The path
// segment loses its extension and ignores the query, so sub.yaml?token=1&x=.json gives sub, but a
// filename from the header keeps its extension.
TEST(ProfileParser, NamesTheProfileFromHeadersOrUrl) {
  const QString titleB64 = QStringLiteral("base64:") + QString::fromLatin1(QString::fromUtf8("\xe6\x88\x91\xe7\x9a\x84 VPN").toUtf8().toBase64());
  struct Case {
    const char* url;
    SubscriptionHeaders headers;
    QString name;
  };
  const Case cases[] = {
      {"https://a.example.com/x", headers({{"profile-title", "  Plain  "}}), QStringLiteral("Plain")},
      {"https://a.example.com/x", {{QStringLiteral("profile-title"), {titleB64}}}, QString::fromUtf8("\xe6\x88\x91\xe7\x9a\x84 VPN")},
      {"https://a.example.com/x", headers({{"content-disposition", "attachment; filename=\"office.yaml\""}}),
       QStringLiteral("office.yaml")},
      {"https://a.example.com/x#Frag%20Name", headers({{"content-disposition", "inline"}}), QStringLiteral("Frag Name")},
      {"https://a.example.com/path/sub.yaml?token=1&x=.json", {}, QStringLiteral("sub")},
      {"https://a.example.com/path/list.txt", {}, QStringLiteral("list")},
      {"https://a.example.com/path/", {}, QStringLiteral("Remote Profile")},
      {"https://a.example.com/x", headers({{"profile-title", "   "}}), QStringLiteral("x")},
      // Headers with more than one value do not count.
      {"https://a.example.com/y", {{QStringLiteral("profile-title"), {QStringLiteral("a"), QStringLiteral("b")}}},
       QStringLiteral("y")},
  };
  for (const auto& c : cases) {
    const RemoteProfileEntity p = ProfileParser::parse(QString::fromLatin1(c.url), c.headers);
    EXPECT_EQ(p.name, c.name) << c.url;
    EXPECT_EQ(p.url, QString::fromLatin1(c.url));
    EXPECT_FALSE(p.active);
    // 36 characters is the length of a UUID written with hyphens and without braces.
    EXPECT_EQ(p.id.size(), 36);
    EXPECT_FALSE(p.options.has_value());
    EXPECT_FALSE(p.subInfo.has_value());
  }
  // Equal input still gets different ids, so the id cannot serve to recognise a URL that was added
  // before.
  EXPECT_NE(ProfileParser::parse(QString(), {}).id, ProfileParser::parse(QString(), {}).id);
}

TEST(ProfileParser, ReadsOptionsAndSubscriptionInformation) {
  const RemoteProfileEntity p = ProfileParser::parse(
      QStringLiteral("https://a.example.com/s"),
      headers({{"profile-update-interval", "12"},
               {"subscription-userinfo", "upload=10; download=20; total=300; expire=1700000000"},
               {"profile-web-page-url", "https://panel.example.com"},
               {"support-url", "http://10.0.0.1/help"}}));
  ASSERT_TRUE(p.options);
  EXPECT_EQ(p.options->updateInterval, std::chrono::hours(12));
  ASSERT_TRUE(p.subInfo);
  // The support link points at a private 10.x address and is dropped, while the public web page
  // link is kept.
  EXPECT_EQ(*p.subInfo, (SubscriptionInfo{10, 20, 300, QDateTime::fromSecsSinceEpoch(1700000000),
                                          QStringLiteral("https://panel.example.com"), std::nullopt}));

  // Links without subscription information are dropped with it.
  EXPECT_FALSE(ProfileParser::parse(QStringLiteral("https://a.example.com/s"),
                                    headers({{"profile-web-page-url", "https://panel.example.com"}}))
                   .subInfo);
}

// Unlike safeDecodeBase64, a title marked with the base64: prefix has to decode; the raw text is
// not used as a fallback.
TEST(ProfileParser, RaisesOnMalformedHeaders) {
  const SubscriptionHeaders bad[] = {
      headers({{"profile-update-interval", "twelve"}}),
      headers({{"profile-title", "base64:%%%"}}),
      headers({{"profile-title", "base64:/w=="}}),
      headers({{"subscription-userinfo", "upload=1; download"}}),
  };
  for (const auto& h : bad) EXPECT_THROW(ProfileParser::parse(QStringLiteral("https://a.example.com/s"), h), std::exception);
}

TEST(ProfileParser, ParsesSubscriptionUserinfo) {
  const qint64 max = std::numeric_limits<qint64>::max();
  // Stands in for an expire value of zero or nothing, so such a subscription has a date far ahead
  // instead of one in 1970.
  const QDateTime far = QDateTime::fromSecsSinceEpoch(92233720368);
  struct Case {
    const char* text;
    std::optional<SubscriptionInfo> expected;
  };
  // The order of the keys does not matter. A zero or empty total becomes the largest qint64, 1.9
  // is cut to 1 and 5e3 is read as 5000. A missing expire or an upload without a number gives no
  // result instead of an exception.
  const Case cases[] = {
      {"upload=1; download=2; total=0; expire=0", SubscriptionInfo{1, 2, max, far}},
      {"upload=1;download=2;total=;expire=", SubscriptionInfo{1, 2, max, far}},
      {"upload=1.9; download=2; total=5e3; expire=1700000000",
       SubscriptionInfo{1, 2, 5000, QDateTime::fromSecsSinceEpoch(1700000000)}},
      {"expire=1; total=2; download=3; upload=4", SubscriptionInfo{4, 3, 2, QDateTime::fromSecsSinceEpoch(1)}},
      {"upload=1; download=2; total=0", std::nullopt},  // no "expire="
      {"upload=; download=2; total=0; expire=0", std::nullopt},
      {"upload=x; download=2; total=0; expire=0", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProfileParser::parseSubscriptionInfo(QString::fromLatin1(c.text)), c.expected) << c.text;
  }
  // The year is read in UTC so that it does not depend on the time zone of the machine.
  EXPECT_EQ(far.toUTC().date().year(), 4892);
  EXPECT_EQ(far.timeSpec(), Qt::LocalTime);
  // The trailing semicolon leaves an empty piece without an equals sign, which raises instead of
  // giving an empty result.
  EXPECT_THROW(ProfileParser::parseSubscriptionInfo(QStringLiteral("upload=1;")), std::exception);
}
