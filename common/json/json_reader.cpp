/*
 * Parses a JSON text in one forward pass by recursive descent and gives nothing at the first
 * error. readJson() runs a Reader whose cursor starts on the first character of a token and is
 * left just past it by each successful read. Strings are scanned in runs, with their UTF-8 checked
 * on the way. Object members wait on one stack shared by all nesting levels, where each level
 * touches only the entries above its own starting size. A failure goes straight up through the
 * callers, so a partly filled result is never returned.
 */
#include "json_reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
// Affects speed only: without it findSpecial() runs its byte loop over the whole range and finds
// the same position.
#define QUORVEL_JSON_SSE2 1
#endif

namespace quorvel {

namespace {

// Compares directly because std::isdigit is undefined for negative values, which bytes from 0x80
// up become where char is signed.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// -1 marks a character that is no hex digit and makes readHex4() fail; 'F' gives 5 + 10 = 15.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True for the bytes that end a plain run inside a string: the closing quote,
// a backslash, a control character or the first byte of a multi-byte
// sequence (checked separately).
bool isSpecialStringByte(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

// The first special string byte in [p, end), or end.
const char* findSpecial(const char* p, const char* end) {
#ifdef QUORVEL_JSON_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  // Each load reads sixteen bytes, so it runs only while that many remain; the last 15 or fewer go
  // to the byte loop.
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A signed compare below 0x20 catches control characters and, as negative
    // values, every byte from 0x80 up.
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                      _mm_cmplt_epi8(chunk, space));
    // One bit per byte, the lowest for the first byte, so the count of trailing zeros is the
    // offset of the first hit: a mask of binary 1000 gives p + 3.
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + std::countr_zero(unsigned(mask));
    p += 16;
  }
#endif
  while (p < end && !isSpecialStringByte(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Length of the well-formed UTF-8 sequence starting at p (whose first byte is
// 0x80 or above), or 0 when it is malformed, overlong, a surrogate or beyond
// U+10FFFF.
int utf8SequenceLength(const char* p, const char* end) {
  const auto at = [p](int i) { return static_cast<unsigned char>(p[i]); };
  // The bound is tested before the byte is read, and && stops at the first failure, so a sequence
  // cut off by the end gives 0 without reading past it.
  const auto cont = [&](int i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return p + i < end && at(i) >= lo && at(i) <= hi;
  };
  const unsigned char c = at(0);
  // Bytes 0x80 to 0xC1 match no case and reach the final 0: they are continuation bytes or could
  // only start an overlong form.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  // The second byte starts at 0xA0 because E0 9F BF would be U+07FF, which fits two bytes.
  // Likewise F0 needs 0x90, as F0 8F BF BF would be U+FFFF.
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  // Capped at 0x9F because ED A0 80 would be the surrogate U+D800. The cap after F4 does the same
  // for U+110000, the first value past the limit.
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Does not check cp; readEscape() has already ruled out lone surrogates and cannot exceed
// U+10FFFF. U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    const char bytes[] = {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
    out.append(bytes, 2);
  } else if (cp < 0x10000) {
    const char bytes[] = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)),
                          char(0x80 | (cp & 0x3F))};
    out.append(bytes, 4);
  }
}

using Member = std::pair<std::string, Json>;

// Objects larger than this find repeated keys through a hash index instead of
// a linear search.
constexpr std::size_t kLinearKeySearch = 16;

// The index holds positions in the member stack instead of copies of the keys, and looks each key
// up through the vector. Positions stay right when the vector reallocates, but an indexed entry
// must not be removed or have its key changed while the index is in use.
struct MemberKeyHash {
  const std::vector<Member>* members;
  std::size_t operator()(std::size_t i) const { return std::hash<std::string>()((*members)[i].first); }
};
struct MemberKeyEqual {
  const std::vector<Member>* members;
  bool operator()(std::size_t a, std::size_t b) const { return (*members)[a].first == (*members)[b].first; }
};
using MemberIndex = std::unordered_set<std::size_t, MemberKeyHash, MemberKeyEqual>;

// Borrows the text, which must outlive the reader. The text need not end in NUL, so reads are
// bounded by end_.
class Reader {
 public:
  Reader(const char* begin, const char* end) : p_(begin), end_(end) {}

  bool readDocument(Json& out) {
    // No JSON value starts with 0xEF, so an incomplete mark can be refused at once.
    if (p_ < end_ && static_cast<unsigned char>(*p_) == 0xEF) {
      // A byte order mark, which must be complete.
      if (end_ - p_ < 3 || static_cast<unsigned char>(p_[1]) != 0xBB || static_cast<unsigned char>(p_[2]) != 0xBF) {
        return false;
      }
      p_ += 3;
    }
    skipBlanks();
    if (!readValue(out, 0)) return false;
    // Only blanks may follow the value: "1 2" leaves the cursor on the '2' and fails.
    skipBlanks();
    // nlohmann's lexer takes a NUL byte for the end of the input.
    return p_ == end_ || *p_ == '\0';
  }

