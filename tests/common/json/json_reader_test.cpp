/*
 * Compares readJson with nlohmann's parser, which serves as the reference for which texts decode
 * and to what value. Fixed texts, objects with repeated keys and random documents go through
 * expectSameAsNlohmann, which checks acceptance first, then the dumped text and the kind of every
 * node. Other tests state the expected number types, member order, nesting limit and parseJsonText
 * results outright. In the random sweep a generator writes a document, the two parsers are
 * compared on it, mutate damages it and they are compared again, with one random engine driving
 * both steps.
 */
#include "common/json/json_reader.h"
#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

using namespace quorvel;

namespace {

// Readable form of a test text (control and non-ASCII bytes as \xNN).
std::string shown(std::string_view text) {
  std::string out;
  // Read as unsigned, byte 0xC3 is 195 and prints as \xC3; where char is signed it would be
  // negative and %02X would print it sign-extended, as FFFFFFC3.
  for (unsigned char c : text.substr(0, 200)) {
    if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return text.size() > 200 ? out + "..." : out;
}

// Same kind of value at every node, members in the same order.
bool sameShape(const Json& a, const Json& b) {
  // Number kinds count here: signed, unsigned and float are distinct types. Scalar values are not
  // compared; the caller does that through dump().
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameShape(a[i], b[i])) return false;
    }
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Sizes are equal by now, so testing x against its end is enough for both. Keys are matched by
    // position, so {"a":1,"b":2} and {"b":2,"a":1} differ.
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      if (x.key() != y.key() || !sameShape(x.value(), y.value())) return false;
    }
  }
  return true;
}

// The reader against nlohmann's parser: both refuse, or both give the same
// value with the same number types and member order. Returns whether the
// text decoded.
bool expectSameAsNlohmann(std::string_view text) {
  const Json reference = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  const std::optional<Json> read = readJson(text);
  if (reference.is_discarded()) {
    // The streamed part runs only when the check fails, that is when read holds a value, so
    // read->dump() never touches an empty optional.
    EXPECT_FALSE(read) << "accepted what nlohmann refuses: " << shown(text) << " -> " << read->dump();
    return false;
  }
  if (!read) {
    ADD_FAILURE() << "refused what nlohmann accepts: " << shown(text);
    return false;
  }
  EXPECT_EQ(read->dump(), reference.dump()) << shown(text);
  // dump() writes 7 the same way for a signed and an unsigned number; only the shape check tells
  // those apart.
  EXPECT_TRUE(sameShape(*read, reference)) << shown(text);
  return true;
}

// Writes depth brackets on each side, so nested(2) is [[1]]. Levels in inner come on top: 100
// brackets around {"a":[]} are 102 deep. A negative depth would turn into a huge length in the
// cast.
std::string nested(int depth, std::string_view inner = "1") {
  return std::string(std::size_t(depth), '[') + std::string(inner) + std::string(std::size_t(depth), ']');
}

}  // namespace

