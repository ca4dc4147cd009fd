/*
 * Fixes how loosely typed JSON values are turned into texts, integers, objects, arrays and
 * members. Unusable input shows as an empty or null result in these cases, not as an exception, so
 * callers can fall back to a default.
 */
#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(JsonLenient, TextFormOfEveryKind) {
  struct Case { const char* json; const char* text; };
  // Strings lose their quotes, while arrays and objects stay compact JSON. The text 1.0 must not
  // shrink to 1, so the number keeps its floating kind.
  for (auto c : std::initializer_list<Case>{
           {R"("abc")", "abc"}, {"42", "42"}, {"-7", "-7"}, {"1.0", "1.0"}, {"2.5", "2.5"},
           {"true", "true"}, {"null", "null"}, {"[1,\"a\"]", "[1,\"a\"]"}, {R"({"k":1})", R"({"k":1})"}}) {
    EXPECT_EQ(textForm(Json::parse(c.json)), QString::fromUtf8(c.text)) << c.json;
  }
}

TEST(JsonLenient, IntegerCoercionTakesIntegersAndDecimalTextsOnly) {
  struct Case { const char* json; std::optional<qint64> expected; };
  // Text may have blanks around it, but a fraction is refused even when it is whole, as in 2.0.
  // The last number is 2^64 - 1: it parses as unsigned but exceeds the qint64 range, and must give
  // nothing instead of wrapping to -1.
  for (auto c : std::initializer_list<Case>{{"5", 5},
                                            {R"("12")", 12},
                                            {R"(" 12 ")", 12},
                                            {R"("-3")", -3},
                                            {"1.5", std::nullopt},
                                            {"2.0", std::nullopt},
                                            {R"("1.5")", std::nullopt},
                                            {R"("")", std::nullopt},
                                            {R"("abc")", std::nullopt},
                                            {"true", std::nullopt},
                                            {"null", std::nullopt},
                                            {"18446744073709551615", std::nullopt}}) {
    EXPECT_EQ(coerceInt(Json::parse(c.json)), c.expected) << c.json;
  }
}

TEST(JsonLenient, TextHoldingJson) {
  EXPECT_EQ(jsonObjectFrom(Json::parse(R"({"a":1})")), Json::parse(R"({"a":1})"));
  // Json(...) makes a JSON string that holds this text, unlike Json::parse above, which makes the
  // object itself. Both have to give the same object.
  EXPECT_EQ(jsonObjectFrom(Json(R"({"a":1})")), Json::parse(R"({"a":1})"));
  EXPECT_FALSE(jsonObjectFrom(Json("[1]")));
  EXPECT_FALSE(jsonObjectFrom(Json("")));
  EXPECT_FALSE(jsonObjectFrom(Json("{broken")));
  EXPECT_FALSE(jsonObjectFrom(Json(3)));
  EXPECT_EQ(jsonArrayFrom(Json("[1,2]")), Json::parse("[1,2]"));
  EXPECT_FALSE(jsonArrayFrom(Json(R"({"a":1})")));
  EXPECT_FALSE(parseJsonText(""));
}

TEST(JsonLenient, MemberSkipsNullAndNonObjects) {
  Json o = Json::parse(R"({"a":null,"b":2})");
  // A member that is present but null looks the same to the caller as a missing one.
  EXPECT_EQ(member(o, "a"), nullptr);
  ASSERT_NE(member(o, "b"), nullptr);
  EXPECT_EQ(*member(o, "b"), 2);
  EXPECT_EQ(member(Json::parse("[1]"), "b"), nullptr);
}