 private:
  void skipBlanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Does not look at what follows the word; "truex" passes here and fails in the caller, which
  // finds an 'x' where a separator or the end belongs.
  bool literal(const char* word, std::size_t length) {
    if (std::size_t(end_ - p_) < length || std::memcmp(p_, word, length) != 0) return false;
    p_ += length;
    return true;
  }

  // The caller skips blanks first. `depth` counts the containers around this value, so only '{'
  // and '[' add one.
  bool readValue(Json& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return readObject(out, depth + 1);
      case '[': return readArray(out, depth + 1);
      case '"': {
        std::string text;
        if (!readString(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        if (!literal("true", 4)) return false;
        out = true;
        return true;
      case 'f':
        if (!literal("false", 5)) return false;
        out = false;
        return true;
      case 'n':
        if (!literal("null", 4)) return false;
        out = nullptr;
        return true;
      // Also catches stray characters: in "[1,]" the ']' after the comma lands here and is refused
      // as a number.
      default: return readNumber(out);
    }
  }

  bool readArray(Json& out, int depth) {
    // The outermost container has depth 1, so kMaxJsonDepth levels pass and one more fails. This
    // bounds the recursion, and with it the call stack.
    if (depth > kMaxJsonDepth) return false;
    ++p_;  // '['
    out = Json(Json::value_t::array);
    auto& items = *out.get_ptr<Json::array_t*>();
    skipBlanks();
    // Must be caught before the loop, which demands a value after the bracket and after each
    // comma.
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skipBlanks();
      items.emplace_back();
      if (!readValue(items.back(), depth)) return false;
      skipBlanks();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      return true;
    }
  }

  // Members are gathered on a shared stack first: an ordered_map holds
  // pair<const std::string, Json>, which its vector copies (deeply) instead of
  // moving when it grows, so each object is filled once at its final size.
  bool readObject(Json& out, int depth) {
    if (depth > kMaxJsonDepth) return false;
    ++p_;  // '{'
    // Entries below `first` belong to enclosing objects. In {"a":1,"b":{"c":2}} the inner object
    // starts at 1, pushes "c", and shrinks the stack back to 1 before the outer one adds "b".
    const std::size_t first = members_.size();
    std::optional<MemberIndex> index;
    const auto rewind = [&] { members_.resize(first); };
    skipBlanks();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      out = Json(Json::value_t::object);
      return true;
    }
    for (;;) {
      skipBlanks();
      std::string key;
      if (p_ == end_ || *p_ != '"' || !readString(key)) return rewind(), false;
      skipBlanks();
      if (p_ == end_ || *p_ != ':') return rewind(), false;
      ++p_;
      skipBlanks();
      // Read into a local, not into a slot of members_: a nested object pushes onto the same
      // vector and may reallocate it, leaving a reference into it dangling.
      Json value;
      if (!readValue(value, depth)) return rewind(), false;
      addMember(first, index, std::move(key), std::move(value));
      skipBlanks();
      if (p_ == end_) return rewind(), false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != '}') return rewind(), false;
      ++p_;
      break;
    }
    out = Json(Json::value_t::object);
    auto& object = *out.get_ptr<Json::object_t*>();
    object.reserve(members_.size() - first);
    // emplace_back() comes from the vector under ordered_map and looks for no equal key, so it
    // relies on addMember() having merged the repeats.
    for (std::size_t i = first; i < members_.size(); ++i) {
      object.emplace_back(std::move(members_[i].first), std::move(members_[i].second));
    }
    // Without this the enclosing object would take these moved-out entries for its own members.
    rewind();
    return true;
  }

  // A repeated key keeps its first place and takes the new value.
  void addMember(std::size_t first, std::optional<MemberIndex>& index, std::string&& key, Json&& value) {
    const std::size_t count = members_.size() - first;
    // With 16 distinct keys gathered, the next member builds the index, whether its key is new or
    // not.
    if (!index && count < kLinearKeySearch) {
      for (std::size_t i = first; i < members_.size(); ++i) {
        if (members_[i].first == key) {
          members_[i].second = std::move(value);
          return;
        }
      }
      members_.emplace_back(std::move(key), std::move(value));
      return;
    }
    if (!index) {
      index.emplace(count * 2, MemberKeyHash{&members_}, MemberKeyEqual{&members_});
      for (std::size_t i = first; i < members_.size(); ++i) index->insert(i);
    }
    members_.emplace_back(std::move(key), std::move(value));
    // The member is pushed first because the index can only hash what is already in members_. For
    // a repeated key insert() changes nothing and returns the earlier position, so the value moves
    // there and the pushed entry goes without leaving a stale position.
    auto [it, added] = index->insert(members_.size() - 1);
    if (!added) {
      members_[*it].second = std::move(members_.back().second);
      members_.pop_back();
    }
  }