TEST(JsonReader, AgreesWithNlohmannOnEveryKindOfText) {
  using namespace std::string_literals;
  struct Case {
    // A std::string keeps the NUL bytes of the s literals below; a plain C string would cut
    // "[1\0]" down to "[1".
    std::string text;
    bool decodes;
  };
  // Range errors are not symmetric: 1e400 is beyond the largest double and is refused, while
  // 1e-400 underflows to zero and decodes. An integer too large for 64 bits is no error either,
  // since 18446744073709551616 becomes a double.
  const Case cases[] = {
      // Plain values and blanks around them.
      {"{}", true}, {"[]", true}, {"\"\"", true}, {"true", true}, {"false", true}, {"null", true},
      {" \t\r\n[ 1 , {\"a\" : [ ] } ]\n ", true}, {R"({"a":{"b":[1,2,{"c":null}]},"d":"e"})", true},
      {"", false}, {"   ", false}, {"\f1", false}, {"\v1", false},
      // Broken structure and trailing text.
      {"[1,]", false}, {"[,1]", false}, {R"({"a":1,})", false}, {R"({"a" 1})", false}, {R"({a:1})", false},
      {R"({"a":1 "b":2})", false}, {"[1 2]", false}, {"[", false}, {"]", false}, {"{\"a\":", false},
      {"true false", false}, {"{} {}", false}, {"{}x", false}, {"truex", false}, {"tru", false},
      {"nul", false}, {"True", false}, {"'a'", false}, {"[1]]", false},
      // A NUL byte after the value ends the text; anywhere else it breaks it.
      {"{}\0garbage"s, true}, {"1 \0x"s, true}, {"\0"s, false}, {"[1\0]"s, false}, {"\"a\0\""s, false},
      {"\0{}"s, false},
      // Numbers and their types at the edges.
      {"0", true}, {"-0", true}, {"-0.0", true}, {"0.0", true}, {"7", true}, {"-7", true},
      {"18446744073709551615", true}, {"18446744073709551616", true}, {"99999999999999999999", true},
      {"9223372036854775807", true}, {"9223372036854775808", true}, {"-9223372036854775807", true},
      {"-9223372036854775808", true}, {"-9223372036854775809", true}, {"-18446744073709551616", true},
      {"123456789012345678901234567890", true}, {"1e2", true}, {"1E+2", true}, {"1e-2", true},
      {"0e0", true}, {"1.5", true}, {"-1.5e-3", true}, {"1e-0", true}, {"100000000000000000000e-2", true},
      {"1.7976931348623157e308", true}, {"1.7976931348623159e308", false}, {"1e400", false}, {"-1e400", false},
      {"1e-400", true}, {"-1e-400", true}, {"4.9406564584124654e-324", true}, {"2e-324", true},
      {"3e-324", true}, {"1.5e-320", true}, {"0.000000000000000000001e-310", true},
      {"1e99999999999999999999", false}, {"1e-99999999999999999999", true}, {"0e99999", true},
      {"0.1", true}, {"0.30000000000000004", true}, {"2.2250738585072011e-308", true},
      {"01", false}, {"-01", false}, {"00", false}, {"1.", false}, {".5", false}, {"-", false},
      {"+1", false}, {"1e", false}, {"1e+", false}, {"1.e5", false}, {"-.5", false}, {"--1", false},
      {"1.5.5", false}, {"0x10", false}, {"NaN", false}, {"Infinity", false}, {"-Infinity", false},
      {"[1,-]", false}, {"[-0,0,-0.0,1e0]", true},
      // Escapes, surrogate pairs and lone surrogates.
      {R"("\"\\\/\b\f\n\r\t")", true}, {R"("\u0041\u00e9\u4E2D\uffff")", true}, {R"("\u0000")", true},
      {R"("\ud83d\ude00")", true}, {R"("\uD83D\uDE00x")", true}, {R"("\udbff\udfff")", true},
      {R"("\ud800\udc00")", true}, {R"("\ud83d")", false}, {R"("\ude00")", false}, {R"("\ud83dx")", false},
      {R"("\ud83d\u0041")", false}, {R"("\ud83d\ud83d")", false}, {R"("\ud83d\")", false},
      {R"("\u12")", false}, {R"("\u12g4")", false}, {R"("\x41")", false}, {R"("\a")", false},
      {R"("\)", false}, {R"("\U0041")", false}, {"\"abc", false}, {"\"", false},
      // Raw control characters and raw UTF-8.
      {"\"a\tb\"", false}, {"\"a\nb\"", false}, {"\"\x1f\"", false}, {"\"\x7f\"", true},
      {"\"香港 HK-1\"", true}, {"\"é😀\"", true}, {"{\"键\":\"值\"}", true},
      {"\"\xC0\x80\"", false}, {"\"\xC1\xBF\"", false}, {"\"\xC2\x80\"", true}, {"\"\xDF\xBF\"", true},
      {"\"\xE0\x9F\xBF\"", false}, {"\"\xE0\xA0\x80\"", true}, {"\"\xED\x9F\xBF\"", true},
      {"\"\xED\xA0\x80\"", false}, {"\"\xEF\xBF\xBF\"", true}, {"\"\xF0\x8F\xBF\xBF\"", false},
      {"\"\xF0\x90\x80\x80\"", true}, {"\"\xF4\x8F\xBF\xBF\"", true}, {"\"\xF4\x90\x80\x80\"", false},
      {"\"\xF5\x80\x80\x80\"", false}, {"\"\xFF\"", false}, {"\"\x80\"", false}, {"\"\xC3\"", false},
      {"\"\xE4\xB8\"", false}, {"\"\xE4\xB8\x41\"", false}, {"\"\xF0\x9F\x98\"", false}, {"\xC3\xA9", false},
      // A UTF-8 byte order mark only at the very start, and only whole.
      {"\xEF\xBB\xBF{}", true}, {"\xEF\xBB\xBF \"x\"", true}, {" \xEF\xBB\xBF{}", false},
      {"\xEF\xBB{}", false}, {"\xEF\xBB\xBF", false}, {"\xEF", false}, {"\xEF\xBB\xBF\xEF\xBB\xBF{}", false},
      // Repeated keys: the first place, the last value, nested values replaced.
      {R"({"a":1,"b":2,"a":3})", true}, {R"({"a":{"x":1},"b":0,"a":{"y":2}})", true},
      {R"({"a":[1],"a":"s","a":null})", true}, {R"({"":1,"":2})", true},
      {R"({"a\u0062":1,"ab":2})", true}, {R"([{"a":1,"a":2},{"a":3}])", true},
      // Long runs around the vector loop edges.
      {"\"" + std::string(15, 'x') + "\"", true}, {"\"" + std::string(16, 'x') + "\"", true},
      {"\"" + std::string(17, 'x') + "\\n" + std::string(40, 'y') + "\"", true},
      {"\"" + std::string(31, 'x') + "\x01\"", false}, {"\"" + std::string(33, 'x') + "\xC3\xA9\"", true},
      {"\"" + std::string(100, 'x'), false},
      // Nesting up to the reader's limit.
      {nested(kMaxJsonDepth), true}, {nested(100, "{\"a\":[]}"), true},
  };
  for (const Case& c : cases) {
    const bool decoded = expectSameAsNlohmann(c.text);
    // The stated outcome is checked as well as the agreement, so a text that both parsers treat
    // the same wrong way still fails.
    EXPECT_EQ(decoded, c.decodes) << shown(c.text);
  }
}

