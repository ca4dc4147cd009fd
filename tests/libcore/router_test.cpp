/*
 * Builds a router from a JSON document, core options and an outbound set, then checks which
 * outbound tag it picks for a host, port and network. Most routing tests take the two-session
 * document, change its route section or the options, and construct the delay store, the outbound
 * set and the router in that order, because each later object takes the earlier one as an
 * argument. Expressions are also compiled and searched directly, so a refusal can be checked both
 * as a bare reason and as the inert rule it causes in a router.
 */
#include "route/router.h"

#include <chrono>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "app_document.h"
#include "route/domain_expression.h"
#include "outbound/outbound.h"
#include "outbound/outbound_set.h"

namespace {

using libcore::CoreOptions;
using libcore::Json;

struct RouteCase {
  const char* host;
  int port;
  bool udp;
  const char* expected;
};

class RouterTest : public testing::TestWithParam<RouteCase> {
 protected:
  static CoreOptions options() {
    return CoreOptions::fromJsonText(R"({
      "bypass-lan": true,
      "rules": [
        {"domains": null, "network": "", "outbound": "proxy"},
        {"domains": "full:api.quorvel.test", "outbound": "bypass"},
        {"domains": "keyword:quorvel", "outbound": "bypass"},
        {"domains": "ads.test, regexp:^track[0-9]+\\.", "outbound": "block"},
        {"ip": "10.1.0.0/16", "outbound": "block"},
        {"port": "25,6000-6010", "network": "tcp", "outbound": "block"}
      ]})");
  }
};

TEST_P(RouterTest, ChoosesTheOutbound) {
  const Json document = libcore_test::twoSessionDocument();
  libcore::DelayStore delays;
  const libcore::OutboundSet outbounds(document, delays);
  const libcore::Router router(document, options(), outbounds);
  const auto& c = GetParam();
  // The cast is needed because brace initialization refuses to narrow an int that is not a
  // constant. The ports in the table must therefore fit 16 bits, or they would wrap unnoticed.
  const libcore::RouteRequest request{{c.host, static_cast<std::uint16_t>(c.port)}, c.udp, "mixed-in"};
  EXPECT_EQ(router.route(request)->tag(), c.expected) << c.host << ":" << c.port;
}

INSTANTIATE_TEST_SUITE_P(
    OptionRulesThenLanThenDefault, RouterTest,
    testing::Values(RouteCase{"api.quorvel.test", 443, false, "bypass"},
                    RouteCase{"www.quorvel.test", 443, false, "bypass"},
                    RouteCase{"ads.test", 80, false, "block"},
                    RouteCase{"cdn.ads.test", 80, false, "block"},
                    RouteCase{"badads.test", 80, false, "select"},
                    RouteCase{"track12.example.com", 80, false, "block"},
                    RouteCase{"10.1.2.3", 80, false, "block"},
                    RouteCase{"10.2.0.1", 80, false, "bypass"},
                    RouteCase{"192.168.1.1", 80, false, "bypass"},
                    RouteCase{"127.0.0.1", 8080, false, "bypass"},
                    RouteCase{"localhost", 8080, false, "bypass"},
                    RouteCase{"example.com", 25, false, "block"},
                    RouteCase{"example.com", 6005, false, "block"},
                    RouteCase{"example.com", 6005, true, "select"},
                    RouteCase{"example.com", 443, false, "select"},
                    RouteCase{"8.8.8.8", 53, true, "select"}));

TEST(RouterDocumentRules, ApplyBeforeTheRouteFinal) {
  Json document = libcore_test::twoSessionDocument();
  // This replaces the whole route section, so nothing from the shared document's own rules can
  // decide the results below.
  document["route"] = Json{
      {"rules", Json::array({Json{{"domain_suffix", {"cn.test"}}, {"outbound", "direct"}},
                             Json{{"ip_cidr", {"203.0.113.0/24"}}, {"outbound", "block"}},
                             Json{{"rule_set", "geosite-cn"}, {"outbound", "block"}}})},
      {"final", "bypass"}};
  libcore::DelayStore delays;
  const libcore::OutboundSet outbounds(document, delays);
  const libcore::Router router(document, CoreOptions::defaults(), outbounds);
  auto routeOf = [&](const char* host) {
    return router.route({{host, 443}, false, "mixed-in"})->tag();
  };
  EXPECT_EQ(routeOf("www.cn.test"), "direct");
  EXPECT_EQ(routeOf("203.0.113.9"), "block");
  // This host matches neither usable rule. It also shows that the unsupported rule_set rule is
  // left out as a whole: had it merely lost its condition, it would match everything and give
  // block here, not the final bypass.
  EXPECT_EQ(routeOf("example.org"), "bypass");
  ASSERT_EQ(router.inertRules().size(), 1u);
  EXPECT_EQ(router.inertRules()[0], "route.rules[2]: condition rule_set is not supported");
}

