/*
 * Checks the configuration validator in three ways: on a complete document with one thing changed,
 * on raw text that is malformed or nested too deeply, and through files on disk. The document
 * cases start from twoSessionDocument, apply a change, dump the result and compare the whole error
 * text, path included. The file tests call parseConfigFile, which returns its error as text, empty
 * on success, and they also look at what is left on disk afterwards.
 */
#include "config/config_validator.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "app_document.h"

namespace {

using libcore::ConfigValidator;
using libcore::ValidationError;
using libcore_test::Json;

// Turns the validator's exception into a string, so a valid text and a refused one can be compared
// in the same way. Only ValidationError is caught; an exception of another type escapes and fails
// the test.
std::string validationError(const std::string& text) {
  try {
    ConfigValidator::validateText(text);
    return "";
  } catch (const ValidationError& error) {
    return error.what();
  }
}

struct DocumentCase {
  // Used as the suffix of the test's name, so googletest needs it to be unique in the table and
  // made of letters, digits or underscores.
  const char* name;
  std::function<void(Json&)> change;
  const char* expectedError;  // "" = valid
};

class DocumentValidation : public testing::TestWithParam<DocumentCase> {};

// Each case makes one change, but one change can break several rules, and then the order of checks
// decides. In DuplicateTag, renaming proxy-1 to proxy-0 also leaves the selector's member
// "proxy-1" without an outbound, yet the duplicate at outbounds[7] is expected, not the dangling
// member at outbounds[0]. Tags therefore have to be collected before references to them are
// resolved.
TEST_P(DocumentValidation, ReportsTheFirstProblemWithItsPath) {
  Json document = libcore_test::twoSessionDocument();
  // Works on this test's own document, so a change cannot leak into another case.
  GetParam().change(document);
  EXPECT_EQ(validationError(document.dump()), GetParam().expectedError);
}

// Outbound indexes of the app document: 0 select, 1 dns-out, 2 direct,
// 3 direct-fragment, 4 bypass, 5 block, 6 proxy-0 (shadowsocks), 7 proxy-1 (trojan).
INSTANTIATE_TEST_SUITE_P(
    AppDocument, DocumentValidation,
    testing::Values(
        DocumentCase{"AsBuilt", [](Json&) {}, ""},
        DocumentCase{"TrojanWithoutSni", [](Json& d) { d["outbounds"][7]["tls"]["server_name"] = ""; }, ""},
        DocumentCase{"RouteMember",
                     [](Json& d) {
                       // appDocument writes no route member, so this case supplies one. Its rule
                       // and its final both name existing tags, unlike "x" in RouteFinalUnknown.
                       d["route"] = Json{{"rules", Json::array({Json{{"domain_suffix", {"lan.test"}},
                                                                     {"outbound", "bypass"}}})},
                                         {"final", "select"}};
                     },
                     ""},
        DocumentCase{"PortAsText", [](Json& d) { d["outbounds"][7]["server_port"] = "443"; },
                     "outbounds[7].server_port: expected integer, got string"},
        DocumentCase{"PortAsFloat", [](Json& d) { d["outbounds"][6]["server_port"] = 8388.5; },
                     "outbounds[6].server_port: expected integer, got number"},
        DocumentCase{"PortOutOfRange", [](Json& d) { d["outbounds"][6]["server_port"] = 70000; },
                     "outbounds[6].server_port: must be between 1 and 65535, got 70000"},
        DocumentCase{"UnknownOutboundType", [](Json& d) { d["outbounds"][6]["type"] = "vmess"; },
                     "outbounds[6].type: unknown outbound type \"vmess\""},
        DocumentCase{"DuplicateTag", [](Json& d) { d["outbounds"][7]["tag"] = "proxy-0"; },
                     "outbounds[7].tag: duplicate tag \"proxy-0\""},
        DocumentCase{"SelectorMemberMissing",
                     [](Json& d) { d["outbounds"][0]["outbounds"].push_back("proxy-9"); },
                     "outbounds[0].outbounds[2]: no outbound tagged \"proxy-9\""},
        DocumentCase{"SelectorDefaultNotMember", [](Json& d) { d["outbounds"][0]["default"] = "direct"; },
                     "outbounds[0].default: not a member: \"direct\""},
        DocumentCase{"MissingServer", [](Json& d) { d["outbounds"][6].erase("server"); },
                     "outbounds[6].server: missing"},
        DocumentCase{"MisspelledMember",
                     [](Json& d) { d["outbounds"][6]["server_prot"] = 1; },
                     "outbounds[6].server_prot: unknown member"},
        DocumentCase{"EmptyShadowsocksMethod", [](Json& d) { d["outbounds"][6]["method"] = ""; },
                     "outbounds[6].method: unsupported shadowsocks method \"\""},
        DocumentCase{"TlsFlagAsText", [](Json& d) { d["outbounds"][7]["tls"]["insecure"] = "true"; },
                     "outbounds[7].tls.insecure: expected boolean, got string"},
        DocumentCase{"UnknownInboundType", [](Json& d) { d["inbounds"][1]["type"] = "socks"; },
                     "inbounds[1].type: unknown inbound type \"socks\""},
        DocumentCase{"DnsFinalUnknown", [](Json& d) { d["dns"]["final"] = "nope"; },
                     "dns.final: no DNS server tagged \"nope\""},
        DocumentCase{"DnsDetourUnknown", [](Json& d) { d["dns"]["servers"][1]["detour"] = "gone"; },
                     "dns.servers[1].detour: no outbound tagged \"gone\""},
        DocumentCase{"StaticIpInvalid", [](Json& d) { d["dns"]["static_ips"]["dns.google"][0] = "8.8.8"; },
                     "dns.static_ips[\"dns.google\"][0]: invalid IP address \"8.8.8\""},
        DocumentCase{"RouteFinalUnknown", [](Json& d) { d["route"] = Json{{"final", "x"}}; },
                     "route.final: no outbound tagged \"x\""},
        DocumentCase{"LogLevelUnknown", [](Json& d) { d["log"]["level"] = "loud"; },
                     "log.level: unknown log level \"loud\" (expected one of \"trace\", \"debug\", "
                     "\"info\", \"warn\", \"error\", \"fatal\", \"panic\")"},
        DocumentCase{"UnknownTopLevel", [](Json& d) { d["ntp"] = Json::object(); }, "ntp: unknown member"},
        DocumentCase{"NoOutbounds", [](Json& d) { d.erase("outbounds"); },
                     "outbounds: missing: at least one outbound"},
        DocumentCase{"InboundsNotArray", [](Json& d) { d["inbounds"] = Json::object(); },
                     "inbounds: expected array, got object"}),
    [](const testing::TestParamInfo<DocumentCase>& info) { return info.param.name; });

TEST(DocumentText, NamesLineAndColumnOfMalformedJson) {
  EXPECT_EQ(validationError("{\n  \"log\": {},\n  \"outbounds\": [,]\n}"),
            "invalid JSON at line 3, column 17: syntax error while parsing value - unexpected ','; "
            "expected '[', '{', or a literal");
  // Text of nothing but whitespace has its own message instead of a JSON syntax error.
  EXPECT_EQ(validationError(" \n"), "configuration is empty");
  EXPECT_EQ(validationError("[]"), "configuration: expected object, got array");
}

TEST(DocumentText, RefusesNestingTooDeepToDecodeSafely) {
  // Far deeper than any document, inside a member that is otherwise passed
  // through; well-formed or cut off, it is refused without recursing.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string expected = "invalid JSON: nested deeper than 512 levels";
  EXPECT_EQ(validationError(R"({"outbounds":[{"type":"direct","tag":"d"}],"experimental":)" + deep + "}"), expected);
  // A second '{' directly after the first is already a syntax error, so expecting the depth
  // message here means that depth is judged before syntax.
  EXPECT_EQ(validationError(R"({"experimental":)" + std::string(100000, '{')), expected);
  // Brackets inside strings do not count, and 512 levels still decode.
  EXPECT_NE(validationError(R"({"x":")" + std::string(100000, '[') + R"("})"), expected);
  // The complaint about the root's type shows that the text was decoded: 511 levels pass the depth
  // limit and fail only because the root is an array.
  EXPECT_NE(validationError(std::string(511, '[') + std::string(511, ']')).find("expected object"), std::string::npos);
}

// Gives each file test an empty directory of its own and removes it afterwards.
class ParseFile : public testing::Test {
 protected:
  void SetUp() override {
    // The test name keeps the tests of this fixture apart. The seed can repeat between runs, so
    // the path may already exist.
    dir = std::filesystem::temp_directory_path() /
          ("libcore-parse-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run left behind; an old target file could otherwise make a test pass
    // or fail wrongly.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string write(const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out. The parent directory has to exist, as ofstream does not
    // create it.
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  }

  std::filesystem::path dir;
};

TEST_F(ParseFile, WritesTheValidatedDocumentToTheTargetPath) {
  const Json document = libcore_test::twoSessionDocument();
  const auto source = write("temp.json", document.dump());
  // Nothing here creates "configs", so parseConfigFile has to make the missing parent directory
  // itself.
  const auto target = (dir / "configs" / "1.json").string();

  EXPECT_EQ(libcore::parseConfigFile(target, source), "");

  std::ifstream written(target);
  // Comparing parsed documents leaves whitespace out of the check while still covering every
  // member and value.
  EXPECT_EQ(Json::parse(written), document);
  // It holds node passwords: readable by the user only, whatever the umask,
  // also when it replaces a file of another mode.
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto loose = write("loose.json", "old");
  // Opens the old file to everyone first, so the check below fails if the replacement inherits the
  // mode of the file it replaces.
  std::filesystem::permissions(loose, std::filesystem::perms::all);
  EXPECT_EQ(libcore::parseConfigFile(loose, source), "");
  EXPECT_EQ(std::filesystem::status(loose).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// An invalid source must be refused before the target is opened for writing, since opening it
// could already truncate the last good configuration.
TEST_F(ParseFile, LeavesTheTargetAloneWhenInvalid) {
  const auto source = write("temp.json", R"({"outbounds":[{"type":"vmess","tag":"x"}]})");
  const auto target = write("old.json", "previous");

  EXPECT_EQ(libcore::parseConfigFile(target, source),
            "outbounds[0].type: unknown outbound type \"vmess\"");
  std::ifstream kept(target);
  // Reads through istreambuf_iterator, which skips no whitespace, so the comparison covers the
  // exact bytes.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "previous");
}

TEST_F(ParseFile, NamesAnUnreadableSource) {
  const auto missing = (dir / "missing.json").string();
  // The message names the source, not the target, and ends with the system's text for a file that
  // does not exist.
  EXPECT_EQ(libcore::parseConfigFile((dir / "out.json").string(), missing),
            "cannot read " + missing + ": No such file or directory");
}

}  // namespace
