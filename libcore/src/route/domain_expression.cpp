#include "route/domain_expression.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <optional>
#include <vector>

namespace libcore {
namespace {

// The rule syntax's own engine (RE2) allows counts up to this, also as the
// product of nested counts; std::regex builds one state per repeated copy and
// overflows while reading a count of 19 digits.
constexpr std::size_t kMaxRepeat = 1000;

struct Repetition {
  std::size_t length = 0;  // characters the operator takes, lazy marker included
  bool unbounded = false;  // repeats an open number of times
  std::size_t copies = 1;  // the largest count written, at least 1
};

// Reads the digits at `at`, saturating above kMaxRepeat; false when there are none.
bool readCount(const std::string& pattern, std::size_t& at, std::size_t& value) {
  const std::size_t start = at;
  value = 0;
  while (at < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[at]))) {
    value = std::min(value * 10 + static_cast<std::size_t>(pattern[at] - '0'), kMaxRepeat + 1);
    ++at;
  }
  return at > start;
}

// Whether the brace at `at` starts a count above kMaxRepeat, closed or not:
// std::regex reads it as one either way.
bool countTooLarge(const std::string& pattern, std::size_t at) {
  std::size_t i = at + 1, low = 0, high = 0;
  if (!readCount(pattern, i, low)) return false;
  if (low > kMaxRepeat) return true;
  return i < pattern.size() && pattern[i] == ',' && readCount(pattern, ++i, high) &&
         high > kMaxRepeat;
}

// Reads "{n}", "{n,}" or "{n,m}" at `at`; anything else is a literal brace.
std::optional<Repetition> braces(const std::string& pattern, std::size_t at) {
  std::size_t i = at + 1;
  std::size_t low = 0, high = 0;
  if (!readCount(pattern, i, low)) return std::nullopt;
  bool open = false;
  high = low;
  if (i < pattern.size() && pattern[i] == ',') {
    ++i;
    if (!readCount(pattern, i, high)) open = true;
  }
  if (i >= pattern.size() || pattern[i] != '}') return std::nullopt;
  return Repetition{i - at + 1, open || high > low, std::max<std::size_t>({low, high, 1})};
}

std::optional<Repetition> repetitionAt(const std::string& pattern, std::size_t at) {
  if (at >= pattern.size()) return std::nullopt;
  std::optional<Repetition> found;
  switch (pattern[at]) {
    case '*':
    case '+':
      found = Repetition{1, true};
      break;
    case '?':
      found = Repetition{1, false};
      break;
    case '{':
      found = braces(pattern, at);
      break;
    default:
      return std::nullopt;
  }
  if (!found) return std::nullopt;  // a brace that starts no count is a literal
  if (at + found->length < pattern.size() && pattern[at + found->length] == '?') ++found->length;
  return found;
}

// Why the pattern is refused, or empty.
std::string costly(const std::string& pattern) {
  struct Group {
    bool repeats = false;    // holds an unbounded repetition
    std::size_t copies = 1;  // the largest product of counts inside
  };
  std::vector<Group> groups{Group{}};
  // The last atom: a group (with what it held) or a single item.
  Group last;
  bool lastIsGroup = false;
  std::size_t captures = 0;  // capturing groups opened so far
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    lastIsGroup = false;
    if (c == '\\') {
      // A back reference names a group opened before it; std::regex reads
      // every digit that follows and overflows on a long number.
      std::size_t at = i + 1, number = 0;
      if (at < pattern.size() && pattern[at] != '0' && readCount(pattern, at, number)) {
        if (number > captures) return "invalid back reference";
        i = at;
      } else {
        i += 2;
      }
    } else if (c == '[') {
      // A class: up to its closing bracket ("[]a]" and "[^]a]" hold a bracket).
      ++i;
      if (i < pattern.size() && pattern[i] == '^') ++i;
      if (i < pattern.size() && pattern[i] == ']') ++i;
      while (i < pattern.size() && pattern[i] != ']') i += pattern[i] == '\\' ? 2 : 1;
      ++i;
    } else if (c == '(') {
      groups.push_back(Group{});
      ++i;
      if (i < pattern.size() && pattern[i] == '?') {
        i += 2;  // (?: (?= (?!
      } else {
        ++captures;
      }
      continue;
    } else if (c == ')') {
      last = groups.size() > 1 ? groups.back() : Group{};
      lastIsGroup = true;
      if (groups.size() > 1) groups.pop_back();
      // What a group holds, the group around it holds too.
      groups.back().repeats = groups.back().repeats || last.repeats;
      groups.back().copies = std::max(groups.back().copies, last.copies);
      ++i;
    } else if (c == '{' && countTooLarge(pattern, i)) {
      // An unclosed count, or one with nothing before it; a closed count after
      // an atom is weighed below.
      return "invalid repeat count";
    } else if (repetitionAt(pattern, i)) {
      return "nothing to repeat";  // a repetition with no atom before it
    } else {
      ++i;
    }
    const auto repetition = repetitionAt(pattern, i);
    if (!repetition) continue;
    i += repetition->length;
    if (repetitionAt(pattern, i)) return "nested repetition operator";
    if (repetition->unbounded) {
      if (lastIsGroup && last.repeats) return "a repeated group holds a repetition";
      groups.back().repeats = true;
    }
    const std::size_t copies = repetition->copies * (lastIsGroup ? last.copies : 1);
    if (copies > kMaxRepeat) return "invalid repeat count";
    groups.back().copies = std::max(groups.back().copies, copies);
  }
  return {};
}

}  // namespace

std::variant<std::regex, std::string> compileDomainExpression(const std::string& pattern) {
  if (std::string why = costly(pattern); !why.empty()) return why;
  try {
    return std::regex(pattern);
  } catch (const std::regex_error& error) {
    return std::string(error.what());
  }
}

}  // namespace libcore