TEST(DomainExpressions, CompileWhatTheRuleSyntaxAllows) {
  struct Case {
    std::string pattern;
    const char* refused;  // the reason, or nullptr when compiled
  };
  // Nested counts multiply and the product may not pass 1000, while counts side by side do not. So
  // a{1000}(b{10}){100} compiles, its nested part being 10 * 100 = 1000, but ((a{10}){10}b){11}
  // comes to 10 * 10 * 11 = 1100 and is refused, with the outermost count named. The reasons are
  // compared in full, so a change in their wording fails the test.
  const Case cases[] = {
      {"^track[0-9]+\\.", nullptr},
      {"^(.+\\.)?example\\.com$", nullptr},
      {"a*?b", nullptr},
      {"[*+]+x", nullptr},
      {"(?:ab)+c", nullptr},
      {"a{2,}|b{3}", nullptr},
      {"(?P<name>ads)\\.\\pL+", nullptr},
      // Repeated repetitions: linear for an automaton.
      {"(a*)*b", nullptr},
      {"((a+)b)*", nullptr},
      {"(?:.*a){2,9}", nullptr},
      // RE2 reads a brace that starts no well-formed count as a literal brace.
      {"a{x}b+", nullptr},
      {"a{3333333333333333333", nullptr},
      {"a{2,3333333333333333333}", nullptr},
      {"a{1000}(b{10}){100}", nullptr},
      {"a**", "bad repetition operator: **"},
      {"a+*b", "bad repetition operator: +*"},
      {"a{2}+", "bad repetition operator: {2}+"},
      {"a*??", "bad repetition operator: *??"},
      {"*a", "no argument for repetition operator: *"},
      {"a{1001}", "invalid repetition size: {1001}"},
      {"{99999}", "invalid repetition size: {99999}"},
      {"((a{10}){10}b){11}", "invalid repetition size: {11}"},
      {"(a)\\1", "invalid escape sequence: \\1 (back references are not supported)"},
      {"^ads\\18446744073709551615", "invalid escape sequence: \\1 (back references are not supported)"},
      {"a(b", "missing ): a(b"},
      {"(?=ads)", "invalid perl operator: (?="},
      // The memory bound: twenty counts of 1000 compile to more than it allows.
      {[] {
         // The pattern is just 140 characters long and each count is within the limit of 1000. The
         // counts stand side by side and do not multiply, so it is the compiled size that refuses
         // it.
         std::string twenty;
         for (int i = 0; i < 20; ++i) twenty += ".{1000}";
         return twenty;
       }(),
       "pattern too large - compile failed"},
  };
  for (const Case& c : cases) {
    const auto compiled = libcore::compileDomainExpression(c.pattern);
    if (c.refused) {
      // This has to be an ASSERT, because std::get on the next line throws when the variant holds
      // the other type.
      ASSERT_TRUE(std::holds_alternative<std::string>(compiled)) << c.pattern;
      EXPECT_EQ(std::get<std::string>(compiled), c.refused) << c.pattern;
    } else {
      // The message reads the refusal text with std::get, which would throw for a compiled
      // expression. That works because googletest evaluates the streamed operands only when the
      // check fails.
      EXPECT_TRUE(std::holds_alternative<libcore::DomainExpression>(compiled))
          << c.pattern << ": " << std::get<std::string>(compiled);
    }
  }
}

