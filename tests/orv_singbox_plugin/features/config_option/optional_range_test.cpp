/*
 * Checks reading and writing a range whose ends may each be absent. A text with one number sets
 * the first end, and an empty text is a range only if the caller allows it.
 */
#include "orv_singbox_plugin/features/config_option/model/optional_range.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

struct RangeCase {
  const char* text;
  bool allowEmpty;
  std::optional<OptionalRange> expected;  // nothing: parse throws
};

}  // namespace

TEST(OptionalRange, ParsesItsTextForm) {
  const RangeCase cases[] = {
      {"10-30", false, OptionalRange{10, 30}},
      {"5", false, OptionalRange{5, std::nullopt}},
      {"", true, OptionalRange{}},
      {"", false, std::nullopt},
      {"1-2-3", false, std::nullopt},
      {"1-", false, std::nullopt},
      {"-5", false, std::nullopt},  // negative numbers cannot be written
      {"a-3", true, std::nullopt},
  };
  // A refused text has to throw std::invalid_argument; another exception type fails the case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.expected) {
      EXPECT_EQ(OptionalRange::parse(QString::fromLatin1(c.text), c.allowEmpty), *c.expected);
    } else {
      EXPECT_THROW(OptionalRange::parse(QString::fromLatin1(c.text), c.allowEmpty), std::invalid_argument);
    }
  }
  // That this text throws is covered by the table; here the message is compared, which must quote
  // the whole input.
  try {
    OptionalRange::parse(QStringLiteral("1-2-3"));
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid range: 1-2-3");
  }
}

TEST(OptionalRange, FormatsThePresentValues) {
  EXPECT_EQ((OptionalRange{10, 30}.format()), QStringLiteral("10-30"));
  EXPECT_EQ((OptionalRange{5, std::nullopt}.format()), QStringLiteral("5"));
  EXPECT_EQ(OptionalRange{}.format(), QString());
  // The text does not tell which end was present: this 7 would be read back as the first end, as 5
  // is in the parse table.
  EXPECT_EQ((OptionalRange{std::nullopt, 7}.format()), QStringLiteral("7"));
}
