/*
 * Checks how the option record, sent as JSON text, is decoded into CoreOptions. A full record must
 * come back both as typed fields and as an unchanged copy in record, and a partial one must be
 * completed with defaults. The rejection table feeds single faults and compares the whole message,
 * which names the member by its path. The last test covers the range syntax that options such as
 * fragment-size use.
 */
#include "config/core_options.h"

#include <gtest/gtest.h>

namespace {

using libcore::CoreOptions;
using libcore::Json;

// The record as the app encodes it with a fresh preference store, after the
// connect flow wrote its values.
Json appRecord() {
  // Used for both "warp" and "warp2" below, which take the same set of members.
  Json warp = {{"enable", false}, {"mode", "proxy_over_warp"}, {"wireguard-config", ""},
               {"license-key", ""}, {"account-id", ""}, {"access-token", ""}, {"clean-ip", "auto"},
               {"clean-port", 0}, {"noise", "1-3"}, {"noise-size", "10-30"}, {"noise-delay", "10-30"},
               {"noise-mode", "m6"}};
  // Members without a value are written as null, as in the rules. The first test compares the
  // decoded record with this one, so nulls have to survive decoding rather than be dropped or
  // replaced.
  return Json{
      {"region", "cn"}, {"block-ads", false}, {"execute-config-as-is", false}, {"log-level", "warn"},
      {"resolve-destination", false}, {"ipv6-mode", "ipv4_only"},
      {"remote-dns-address", "udp://223.5.5.5"}, {"remote-dns-domain-strategy", ""},
      {"direct-dns-address", "223.5.5.5"}, {"direct-dns-domain-strategy", ""}, {"mixed-port", 12334},
      {"tproxy-port", 13435}, {"local-dns-port", 17650}, {"tun-implementation", "mixed"}, {"mtu", 9000},
      {"strict-route", true}, {"connection-test-url", "http://cp.cloudflare.com/"},
      {"url-test-interval", 600}, {"enable-clash-api", true}, {"clash-api-port", 16756},
      {"enable-tun", false}, {"enable-tun-service", false}, {"set-system-proxy", true},
      {"bypass-lan", true}, {"allow-connection-from-lan", false}, {"enable-fake-dns", false},
      {"enable-dns-routing", true}, {"independent-dns-cache", true},
      {"rules", Json::array({
                    Json{{"rule-set-url", nullptr}, {"domains", "full:api.quorvel.test"}, {"ip", nullptr},
                         {"port", nullptr}, {"protocol", nullptr}, {"network", ""}, {"outbound", "bypass"}},
                    Json{{"rule-set-url", nullptr}, {"domains", "keyword:quorvel"}, {"ip", nullptr},
                         {"port", nullptr}, {"protocol", nullptr}, {"network", ""}, {"outbound", "bypass"}},
                })},
      {"mux", {{"enable", false}, {"padding", false}, {"max-streams", 8}, {"protocol", "h2mux"}}},
      {"tls-tricks", {{"enable-fragment", false}, {"fragment-size", "10-30"}, {"fragment-sleep", "2-8"},
                      {"mixed-sni-case", false}, {"enable-padding", false}, {"padding-size", "1-1500"}}},
      {"warp", warp}, {"warp2", warp}};
}

// Returns the message of the exception, or an empty string when the record is accepted; each table
// case expects some text, so an accepted record fails its case. Catching std::exception leaves the
// exact exception type unchecked.
std::string rejection(const std::string& text) {
  try {
    CoreOptions::fromJsonText(text);
    return "";
  } catch (const std::exception& error) {
    return error.what();
  }
}

TEST(CoreOptions, AcceptsTheAppRecordAndKeepsWhatTheEngineUses) {
  const auto options = CoreOptions::fromJsonText(appRecord().dump());
  EXPECT_EQ(options.mixedPort, 12334);
  EXPECT_TRUE(options.bypassLan);
  EXPECT_EQ(options.region, "cn");
  EXPECT_EQ(options.logLevel, libcore::LogLevel::Warn);
  // ASSERT rather than EXPECT, because the lines below index rules[1] and must not run on a
  // shorter list.
  ASSERT_EQ(options.rules.size(), 2u);
  EXPECT_EQ(options.rules[1].domains, "keyword:quorvel");
  EXPECT_EQ(options.rules[1].outbound, "bypass");
  // Covers the members that have no check of their own above, such as mux and tls-tricks.
  EXPECT_EQ(options.record, appRecord());
}

// Defaults are written into record as well as the typed fields, and they reach into nested
// objects: the text has no "mux" at all, yet mux.max-streams must read 8. As options is const,
// operator[] cannot insert a missing key, so these reads rely on the members being there.
TEST(CoreOptions, FillsMissingMembersWithDefaults) {
  const auto options = CoreOptions::fromJsonText(R"({"mixed-port": 2080, "log-level": "debug"})");
  EXPECT_EQ(options.mixedPort, 2080);
  EXPECT_EQ(options.logLevel, libcore::LogLevel::Debug);
  EXPECT_EQ(options.record["url-test-interval"], 600);
  EXPECT_EQ(options.record["mux"]["max-streams"], 8);
}

struct RejectionCase {
  const char* name;
  // Kept as raw text, not as a Json value, so that a case can hold malformed JSON.
  const char* record;
  const char* expected;
};

class OptionRejection : public testing::TestWithParam<RejectionCase> {};

TEST_P(OptionRejection, NamesTheMember) {
  EXPECT_EQ(rejection(GetParam().record), GetParam().expected);
}

// Paths join nested members with a dot and list positions with brackets, as in mux.max-streams and
// rules[0].network; faults of the whole text are reported under "option record". Values are not
// converted: "12334" is no port and 1 is no flag. In NotJson the brace is at column 12, after '{',
// the eight characters of the quoted key, the colon and a space.
INSTANTIATE_TEST_SUITE_P(
    Records, OptionRejection,
    testing::Values(
        RejectionCase{"UnknownMember", R"({"mixed-prot": 1})", "option mixed-prot: unknown member"},
        RejectionCase{"PortAsText", R"({"mixed-port": "12334"})",
                      "option mixed-port: expected integer, got string"},
        RejectionCase{"PortZero", R"({"mixed-port": 0})",
                      "option mixed-port: must be between 1 and 65535, got 0"},
        RejectionCase{"FlagAsNumber", R"({"bypass-lan": 1})",
                      "option bypass-lan: expected boolean, got integer"},
        RejectionCase{"NestedMistyped", R"({"mux": {"max-streams": "8"}})",
                      "option mux.max-streams: expected integer, got string"},
        RejectionCase{"NestedUnknown", R"({"warp2": {"license": ""}})",
                      "option warp2.license: unknown member"},
        RejectionCase{"RuleNetwork", R"({"rules": [{"network": "tcp6"}]})",
                      "option rules[0].network: unknown value \"tcp6\" (expected one of \"\", \"tcp\", \"udp\")"},
        RejectionCase{"LogLevel", R"({"log-level": "verbose"})",
                      "option log-level: unknown value \"verbose\" (expected one of \"trace\", \"debug\", "
                      "\"info\", \"warn\", \"error\", \"fatal\", \"panic\")"},
        RejectionCase{"Range", R"({"tls-tricks": {"fragment-size": "1-2-3"}})",
                      "option tls-tricks.fragment-size: invalid range \"1-2-3\""},
        RejectionCase{"TestUrl", R"({"connection-test-url": "ftp://example.com/"})",
                      "option connection-test-url: not an http:// or https:// URL: \"ftp://example.com/\""},
        RejectionCase{"BlankDns", R"({"direct-dns-address": "  "})",
                      "option direct-dns-address: must not be blank"},
        RejectionCase{"NotAnObject", "[1]", "option record: expected object, got array"},
        RejectionCase{"NotJson", "{\"region\": }",
                      "option record: invalid JSON at line 1, column 12: syntax error while parsing value - "
                      "unexpected '}'; expected '[', '{', or a literal"}),
    [](const testing::TestParamInfo<RejectionCase>& info) { return info.param.name; });

// A range is one number or two joined by a dash. The second argument only decides whether empty
// text passes: "a-b" is refused even when it is true.
TEST(RangeText, FollowsTheRecordForms) {
  EXPECT_TRUE(libcore::isValidRangeText("10-30", false));
  EXPECT_TRUE(libcore::isValidRangeText("5", false));
  EXPECT_TRUE(libcore::isValidRangeText("", true));
  EXPECT_FALSE(libcore::isValidRangeText("", false));
  // A leading dash is neither a sign nor a range with an open start.
  EXPECT_FALSE(libcore::isValidRangeText("-3", false));
  EXPECT_FALSE(libcore::isValidRangeText("a-b", true));
}

}  // namespace
