/*
 * Runs link texts through the parser's entry points and compares the name and URL that come out.
 * The simple, deep and parse tests share one table format and one checking helper, where an empty
 * optional means the text must be refused. The protocol test works on whole profile contents
 * instead and looks at the display name and the returned text.
 */
#include "orv_singbox_plugin/features/profile/data/link_parser.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

struct LinkCase {
  const char* text;
  std::optional<LinkResult> expected;
};

std::optional<LinkResult> found(const char* name, const char* url) {
  return LinkResult{QString::fromUtf8(name), QString::fromUtf8(url)};
}

// The fields are compared only when both sides hold a result, so a mismatch is reported by the
// first check without reading an empty optional.
void check(std::optional<LinkResult> (*parse)(const QString&), const std::vector<LinkCase>& cases) {
  for (const auto& c : cases) {
    auto got = parse(QString::fromUtf8(c.text));
    EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (got && c.expected) {
      EXPECT_EQ(got->name, c.expected->name) << c.text;
      EXPECT_EQ(got->url, c.expected->url) << c.text;
    }
  }
}

}  // namespace

// The name comes from the name parameter, with %20 and + turned into spaces, while the URL keeps
// its query as written. Outer blanks are trimmed and scheme and host are lower-cased, but /Path
// keeps its capital. The 192.168 address is refused.
TEST(LinkParser, SimpleTakesPublicHttpLinks) {
  check(&LinkParser::simple,
        {
            {"https://sub.example.com/api/v1/client?token=abc", found("", "https://sub.example.com/api/v1/client?token=abc")},
            {"  https://sub.example.com/s?name=My%20Sub&x=1 ", found("My Sub", "https://sub.example.com/s?name=My%20Sub&x=1")},
            {"HTTPS://Sub.Example.COM/Path", found("", "https://sub.example.com/Path")},
            {"https://sub.example.com/s?name=a+b", found("a b", "https://sub.example.com/s?name=a+b")},
            {"http://192.168.1.5/sub", std::nullopt},
            {"sing-box://import-remote-profile?url=https://a.example.com", std::nullopt},
            {"{\"outbounds\": []}", std::nullopt},
        });
}

// The target is the percent-decoded url parameter, and an import link without one is refused. The
// import/ form instead takes the rest of the text: ?token=t1&flag=1 stays with the URL and the
// fragment Name becomes the name.
TEST(LinkParser, DeepReadsTheImportLinksOfProxyClients) {
  check(&LinkParser::deep,
        {
            {"clash://install-config?url=https%3A%2F%2Fsub.example.com%2Fc&name=Clash%20Sub",
             found("Clash Sub", "https://sub.example.com/c")},
            {"clashmeta://install-config?url=https://sub.example.com/m", found("", "https://sub.example.com/m")},
            {"sing-box://import-remote-profile?url=https%3A%2F%2Fsub.example.com%2Fs#ignored",
             found("", "https://sub.example.com/s")},
            {"sing-box://import-remote-profile?name=x", std::nullopt},
            {"velmora://install-config?url=https://sub.example.com/v&name=V", found("V", "https://sub.example.com/v")},
            {"velmora://install-sub?url=https://sub.example.com/w", found("", "https://sub.example.com/w")},
            {"velmora://import/https://sub.example.com/path/sub?token=t1&flag=1#Name",
             found("Name", "https://sub.example.com/path/sub?token=t1&flag=1")},
            {"velmora://import/https://sub.example.com/plain#%E6%88%91%E7%9A%84",
             found("\xe6\x88\x91\xe7\x9a\x84", "https://sub.example.com/plain")},
            {"velmora://other?url=https://sub.example.com", std::nullopt},
            {"clash://import?url=https://sub.example.com", std::nullopt},
            {"https://sub.example.com/?url=https://x.example.com", std::nullopt},
            {"not a link", std::nullopt},
            {"", std::nullopt},
        });
}

TEST(LinkParser, ParseTriesSimpleThenDeep) {
  check(&LinkParser::parse, {
                                {"https://sub.example.com/s", found("", "https://sub.example.com/s")},
                                {"clash://install-config?url=https://sub.example.com/c", found("", "https://sub.example.com/c")},
                                {"vless://id@example.com:443#n", std::nullopt},
                            });
}

TEST(LinkParser, ProtocolNamesContent) {
  const QString vlessLine = QStringLiteral("vless://uuid@example.com:443?security=tls#%E6%97%A5%E6%9C%AC%20Node");
  const QString titled = QStringLiteral("#profile-title: Office\n") + vlessLine;
  const QString base64Links =
      QString::fromLatin1(QByteArray("trojan://pw@example.com:443#T1\nss://x@example.com:8388").toBase64());
  // The first line that is a known link decides. In the third case hy2 carries no fragment, so its
  // protocol name is used and "later" from the next link is not. The vmess fragment does not count
  // as a name.
  const std::pair<QString, const char*> cases[] = {
      {vlessLine, "\xe6\x97\xa5\xe6\x9c\xac Node"},
      {QStringLiteral("vmess://eyJhZGQiOiJleGFtcGxlLmNvbSJ9#ignored"), "VMess"},
      {QStringLiteral("garbage line\nhy2://pw@example.com:443\nvless://x@example.com#later"), "Hysteria2"},
      {QStringLiteral("tuic://u:p@example.com:443"), "TUIC"},
      {QStringLiteral("wg://example.com\r\n"), "WireGuard"},
      {titled, "Office"},  // a title line beats the links
      {base64Links, "T1"},
      {QStringLiteral("{\"outbounds\": []}"), "Unknown"},
      {QStringLiteral("#profile-update-interval: soon\nssh://u@example.com"), "SSH"},  // bad headers are ignored
  };
  for (const auto& [text, name] : cases) {
    EXPECT_EQ(LinkParser::protocol(text).name, QString::fromUtf8(name)) << text.toStdString();
  }
  // Base64 content comes back decoded; plain content comes back unchanged, with its title line
  // still in it.
  EXPECT_EQ(LinkParser::protocol(base64Links).content, QStringLiteral("trojan://pw@example.com:443#T1\nss://x@example.com:8388"));
  EXPECT_EQ(LinkParser::protocol(titled).content, titled);
}