// A search finds the expression anywhere in the name, as the rules mean it.
TEST(DomainExpressions, MatchAnywhereInTheHostName) {
  struct Case {
    const char* pattern;
    const char* host;
    bool matches;
  };
  for (const Case& c :
       {Case{"ads", "cdn.ads.example.com", true}, Case{"^ads\\.", "cdn.ads.example.com", false},
        Case{"^ads\\.", "ads.example.com", true}, Case{"\\.com$", "example.com.cn", false},
        Case{"^(.+\\.)?example\\.com$", "www.example.com", true}, Case{"^(.+\\.)?example\\.com$", "example.com", true},
        Case{"^(.+\\.)?example\\.com$", "badexample.com", false}, Case{"a{3}", "baaab.test", true},
        Case{"a{3}", "baab.test", false}, Case{"a{x}", "a{x}.test", true}}) {
    const auto compiled = libcore::compileDomainExpression(c.pattern);
    ASSERT_TRUE(std::holds_alternative<libcore::DomainExpression>(compiled)) << c.pattern;
    EXPECT_EQ(std::get<libcore::DomainExpression>(compiled).search(c.host), c.matches) << c.pattern << " in " << c.host;
  }
}

// One bad expression takes its whole rule out. The option rule also names example.com, and the
// host routed at the end lies under it, yet select is expected instead of block. Construction must
// not throw either: the reasons are collected in inertRules().
TEST(DomainExpressions, ARefusedExpressionLeavesItsRuleInertAndRoutingGoesOn) {
  const CoreOptions options = CoreOptions::fromJsonText(
      R"({"rules": [{"domains": "domain:example.com,regexp:^a**********************0.0/ock", "outbound": "block"}]})");
  Json document = libcore_test::twoSessionDocument();
  document["route"] = Json{{"rules", Json::array({Json{{"domain_regex", {"(a)\\1"}}, {"outbound", "block"}}})}};
  libcore::DelayStore delays;
  const libcore::OutboundSet outbounds(document, delays);
  const libcore::Router router(document, options, outbounds);
  // Option rules are reported before the document's rules, and each entry gives the rule's index
  // within its own list. The size is asserted first because the entries are then read by index.
  ASSERT_EQ(router.inertRules().size(), 2u);
  EXPECT_EQ(router.inertRules()[0],
            "option rule 0: invalid expression regexp:^a**********************0.0/ock (bad repetition operator: **)");
  EXPECT_EQ(router.inertRules()[1],
            "route.rules[0]: invalid expression (a)\\1 (invalid escape sequence: \\1 (back references are not "
            "supported))");
  EXPECT_EQ(router.route({{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example.com", 443}, false, "mixed-in"})->tag(),
            "select");
}

// A backtracking matcher takes from seconds ((.*){6}x) to years ((a|a)*b, (a*)*b) to find that
// these expressions do not match a long run of one letter, and routing runs on the core's only
// I/O thread. Each still matches what it describes, and refuses the long name at once.
TEST(DomainExpressions, DecideALongHostNameInLinearTime) {
  const std::string longHost = std::string(56, 'a') + ".com";  // 60 characters
  struct Case {
    const char* pattern;
    const char* matching;
  };
  // Each expression needs a b or an x, and longHost contains neither, so a matcher has to rule out
  // every way of splitting the run of a before it can say no.
  for (const Case& c : {Case{"(a|a)*b", "aab.test"}, Case{".*.*.*.*.*.*x", "x.test"}, Case{"(a*)*b", "ab.test"}}) {
    Json document = libcore_test::twoSessionDocument();
    document["route"] = Json{{"rules", Json::array({Json{{"domain_regex", {c.pattern}}, {"outbound", "block"}}})}};
    libcore::DelayStore delays;
    const libcore::OutboundSet outbounds(document, delays);
    const libcore::Router router(document, CoreOptions::defaults(), outbounds);
    EXPECT_TRUE(router.inertRules().empty()) << c.pattern;
    // This proves that the rule is live. Without it, a rule that matched nothing would pass the
    // timing check below as well.
    EXPECT_EQ(router.route({{c.matching, 443}, false, "mixed-in"})->tag(), "block") << c.pattern;
    // A hang check: the search takes microseconds; the bound leaves room for a sanitizer build.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(router.route({{longHost, 443}, false, "mixed-in"})->tag(), "select") << c.pattern;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.pattern;
  }
}

TEST(OutboundSet, AddsTheAutoGroupOverTheSelectorMembers) {
  const Json document = libcore_test::twoSessionDocument();
  libcore::DelayStore delays;
  const libcore::OutboundSet outbounds(document, delays);

  libcore::Outbound* select = outbounds.find("select");
  libcore::Outbound* autoGroup = outbounds.find("auto");
  ASSERT_NE(autoGroup, nullptr);
  EXPECT_EQ(autoGroup->type(), "urltest");
  // The selector starts on the very object that find returned, not on a copy. The group stands
  // first among the selector's members but is absent from its own, as a group containing itself
  // could not be resolved.
  EXPECT_EQ(select->selected(), autoGroup);
  std::vector<std::string> tags;
  for (auto* member : select->members()) tags.push_back(member->tag());
  EXPECT_EQ(tags, (std::vector<std::string>{"auto", "proxy-0", "proxy-1"}));
  tags.clear();
  for (auto* member : autoGroup->members()) tags.push_back(member->tag());
  EXPECT_EQ(tags, (std::vector<std::string>{"proxy-0", "proxy-1"}));
  // Resolving follows the groups down to a real outbound: select leads to auto, and auto, with no
  // delays stored yet, leads to its first member.
  EXPECT_EQ(select->resolve()->tag(), "proxy-0");
}

}  // namespace

namespace {

// The region option against Debian's GeoIP country database: names by their
// top-level domain, addresses by the database.
std::string routeWith(const char* region, const char* host) {
  const Json document = libcore_test::twoSessionDocument();
  libcore::DelayStore delays;
  const libcore::OutboundSet outbounds(document, delays);
  // The region is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
  const CoreOptions options =
      CoreOptions::fromJsonText(std::string(R"({"bypass-lan": true, "region": ")") + region + "\"}");
  const libcore::Router router(document, options, outbounds);
  return router.route(libcore::RouteRequest{{host, 443}, false, "mixed-in"})->tag();
}

}  // namespace

TEST(RegionRouting, TheRegionsDestinationsGoDirectAndTheRestThroughTheProxy) {
  struct Case {
    const char* host;
    const char* fast;    // region "cn"
    const char* secure;  // region "other"
  };
  // A name belongs to the region by its last label, whatever its case and with or without the
  // trailing dot of a full name. So cn.example.com does not count, and neither does notcn, which
  // ends in the right letters but not after a dot. Region "other" sends even the .cn names to
  // select, while the private address bypasses in both columns.
  for (const Case& c : {
           Case{"www.example.cn", "bypass", "select"},
           Case{"WWW.EXAMPLE.CN.", "bypass", "select"},
           Case{"example.com", "select", "select"},
           Case{"cn.example.com", "select", "select"},
           Case{"notcn", "select", "select"},
           Case{"1.2.4.8", "bypass", "select"},       // CNNIC's public resolver
           Case{"114.114.114.114", "bypass", "select"},
           Case{"8.8.8.8", "select", "select"},
           Case{"1.1.1.1", "select", "select"},
           Case{"192.168.1.1", "bypass", "bypass"},  // the LAN bypass comes first
       }) {
    EXPECT_EQ(routeWith("cn", c.host), c.fast) << c.host;
    EXPECT_EQ(routeWith("other", c.host), c.secure) << c.host;
  }
}

// A missing database switches off the region as a whole. The .cn name could be judged without
// looking up an address, but it goes to select too, so names and addresses stay consistent, and
// regionUnavailable() reports the state.
TEST(RegionRouting, WithoutTheDatabaseEverythingGoesThroughTheProxy) {
  const Json document = libcore_test::twoSessionDocument();
  libcore::DelayStore delays;
  const libcore::OutboundSet outbounds(document, delays);
  const libcore::Router router(document, CoreOptions::fromJsonText(R"({"region": "cn"})"), outbounds,
                               libcore::GeoIpFiles{"/nonexistent/GeoIP.dat", ""});
  EXPECT_TRUE(router.regionUnavailable());
  EXPECT_EQ(router.route(libcore::RouteRequest{{"www.example.cn", 443}, false, "mixed-in"})->tag(), "select");
  EXPECT_EQ(router.route(libcore::RouteRequest{{"1.2.4.8", 443}, false, "mixed-in"})->tag(), "select");
}
