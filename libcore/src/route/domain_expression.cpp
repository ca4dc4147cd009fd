#include "route/domain_expression.h"

#include <cctype>
#include <cstddef>
#include <optional>
#include <vector>

namespace libcore {
namespace {

struct Repetition {
  std::size_t length = 0;  // characters the operator takes, lazy marker included
  bool unbounded = false;  // repeats an open number of times
};

// Reads "{n}", "{n,}" or "{n,m}" at `at`; anything else is a literal brace.
std::optional<Repetition> braces(const std::string& pattern, std::size_t at) {
  std::size_t i = at + 1;
  auto digits = [&](std::size_t& value) {
    const std::size_t start = i;
    value = 0;
    while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i]))) {
      value = value * 10 + static_cast<std::size_t>(pattern[i] - '0');
      if (value > 100000) value = 100000;
      ++i;
    }
    return i > start;
  };
  std::size_t low = 0, high = 0;
  if (!digits(low)) return std::nullopt;
  bool open = false;
  high = low;
  if (i < pattern.size() && pattern[i] == ',') {
    ++i;
    if (!digits(high)) open = true;
  }
  if (i >= pattern.size() || pattern[i] != '}') return std::nullopt;
  return Repetition{i - at + 1, open || high > low};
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
  // Per open group: whether it holds an unbounded repetition.
  std::vector<bool> groups{false};
  // Whether the last atom is a group holding one.
  bool lastGroupRepeats = false;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    bool groupEnded = false;
    if (c == '\\') {
      i += 2;
    } else if (c == '[') {
      // A class: up to its closing bracket ("[]a]" and "[^]a]" hold a bracket).
      ++i;
      if (i < pattern.size() && pattern[i] == '^') ++i;
      if (i < pattern.size() && pattern[i] == ']') ++i;
      while (i < pattern.size() && pattern[i] != ']') i += pattern[i] == '\\' ? 2 : 1;
      ++i;
    } else if (c == '(') {
      groups.push_back(false);
      ++i;
      if (i < pattern.size() && pattern[i] == '?') i += 2;  // (?: (?= (?!
      continue;
    } else if (c == ')') {
      lastGroupRepeats = groups.size() > 1 && groups.back();
      if (groups.size() > 1) groups.pop_back();
      groupEnded = true;
      ++i;
    } else if (repetitionAt(pattern, i)) {
      return "nothing to repeat";  // a repetition with no atom before it
    } else {
      ++i;
    }
    // What a group holds, the group around it holds too.
    if (groupEnded && lastGroupRepeats) groups.back() = true;
    const auto repetition = repetitionAt(pattern, i);
    if (!repetition) continue;
    i += repetition->length;
    if (repetitionAt(pattern, i)) return "nested repetition operator";
    if (repetition->unbounded) {
      if (groupEnded && lastGroupRepeats) return "a repeated group holds a repetition";
      groups.back() = true;
    }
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
