/*
 * Checks, mostly through tables of cases, how a server reply turns into an ApiResponse and how
 * encrypted data inside it is opened. parseResponse reads a reply by its HTTP status and envelope,
 * failureResponse covers error replies and the lack of any reply, and decryptResponse rewrites the
 * body in place and reports through a callback. The tests share one constant CryptoUtil, so what a
 * test encrypts with it can be read back by the code it calls.
 */
#include "app/core/network/api_envelope.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

const CryptoUtil crypto(QStringLiteral("DemoResponseKey1"), QStringLiteral("DemoResponseIv01"));

// A malformed literal makes parse throw, so a typo in a table fails the test instead of passing as
// an odd body.
Json j(const char* text) { return Json::parse(text); }

// The body holds either text or parsed JSON, and the rules differ between them: pass a QString for
// raw text, or j(...) for a body that is already JSON.
ReceivedResponse reply(int status, ResponseBody body, QString reason = {}) {
  return ReceivedResponse{status, std::move(reason), std::move(body)};
}

}  // namespace

TEST(CryptoUtil, RoundTripsAndRefusesBrokenInput) {
  auto encrypted = crypto.encrypt(QStringLiteral("{\"a\":\"中文\"}"));
  ASSERT_EQ(crypto.decrypt(encrypted).value(), QStringLiteral("{\"a\":\"中文\"}"));

  // The IV matches but the key does not, so decryption gives garbage that fails the padding check.
  // Garbage can end like valid padding by chance; after changing a key or the text, make sure this
  // case still fails as meant.
  const QString wrongKey = CryptoUtil(QStringLiteral("OtherResponseKey"), QStringLiteral("DemoResponseIv01"))
                               .encrypt(QStringLiteral("{\"a\":1}"));
  struct Case {
    const char* name;
    QString input;
  } cases[] = {
      {"not base64", QStringLiteral("this is not base64!")},
      {"missing padding", encrypted.left(encrypted.size() - 1)},
      {"not whole blocks", QString::fromLatin1(QByteArray(20, 'x').toBase64())},
      {"empty", QString()},
      {"bad padding (wrong key)", wrongKey},
  };
  // The plaintext above is 14 bytes in UTF-8 and pads to 16, so its Base64 has 24 characters and
  // ends in "=="; cutting one character leaves it malformed. The 20 bytes decode well but are not
  // a multiple of the block size.
  for (const auto& c : cases) EXPECT_FALSE(crypto.decrypt(c.input).ok()) << c.name;
}