TEST(JsonReader, BuildsNlohmannsNumberTypesAndKeyOrder) {
  const auto read = [](std::string_view text) { return readJson(text).value_or(Json("refused")); };
  EXPECT_EQ(read("7").type(), Json::value_t::number_unsigned);
  EXPECT_EQ(read("-0").type(), Json::value_t::number_integer);
  EXPECT_EQ(read("-7").type(), Json::value_t::number_integer);
  EXPECT_EQ(read("1.0").type(), Json::value_t::number_float);
  EXPECT_EQ(read("18446744073709551615").get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(read("18446744073709551616").type(), Json::value_t::number_float);
  EXPECT_EQ(read("-9223372036854775808").get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(read("-9223372036854775809").type(), Json::value_t::number_float);
  // -1e-400 underflows to negative zero, which compares equal to 0.0, so only the sign bit shows
  // that the minus was kept.
  EXPECT_TRUE(std::signbit(read("-1e-400").get<double>()));
  EXPECT_EQ(read(R"({"b":1,"a":2,"b":3})").dump(), R"({"b":3,"a":2})");
  // The pair combines to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes in
  // UTF-8.
  EXPECT_EQ(read(R"("\ud83d\ude00")").get<std::string>(), "\xF0\x9F\x98\x80");
}

TEST(JsonReader, RefusesNestingBeyondItsLimitWithoutExhaustingTheStack) {
  EXPECT_TRUE(readJson(nested(kMaxJsonDepth)));
  EXPECT_FALSE(readJson(nested(kMaxJsonDepth + 1)));
  EXPECT_FALSE(readJson(std::string(1'000'000, '[')));
  std::string objects;
  for (int i = 0; i < 100'000; ++i) objects += "{\"a\":";
  // Every brace is closed here, so the text is well formed and depth is the only ground for
  // refusing it; the run of open brackets above is also cut short.
  EXPECT_FALSE(readJson(objects + "1" + std::string(100'000, '}')));
  EXPECT_FALSE(parseJsonText(nested(kMaxJsonDepth + 1)));
}

TEST(JsonReader, LargeObjectsKeepFirstPlaceAndLastValueOfRepeatedKeys) {
  // Enough members that repeated keys are found through the hash index.
  for (int members : {15, 16, 17, 40, 500}) {
    std::string text = "{";
    for (int i = 0; i < members; ++i) {
      // For 15 members the keys are taken modulo 8, so i = 0 and i = 8 both give k0, the later one
      // supplying the value.
      const int key = (i * 7) % (members / 2 + 1);  // every key about twice, scattered
      text += (i ? "," : "") + ("\"k" + std::to_string(key) + "\":") + std::to_string(i);
      // Every fifth step adds another n, whose object replaces the earlier one whole. Inside it k1
      // repeats too, first 1 and then [i], and must stay apart from the outer k1.
      if (i % 5 == 0) text += R"(,"n":{"k1":1,"k1":[)" + std::to_string(i) + "]}";
    }
    expectSameAsNlohmann(text + "}");
  }
}

TEST(JsonReader, ParseJsonTextKeepsItsRules) {
  EXPECT_FALSE(parseJsonText(""));
  EXPECT_FALSE(parseJsonText(" "));
  EXPECT_FALSE(parseJsonText("{broken"));
  EXPECT_EQ(parseJsonText(R"( {"a":[1,-2,3.5]} )"), Json::parse(R"({"a":[1,-2,3.5]})"));
  EXPECT_EQ(parseJsonText("\"x\""), Json("x"));
}

namespace {

// Random documents: every kind of value, numbers near the type edges, keys
// that repeat, strings with escapes and raw UTF-8, random blanks.
class DocumentGenerator {
 public:
  // The engine's sequence is fixed by the seed, but the distributions are left to the standard
  // library, so another library can give other documents for the same seed.
  explicit DocumentGenerator(std::uint32_t seed) : rng_(seed) {}

  std::string document() {
    std::string out;
    blanks(out);
    value(out, 0);
    blanks(out);
    return out;
  }

  // Gives 0 to n - 1. n must be at least 1: with 0 the unsigned subtraction wraps and the result
  // can be any 32-bit number.
  std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }
  std::mt19937& rng() { return rng_; }

 private:
  void blanks(std::string& out) {
    static const char kBlank[] = {' ', '\t', '\n', '\r'};
    while (below(4) == 0) out += kBlank[below(4)];
  }

  void value(std::string& out, int depth) {
    // Past depth 6 only cases 0 to 4 can come up, which write scalars. That ends the recursion
    // with at most seven containers inside one another.
    switch (below(depth > 6 ? 5 : 8)) {
      case 0: out += below(2) ? "true" : (below(2) ? "false" : "null"); break;
      case 1:
      case 2: number(out); break;
      case 3:
      case 4: string(out); break;
      case 5:
      case 6: {
        out += '{';
        const std::uint32_t n = below(below(8) == 0 ? 30 : 5);
        for (std::uint32_t i = 0; i < n; ++i) {
          if (i) out += ',';
          blanks(out);
          if (below(3) == 0) {
            out += "\"k" + std::to_string(below(4)) + "\"";  // likely repeated
          } else {
            string(out);
          }
          blanks(out);
          out += ':';
          blanks(out);
          value(out, depth + 1);
          blanks(out);
        }
        out += '}';
        break;
      }
      default: {
        out += '[';
        const std::uint32_t n = below(6);
        for (std::uint32_t i = 0; i < n; ++i) {
          if (i) out += ',';
          blanks(out);
          value(out, depth + 1);
          blanks(out);
        }
        out += ']';
      }
    }
  }

  void digits(std::string& out, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) out += char('0' + below(10));
  }

  void number(std::string& out) {
    static const char* kEdges[] = {"18446744073709551615", "18446744073709551616", "9223372036854775807",
                                   "-9223372036854775808", "-9223372036854775809", "0",
                                   "-0",                   "1e308",                "1e-324",
                                   "4.9e-324",             "1.7976931348623157e308", "2.2250738585072014e-308"};
    switch (below(6)) {
      case 0: out += kEdges[below(std::size(kEdges))]; return;
      // The default range starts at 0, so this never gives a negative number; those come from
      // kEdges and the composed form below.
      case 1: out += std::to_string(std::uniform_int_distribution<std::int64_t>()(rng_)); return;
      case 2: out += std::to_string(std::uniform_int_distribution<std::uint64_t>()(rng_)); return;
      default: break;
    }
    if (below(3) == 0) out += '-';
    if (below(4) == 0) {
      out += '0';
    } else {
      out += char('1' + below(9));
      // Up to 24 more digits follow, so the integer part can reach 25 digits, past the 20 of the
      // largest unsigned 64-bit value.
      digits(out, below(below(4) == 0 ? 25 : 6));
    }
    if (below(2)) {
      out += '.';
      digits(out, 1 + below(20));
    }
    if (below(3) == 0) {
      out += below(2) ? 'e' : 'E';
      if (below(2)) out += below(2) ? '+' : '-';
      // Up to three digits allow exponents such as e400, so a generated document can be refused
      // for range even before it is mutated.
      digits(out, 1 + below(3));
    }
  }

  void string(std::string& out) {
    static const char* kPieces[] = {"a", "Z", " ", "香", "港", "é", "😀", "\\\"", "\\\\", "\\/", "\\b", "\\f",
                                    "\\n", "\\r", "\\t", "\\u0041", "\\u00e9", "\\u4e2d", "\\ud83d\\ude00",
                                    "\\u0000", "\x7f", "k1"};
    out += '"';
    const std::uint32_t n = below(below(10) == 0 ? 60 : 8);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (below(3) == 0) {
        out += std::string(below(40), char('a' + below(26)));
      } else {
        // The pieces are JSON source, not decoded text: "\\n" adds a backslash and an n. Each is
        // complete, so the string stays valid whatever their order.
        out += kPieces[below(std::size(kPieces))];
      }
    }
    out += '"';
  }

  std::mt19937 rng_;
};

// One random edit: a byte replaced, inserted or removed, a slice repeated or
// the text cut short. Inserted bytes favour the ones JSON gives a meaning.
void mutate(std::string& text, DocumentGenerator& gen) {
  static const char kBytes[] = "\"\\{}[],:0123456789-+.eEu \t\n\x00\x1f\x7f\x80\xbf\xc3\xe4\xed\xef\xf0\xf4\xff";
  const auto byte = [&]() -> char {
    // sizeof minus one leaves out only the terminator; the list has a NUL inside, where strlen
    // would stop.
    return gen.below(4) == 0 ? char(gen.below(256)) : kBytes[gen.below(sizeof kBytes - 1)];
  };
  // below(0) is not allowed, hence the test for empty text. Otherwise at is the index of an
  // existing byte.
  const std::size_t at = text.empty() ? 0 : gen.below(std::uint32_t(text.size()));
  switch (gen.below(5)) {
    case 0:
      if (!text.empty()) text[at] = byte();
      break;
    case 1: text.insert(text.begin() + std::ptrdiff_t(at), byte()); break;
    case 2:
      if (!text.empty()) text.erase(at, 1 + gen.below(3));
      break;
    // The slice may start at the very end and is then empty; the + 1 also keeps the argument of
    // below above zero for empty text.
    case 3: text.insert(at, text.substr(gen.below(std::uint32_t(text.size()) + 1), gen.below(12))); break;
    default: text.resize(at); break;
  }
}

}  // namespace

TEST(JsonReader, RandomDocumentsAndMutationsDecodeAsWithNlohmann) {
  DocumentGenerator gen(20240611);
  int decoded = 0;
  int refused = 0;
  // Stops after the first round with a mismatch, so one fault does not repeat through thousands of
  // texts.
  for (int round = 0; round < 3000 && !testing::Test::HasFailure(); ++round) {
    std::string text = gen.document();
    if (expectSameAsNlohmann(text)) {
      ++decoded;
    } else {
      ++refused;
    }
    for (std::uint32_t edits = 1 + gen.below(3); edits > 0; --edits) mutate(text, gen);
    if (expectSameAsNlohmann(text)) {
      ++decoded;
    } else {
      ++refused;
    }
  }
  // The sweep must exercise both outcomes to mean anything.
  EXPECT_GT(decoded, 1000);
  EXPECT_GT(refused, 500);
}
