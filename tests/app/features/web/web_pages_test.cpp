// What the web screens work out: the addresses they load, the invitation
// page's parameters and messages, the about screen's web site.

#include "app/core/web/web_view.h"
#include "app/features/web/models/web_pages.h"

#include <gtest/gtest.h>

using namespace quorvel;

// customerServicePage trims the address, checks it and puts the user into uid; configuredPage does
// the check alone and refuses with the text its caller supplies. An address that is missing or not
// http(s) is refused as an empty link, while an http(s) one that cannot be parsed gets the general
// loading error.
TEST(WebPages, OnlyWebAddressesAreLoadedAndTheCustomerServiceAddressCarriesTheUser) {
  struct Case {
    const char* address;
    const char* user;
    PageAddress expected;
  };
  const QString empty = QStringLiteral("客服链接为空");
  // The first uid keeps its place and takes the new value, and later ones are dropped:
  // uid=5&a=1&uid=6 for user 7 becomes uid=7&a=1. Without a uid one is added at the end, and with
  // an empty user the query stays as it was.
  const Case cases[] = {
      {"https://help.example.org/chat?uid=5&lang=zh", "42",
       PageAddress::of(QUrl("https://help.example.org/chat?uid=42&lang=zh"))},
      {"https://help.example.org/chat?lang=zh", "42", PageAddress::of(QUrl("https://help.example.org/chat?lang=zh&uid=42"))},
      {"https://help.example.org/chat?uid=5&a=1&uid=6", "7", PageAddress::of(QUrl("https://help.example.org/chat?uid=7&a=1"))},
      {"https://help.example.org/chat?uid=5", "", PageAddress::of(QUrl("https://help.example.org/chat?uid=5"))},
      {"  http://127.0.0.1:8080/c  ", "", PageAddress::of(QUrl("http://127.0.0.1:8080/c"))},
      {"", "42", PageAddress::refused(empty)},
      {"   ", "42", PageAddress::refused(empty)},
      {"file:///etc/passwd", "42", PageAddress::refused(empty)},
      {"javascript:alert(1)", "42", PageAddress::refused(empty)},
      {"quorvel://open", "42", PageAddress::refused(empty)},
      {"https://exa mple.org/%zz", "42", PageAddress::refused(QStringLiteral("加载失败"))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(customerServicePage(QString::fromUtf8(c.address), QString::fromUtf8(c.user)), c.expected) << c.address;
  }
  EXPECT_EQ(configuredPage(QStringLiteral("https://x.org/t"), QStringLiteral("教程链接为空")),
            PageAddress::of(QUrl("https://x.org/t")));
  for (const char* refused : {"", "ftp://x.org/t", "file:///tmp/t.html", "data:text/html,hi", "https://"}) {
    EXPECT_EQ(configuredPage(QString::fromUtf8(refused), QStringLiteral("教程链接为空")),
              PageAddress::refused(QStringLiteral("教程链接为空")))
        << refused;
  }
}

// The whole text is compared, so key order counts. An empty device id is replaced by a fixed
// default, a missing channel is written as null, and the quote in the key is escaped, without
// which the script built around the JSON would break.
TEST(WebPages, TheInvitationParametersKeepTheirOrderAndTheTokenGoesOnlyToSafePages) {
  InviteParameters p{QStringLiteral("key\"1"), QString(), QStringLiteral("我的电脑"), std::nullopt, QStringLiteral("tok")};
  EXPECT_EQ(inviteParametersJson(p),
            QStringLiteral(R"({"appKey":"key\"1","platform":"windows","deviceId":"default_device_id",)"
                           R"("deviceName":"我的电脑","adChannel":null,"token":"tok"})"));
  p.deviceId = QStringLiteral("d-1");
  p.adChannel = QStringLiteral("store");
  EXPECT_EQ(inviteScript(p), QStringLiteral(R"(window.loadInviteInfo({"appKey":"key\"1","platform":"windows",)"
                                            R"("deviceId":"d-1","deviceName":"我的电脑","adChannel":"store",)"
                                            R"("token":"tok"});)"));
  for (const char* safe : {"https://x.org/i", "http://127.0.0.1:9/i", "http://localhost/i", "http://[::1]:8/i"}) {
    EXPECT_TRUE(mayReceiveToken(QUrl(QString::fromLatin1(safe)))) << safe;
  }
  // The host has to be compared as a whole: the last row starts like the loopback number but goes
  // on as a domain name. A private network address is not loopback either, so plain http is
  // refused there.
  for (const char* unsafe : {"http://x.org/i", "http://192.168.1.2/i", "http://127.0.0.1.evil.org/i"}) {
    EXPECT_FALSE(mayReceiveToken(QUrl(QString::fromLatin1(unsafe)))) << unsafe;
  }
}