// With status 200 an unreadable code counts as 0, and a body without "data" becomes the data
// itself. With 201 or 204 the code falls back to the HTTP status and data stays unset. An explicit
// null in "data" is kept as Json(nullptr), which differs from the unset {}.
TEST(ParseResponse, EnvelopeRules) {
  struct Case {
    const char* name;
    ReceivedResponse in;
    ApiResponse out;
  } cases[] = {
      {"code as text 0", reply(200, j(R"({"code":"0","msg":"ok","data":{"a":1}})")), {0, "ok", j(R"({"a":1})"), {}}},
      {"status and message, no data", reply(200, j(R"({"status":200,"message":"fine"})")),
       {200, "fine", j(R"({"status":200,"message":"fine"})"), {}}},
      {"code not a number", reply(200, j(R"({"code":"abc","msg":"m","data":1})")), {0, "m", Json(1), {}}},
      {"code beats status", reply(200, j(R"({"status":500,"code":7,"msg":"m","data":null})")),
       {7, "m", Json(nullptr), {}}},
      {"null code falls to the next key", reply(200, j(R"({"code":null,"errCode":"12","data":[]})")),
       {12, "", Json::array(), {}}},
      {"fractional code", reply(200, j(R"({"code":1.5,"data":0})")), {0, "", Json(0), {}}},
      {"huge code", reply(200, j(R"({"code":123456789012345678901234567890,"data":0})")), {0, "", Json(0), {}}},
      {"alert and msg as text", reply(200, j(R"({"code":0,"msg":12,"alert":{"x":1},"data":"d"})")),
       {0, "12", Json("d"), QStringLiteral("{\"x\":1}")}},
      {"200 text body", reply(200, QStringLiteral("plain")), {0, "", Json("plain"), {}}},
      {"200 array body", reply(200, j("[1,2]")), {0, "", j("[1,2]"), {}}},
      {"201 without reason or JSON", reply(201, QString()), {201, "HTTP 201", {}, {}}},
      {"201 with reason", reply(201, QString(), QStringLiteral("Created")), {201, "Created", {}, {}}},
      {"204 envelope: message first", reply(204, j(R"({"msg":"a","message":"b","code":"3"})")),
       {3, "b", {}, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseResponse(c.in), c.out) << c.name << ": " << parseResponse(c.in).toString().toStdString();
}

// An empty optional means that no reply arrived, which gives code -1. Otherwise the envelope wins
// over the HTTP status and the caller's message, part by part: code "x" is unreadable, so 401
// stays, yet "expired" is still used. Here "msg" comes before "message", the reverse of the 204
// case above.
TEST(FailureResponse, MappingRules) {
  struct Case {
    const char* name;
    std::optional<ReceivedResponse> in;
    QString message;
    ApiResponse out;
  } cases[] = {
      {"500 with envelope", reply(500, j(R"({"code":5001,"msg":"boom","message":"x"})")), "client says",
       {5001, "boom", {}, {}}},
      {"500 without body", reply(500, QString()), "client says", {500, "client says", {}, {}}},
      {"401 envelope, unreadable code", reply(401, j(R"({"code":"x","message":"expired","alert":"a"})")), "m",
       {401, "expired", {}, QStringLiteral("a")}},
      {"time-out", std::nullopt, "请求超时", {-1, "请求超时", {}, {}}},
      {"no message", std::nullopt, QString(), {-1, "请求失败", {}, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(failureResponse(c.in, c.message), c.out) << c.name;
}

TEST(DecryptResponse, RewritesOrStopsWithItsLine) {
  const std::string objectData = toUtf8(crypto.encrypt(QStringLiteral("{\"k\":\"v\"}")));
  const std::string arrayData = toUtf8(crypto.encrypt(QStringLiteral("[1,2,3]")));
  const std::string textData = toUtf8(crypto.encrypt(QStringLiteral("just text")));
  struct Case {
    const char* name;
    ReceivedResponse in;
    ResponseBody expected;
    QString line;
  } cases[] = {
      {"object", reply(200, Json{{"code", 0}, {"data", objectData}}), Json{{"code", 0}, {"data", {{"k", "v"}}}},
       QStringLiteral("已成功解密并重写响应数据")},
      {"array from text body", reply(200, QString::fromStdString(Json{{"data", arrayData}}.dump())),
       Json{{"data", {1, 2, 3}}}, QStringLiteral("已成功解密并重写响应数据")},
      {"non-JSON plaintext", reply(200, Json{{"data", textData}}), Json{{"data", "just text"}},
       QStringLiteral("解密后的数据不是有效的 JSON，直接使用字符串。")},
      {"not 200", reply(201, Json{{"data", objectData}}), Json{{"data", objectData}},
       QStringLiteral("201 响应状态码不是 200，停止执行解密。")},
      {"truncated JSON text", reply(200, QStringLiteral("{\"data\":\"ab")), QStringLiteral("{\"data\":\"ab"),
       QStringLiteral("响应体解析失败，停止执行解密：")},
      {"array body", reply(200, j("[1]")), j("[1]"), QStringLiteral("响应体不是有效的 JSON 格式，停止执行解密。")},
      {"no data", reply(200, j(R"({"code":0})")), j(R"({"code":0})"),
       QStringLiteral("响应体中不包含 data 字段，停止执行解密。")},
      {"plain data", reply(200, j(R"({"data":{"a":1}})")), j(R"({"data":{"a":1}})"),
       QStringLiteral("data 字段不是字符串类型，无需解密。")},
      {"bad base64", reply(200, j(R"({"data":"@@@"})")), j(R"({"data":"@@@"})"),
       QStringLiteral("解密或数据处理过程中出错：")},
  };
  // Not const, because decryptResponse changes c.in. A refused body must keep its type as well as
  // its content: truncated text stays a QString, while text that decrypts well becomes Json.
  for (auto& c : cases) {
    QStringList lines;
    decryptResponse(c.in, crypto, [&lines](const QString& l) { lines << l; });
    EXPECT_EQ(c.in.body, c.expected) << c.name;
    // Each path reports exactly one line. The assertion also guards lines[0] below, and a failure
    // here ends the test before the remaining cases.
    ASSERT_EQ(lines.size(), 1) << c.name;
    // Only the start is compared, since the parse and decryption failures may add their details
    // after the colon.
    EXPECT_TRUE(lines[0].startsWith(c.line)) << c.name << ": " << lines[0].toStdString();
  }
}
