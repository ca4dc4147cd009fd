#pragma once
// Domain expressions of routing rules ("regexp:" option rules, a document's
// domain_regex). They are outside input, and the router matches them for
// every connection on the engine's one I/O thread: a slow match holds up all
// traffic, and stopping the engine waits for that thread.
//
// They are matched with RE2, for two reasons:
//   - its match time is linear in the length of the host name for any
//     pattern (an automaton, no backtracking);
//   - its syntax is the one the rules are written in.
// std::regex, used before, backtracks. On a name of a run of "a" and ".com"
// that none of them matches: "(a*)*b" took 41 s at 22 characters,
// "(a|a)*b" twice as long per added character (over a minute at 40), and
// ".*.*.*.*.*.*x" 18 s at 60; no check of the pattern's syntax closes that
// class. (libstdc++'s __polynomial flag is an undocumented extension, and
// its executor still recurses.)
//
// compileDomainExpression refuses what RE2 refuses, with RE2's reason: a
// repetition of a repetition ("a**"), a count above 1000, alone or as the
// product of nested counts ("a{1001}", "(a{100}){20}"), lookaround, a
// compiled form above the memory bound ("pattern too large"), ... A back
// reference, which an automaton cannot match, is named as such.
//
// A match is a search: the expression may match anywhere in the host name
// (RE2::PartialMatch, as std::regex_search before). The router hands in the
// name lower-cased.

#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace re2 {
class RE2;
}

namespace libcore {

class DomainExpression {
 public:
  explicit DomainExpression(std::unique_ptr<const re2::RE2> compiled);
  DomainExpression(DomainExpression&&) noexcept;
  DomainExpression& operator=(DomainExpression&&) noexcept;
  ~DomainExpression();

  // Whether the expression matches somewhere in `host`.
  bool search(std::string_view host) const;

 private:
  std::unique_ptr<const re2::RE2> _compiled;
};

// The compiled expression, or why it was refused.
std::variant<DomainExpression, std::string> compileDomainExpression(const std::string& pattern);

}  // namespace libcore