// Messages are matched exactly, including case and a trailing space, and the copy prefix must
// stand at the very start. What follows it is taken as it is, even when empty.
TEST(WebPages, InvitationMessagesAndOrigins) {
  using K = InviteMessage::Kind;
  EXPECT_EQ(readInviteMessage(QStringLiteral("refreshUserInfo")), (InviteMessage{K::refreshUserInfo, {}}));
  EXPECT_EQ(readInviteMessage(QStringLiteral("copyToClipboard_ABC123")), (InviteMessage{K::copy, "ABC123"}));
  EXPECT_EQ(readInviteMessage(QStringLiteral("copyToClipboard_")), (InviteMessage{K::copy, ""}));
  // Only the first prefix is cut off; a second one belongs to the text to copy.
  EXPECT_EQ(readInviteMessage(QStringLiteral("copyToClipboard_a_copyToClipboard_b")),
            (InviteMessage{K::copy, "a_copyToClipboard_b"}));
  for (const char* ignored : {"", "refreshuserinfo", "refreshUserInfo ", "xcopyToClipboard_1", "close"}) {
    EXPECT_EQ(readInviteMessage(QString::fromLatin1(ignored)).kind, K::ignored) << ignored;
  }
  // The port is always written out, here the default 443, so an address with its default port and
  // one without compare equal. Path and query are left out.
  EXPECT_EQ(webOrigin(QUrl("https://X.org/a?b")), QStringLiteral("https://x.org:443"));
  EXPECT_EQ(webOrigin(QUrl("http://x.org:80/")), webOrigin(QUrl("http://x.org/other")));
  // Host names are compared as text and not resolved, so two names for the same machine are two
  // origins.
  EXPECT_NE(webOrigin(QUrl("http://127.0.0.1:81/")), webOrigin(QUrl("http://localhost:81/")));
  EXPECT_NE(webOrigin(QUrl("http://x.org/")), webOrigin(QUrl("https://x.org/")));
  // An address with no web origin gives an empty string. Two of these would be equal, so a caller
  // that compares origins has to rule them out first.
  EXPECT_EQ(webOrigin(QUrl("file:///tmp/a")), QString());
}

// Spaces around the text are trimmed before https is put in front. A text that merely begins with
// the letters http, as in the last row, gives nothing.
TEST(WebPages, TheOfficialSiteGetsHttpsInFrontUnlessItHasAScheme) {
  EXPECT_EQ(officialSite(QStringLiteral(" www.quorvel.example ")), QUrl("https://www.quorvel.example"));
  EXPECT_EQ(officialSite(QStringLiteral("http://quorvel.example/a")), QUrl("http://quorvel.example/a"));
  EXPECT_EQ(officialSite(QStringLiteral("https://quorvel.example")), QUrl("https://quorvel.example"));
  EXPECT_EQ(officialSite(QString()), std::nullopt);
  EXPECT_EQ(officialSite(QStringLiteral("httpx:/broken")), std::nullopt);
}