  // Reads the string at p_ (on its opening quote) into out.
  bool readString(std::string& out) {
    ++p_;  // '"'
    // Start of the bytes checked but not yet copied. Multi-byte sequences just lengthen the run; a
    // closing quote or an escape copies it.
    const char* run = p_;
    for (;;) {
      p_ = findSpecial(p_, end_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return true;
      }
      if (c >= 0x80) {
        const int length = utf8SequenceLength(p_, end_);
        if (length == 0) return false;
        p_ += length;
        continue;
      }
      if (c < 0x20) return false;
      // A backslash.
      out.append(run, p_);
      if (!readEscape(out)) return false;
      // Restarts behind the escape so its source characters are not copied.
      run = p_;
    }
  }

  // The cursor moves only when all four digits are valid.
  bool readHex4(std::uint32_t& value) {
    if (end_ - p_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(p_[i]);
      if (digit < 0) return false;
      value = value << 4 | std::uint32_t(digit);
    }
    p_ += 4;
    return true;
  }

  bool readEscape(std::string& out) {
    ++p_;  // '\\'
    if (p_ == end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t cp = 0;
    if (!readHex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate first
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      // Each half carries ten bits: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    // An escaped U+0000 is accepted and puts a NUL byte inside the string, so its length must come
    // from size().
    appendUtf8(out, cp);
    return true;
  }

  bool readNumber(Json& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return false;
    const char* digits = p_;
    // A leading zero stands alone: "01" stops after the 0, and the caller refuses the '1'.
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && isDigit(*p_)) ++p_;
    } else {
      return false;
    }
    const char* digitsEnd = p_;
    bool fractional = false;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ < end_ && isDigit(*p_)) ++p_;
      fractional = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ < end_ && isDigit(*p_)) ++p_;
      fractional = true;
    }
    // The spelling decides the type: 1 is stored as an integer, 1.0 and 1e0 as double.
    if (!fractional) {
      // Integers that do not fit 64 bits become floating point, as in nlohmann.
      std::uint64_t magnitude = 0;
      bool fits = true;
      constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
      for (const char* d = digits; d < digitsEnd && fits; ++d) {
        const auto digit = std::uint64_t(*d - '0');
        // Tested before multiplying, as the product could wrap. After 1844674407370955161 a final
        // 5 still fits and gives the maximum; a 6 does not.
        fits = magnitude <= (kMax - digit) / 10;
        magnitude = magnitude * 10 + digit;
      }
      if (fits && !negative) {
        out = magnitude;
        return true;
      }
      constexpr std::uint64_t kMinMagnitude = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1;
      if (fits && magnitude <= kMinMagnitude) {
        // 2^63 has no positive int64 counterpart to negate, so the minimum is named directly.
        out = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
        return true;
      }
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(start, p_, value, std::chars_format::general);
    if (ptr != p_) return false;
    // The error code does not tell overflow from underflow, so the sign of the decimal magnitude
    // decides.
    if (ec == std::errc::result_out_of_range) {
      // Too large is refused (nlohmann takes only finite numbers); too small
      // rounds to a signed zero, as strtod does.
      if (decimalMagnitude(digits, p_) > 0) return false;
      value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc()) {
      return false;
    }
    out = value;
    return true;
  }

  // The power of ten of the leading significant digit of the number whose
  // digits start at `digits` (roughly: positive for large, negative for tiny).
  static long long decimalMagnitude(const char* digits, const char* end) {
    // 123.4 gives 3 and 0.001 gives -2, to which the exponent is added, so 1e400 yields 401. Only
    // the sign is used, and values outside double's range are far enough from 1 for this rough
    // count.
    long long position = 0;  // of the first nonzero digit, relative to the point
    bool seen = false;
    long long integerDigits = 0;
    const char* p = digits;
    for (; p < end && isDigit(*p); ++p) {
      if (*p != '0' || seen) {
        seen = true;
        ++integerDigits;
      }
    }
    if (seen) {
      position = integerDigits;
    } else if (p < end && *p == '.') {
      for (++p; p < end && isDigit(*p); ++p) {
        if (*p != '0') {
          seen = true;
          break;
        }
        --position;
      }
    }
    while (p < end && *p != 'e' && *p != 'E') ++p;
    long long exponent = 0;
    if (p < end) {
      ++p;
      const bool negative = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      // The cap keeps a very long exponent from overflowing while leaving its sign decisive.
      for (; p < end && isDigit(*p); ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1'000'000'000LL);
      if (negative) exponent = -exponent;
    }
    return position + exponent;
  }

  const char* p_;
  const char* end_;
  std::vector<Member> members_;
};

}  // namespace

// Empty text gives nullopt, while the text "null" gives a Json null, so callers can tell failure
// from a null value.
std::optional<Json> readJson(std::string_view text) {
  Reader reader(text.data(), text.data() + text.size());
  Json value;
  if (!reader.readDocument(value)) return std::nullopt;
  return value;
}

}  // namespace quorvel
