// The origin and address rules the web screens go by.

#include "app/core/web/web_view.h"
#include "platform/desktop/url_opener.h"


#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct OriginCase {
  const char* url;
  const char* origin;
  bool web;
};

TEST(WebAddressesTest, OriginAndWebAddressOfEachKindOfAddress) {
  const OriginCase cases[] = {
      {"https://example.org/pay?id=1", "https://example.org:443", true},
      {"http://example.org/", "http://example.org:80", true},
      {"HTTPS://Example.ORG:8443/x", "https://example.org:8443", true},
      {"https://example.org:443/", "https://example.org:443", true},
      {"http://127.0.0.1:5173/invite#top", "http://127.0.0.1:5173", true},
      {"http://localhost:5173/invite", "http://localhost:5173", true},
      {"http://[::1]:8080/", "http://[::1]:8080", true},
      {"https://user:secret@example.org/", "https://example.org:443", true},
      {"ws://example.org/socket", "ws://example.org:80", false},
      {"ftp://example.org/file", "ftp://example.org:21", false},
      {"file:///etc/passwd", "", false},
      {"about:blank", "", false},
      {"javascript:alert(1)", "", false},
      {"data:text/html,<b>x</b>", "", false},
      {"mailto:someone@example.org", "", false},
      {"/relative/path", "", false},
      {"", "", false},
  };
  for (const OriginCase& c : cases) {
    const QUrl url(QString::fromUtf8(c.url));
    EXPECT_EQ(webOrigin(url), QString::fromUtf8(c.origin)) << c.url;
    EXPECT_EQ(isWebAddress(url), c.web) << c.url;
  }
}

TEST(WebAddressesTest, OriginsThatPagesTellApartDiffer) {
  const QUrl base(QStringLiteral("http://127.0.0.1:5173/a"));
  EXPECT_EQ(webOrigin(base), webOrigin(QUrl(QStringLiteral("http://127.0.0.1:5173/b?c=d"))));
  EXPECT_NE(webOrigin(base), webOrigin(QUrl(QStringLiteral("http://localhost:5173/a"))));
  EXPECT_NE(webOrigin(base), webOrigin(QUrl(QStringLiteral("https://127.0.0.1:5173/a"))));
  EXPECT_NE(webOrigin(base), webOrigin(QUrl(QStringLiteral("http://127.0.0.1:5174/a"))));
  EXPECT_NE(webOrigin(QUrl(QStringLiteral("https://example.org"))),
            webOrigin(QUrl(QStringLiteral("https://example.org.evil.test"))));
}

}  // namespace
}  // namespace quorvel
