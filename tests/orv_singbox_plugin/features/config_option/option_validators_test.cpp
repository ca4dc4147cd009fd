/*
 * Tables of accepted and refused input for the checks on ports, texts and URLs. The checks answer
 * with a plain bool, so each row pairs an input with its verdict.
 */
#include "orv_singbox_plugin/features/config_option/model/option_validators.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(OptionValidators, PortsAreOneTo65535) {
  // Both sides of each bound are covered: 0 and 1, 65535 and 65536. The argument is a qint64, so
  // large numbers must be refused as they are; cut to 16 bits, 70000 would become 4464 and pass.
  const std::pair<qint64, bool> cases[] = {{0, false},    {1, true},      {80, true},     {9999, true},
                                           {12334, true}, {59999, true},  {64999, true},  {65499, true},
                                           {65529, true}, {65535, true},  {65536, false}, {70000, false},
                                           {-1, false},   {100000, false}};
  for (const auto& [port, valid] : cases) EXPECT_EQ(isPort(port), valid) << port;
}

TEST(OptionValidators, NotBlankNeedsOneNonBlankCharacter) {
  EXPECT_FALSE(isNotBlank(QString()));
  EXPECT_FALSE(isNotBlank(QStringLiteral(" \t\n")));
  EXPECT_TRUE(isNotBlank(QStringLiteral(" x ")));
}

TEST(OptionValidators, UrlsNeedAPublicHost) {
  // The host decides most rows: it needs a dot, and loopback, private and link-local addresses are
  // refused whatever port or path follows. The scheme may be http, https or ftp, or be missing if
  // the two slashes remain; a bare example.com has no host part and fails.
  const std::pair<const char*, bool> cases[] = {
      {"http://example.com", true},
      {"https://sub.example.com:8443/path?x=1#frag", true},
      {"ftp://files.example.org", true},
      {"HTTP://EXAMPLE.COM/Generate_204", true},  // compared lower-cased
      {"  https://example.com  ", true},          // and trimmed
      {"//example.com/x", true},                  // the scheme may be left out
      {"http://8.8.8.8/", true},
      {"http://user:pw@example.com", true},
      {"http://\xe4\xbe\x8b\xe5\xad\x90.\xe4\xb8\xad\xe5\x9b\xbd/", true},  // a Unicode domain
      {"http://192.168.1.1/", false},
      {"http://10.1.2.3", false},
      {"http://127.0.0.1:18765/generate_204", false},
      {"http://172.16.5.4", false},
      {"http://169.254.1.1", false},
      {"http://localhost:8080", false},
      {"http://example", false},
      {"example.com", false},
      {"vless://id@example.com:443", false},
      {"", false},
      {"   ", false},
  };
  for (const auto& [url, valid] : cases) EXPECT_EQ(isUrl(QString::fromUtf8(url)), valid) << url;
}
