/*
 * Checks DNS parsing and response building against messages written out byte by byte. message()
 * puts a twelve-byte header in front of raw question bytes, DnsQuery::parse reads the result, and
 * buildDnsResponse turns a parsed query into an answer that is compared as a whole byte vector.
 * Parsing has three outcomes here: no value for input that gets no answer, a value with a refusal
 * code, or a usable question without one.
 */
#include "dns/dns_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using libcore::buildDnsResponse;
using libcore::DnsQuery;
using libcore::DnsRcode;
using Bytes = std::vector<unsigned char>;

// A query header (id 0x1234, RD) with the given flags/question count, then
// the raw question bytes.
Bytes message(std::uint16_t flags, std::uint16_t questions, const std::string& question) {
  // Flags go out high byte first, so 0x8100 becomes 0x81, 0x00. The high byte of the question
  // count is fixed at 0, which limits questions to 255.
  Bytes bytes = {0x12, 0x34, static_cast<unsigned char>(flags >> 8), static_cast<unsigned char>(flags),
                 0, static_cast<unsigned char>(questions), 0, 0, 0, 0, 0, 0};
  bytes.insert(bytes.end(), question.begin(), question.end());
  return bytes;
}

// The literal is split because a hex escape takes every hex digit after it: "\x07example" would
// swallow the first "e". The explicit length keeps the embedded zeros: 1+7 and 1+4 for the labels,
// 1 for the root, 2+2 for type and class, 18 in all.
const std::string kExampleA("\x07" "example" "\x04" "test" "\x00" "\x00\x01" "\x00\x01", 18);

TEST(DnsMessage, ReadsAQuestion) {
  const Bytes query = message(0x0100, 1, kExampleA);
  const auto parsed = DnsQuery::parse(query.data(), query.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->id, 0x1234);
  EXPECT_EQ(parsed->name, "example.test");
  EXPECT_TRUE(parsed->plainName);
  EXPECT_EQ(parsed->type, libcore::kDnsTypeA);
  EXPECT_FALSE(parsed->refusal);
  EXPECT_EQ(parsed->question, Bytes(kExampleA.begin(), kExampleA.end()));
}

struct RefusalCase {
  const char* name;
  Bytes bytes;
  bool isQuery;
  std::optional<DnsRcode> refusal;
  bool plainName = true;
};

TEST(DnsMessage, OddMessagesAreDroppedOrRefused) {
  // Eleven bytes are one short of a header; 0x8100 has the response bit set; 0x1000 puts 2 in the
  // opcode field; the label 0x3F announces 63 bytes but three follow.
  const std::vector<RefusalCase> cases = {
      {"short", Bytes(11, 0), false, std::nullopt},
      {"a response", message(0x8100, 1, kExampleA), false, std::nullopt},
      {"other opcode", message(0x1000, 1, kExampleA), true, DnsRcode::NotImp},
      {"two questions", message(0x0100, 2, kExampleA + kExampleA), true, DnsRcode::FormErr},
      {"no question", message(0x0100, 0, ""), true, DnsRcode::FormErr},
      {"compressed name", message(0x0100, 1, std::string("\xC0\x0C\x00\x01\x00\x01", 6)), true,
       DnsRcode::FormErr},
      {"label past the end", message(0x0100, 1, std::string("\x3F" "abc", 4)), true, DnsRcode::FormErr},
      {"no type", message(0x0100, 1, std::string("\x01" "a" "\x00\x00", 4)), true, DnsRcode::FormErr},
      {"chaos class", message(0x0100, 1, std::string("\x01" "a" "\x00" "\x00\x10" "\x00\x03", 7)), true,
       DnsRcode::NotImp},
      {"label with a dot", message(0x0100, 1, std::string("\x03" "a.b" "\x00" "\x00\x01" "\x00\x01", 9)),
       true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto parsed = DnsQuery::parse(c.bytes.data(), c.bytes.size());
    ASSERT_EQ(parsed.has_value(), c.isQuery) << c.name;
    if (!parsed) continue;
    EXPECT_EQ(parsed->refusal, c.refusal) << c.name;
    // plainName is compared only for questions that are not refused, so the refused rows can leave
    // it at its default.
    if (!c.refusal) EXPECT_EQ(parsed->plainName, c.plainName) << c.name;
  }

  // A name longer than 255 bytes.
  std::string longName;
  // Each label has the maximum of 63 bytes and is valid by itself; only the total, 5 * 64 = 320
  // bytes before the root, breaks the limit.
  for (int i = 0; i < 5; ++i) longName += "\x3F" + std::string(63, 'a');
  const Bytes tooLong = message(0x0100, 1, longName + std::string("\x00\x00\x01\x00\x01", 5));
  EXPECT_EQ(DnsQuery::parse(tooLong.data(), tooLong.size())->refusal, DnsRcode::FormErr);
}

TEST(DnsMessage, AnswerEchoesTheQuestionAndCarriesTheAddresses) {
  const Bytes query = message(0x0100, 1, kExampleA);
  const auto parsed = DnsQuery::parse(query.data(), query.size());
  const Bytes answer = buildDnsResponse(
      *parsed, DnsRcode::NoError,
      {asio::ip::make_address("192.0.2.7"), asio::ip::make_address("2001:db8::1")}, 60);

  Bytes expected = {0x12, 0x34, 0x81, 0x80, 0, 1, 0, 2, 0, 0, 0, 0};
  expected.insert(expected.end(), kExampleA.begin(), kExampleA.end());
  // 0xC0 0x0C is a compression pointer to offset 12, where the echoed name starts right after the
  // header. Type 1, class 1, TTL 60 and a length of 4 precede the address.
  for (const unsigned char b : {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, 7}) expected.push_back(b);
  for (const unsigned char b : {0xC0, 0x0C, 0, 28, 0, 1, 0, 0, 0, 60, 0, 16}) expected.push_back(b);
  const auto v6 = asio::ip::make_address_v6("2001:db8::1").to_bytes();
  expected.insert(expected.end(), v6.begin(), v6.end());
  EXPECT_EQ(answer, expected);

  // A refusal without a readable question has no question section.
  const Bytes bad = message(0x0100, 2, "");
  // The address passed in must not show up: all four section counts stay zero, and the low four
  // bits of the second 0x81 carry FormErr (1).
  const Bytes refused = buildDnsResponse(*DnsQuery::parse(bad.data(), bad.size()), DnsRcode::FormErr,
                                         {asio::ip::make_address("192.0.2.7")}, 0);
  EXPECT_EQ(refused, (Bytes{0x12, 0x34, 0x81, 0x81, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
