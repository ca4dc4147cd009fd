#pragma once
// Domain expressions of routing rules ("regexp:" option rules, a document's
// domain_regex) are matched with std::regex, a backtracking engine: some
// patterns take exponential time on a host name of a few dozen characters and
// would stall every connection the router sees. compileDomainExpression
// refuses those before they are compiled:
//   - a repetition operator applied to another one ("a**", "a+*", "a{2}+"),
//     which the original rule syntax (RE2) refuses too; a lazy "?" after a
//     repetition ("a*?") is fine;
//   - a group repeated without bound ("*", "+", "{n,}", "{n,m}" with m > n)
//     that itself holds such a repetition ("(a*)*", "(x+y)+", "(.*a){2,9}");
//   - a count above 1000, alone or as the product of nested counts
//     ("a{1001}", "(a{100}){20}"), and a back reference to a group not yet
//     opened ("(a)\2"): std::regex builds a state per copy, and reading a count
//     of 19 digits overflows inside the library.
// Anything else is compiled as ECMAScript; a syntax error is reported as the
// library's message.

#include <regex>
#include <string>
#include <variant>

namespace libcore {

// The compiled expression, or why it was refused.
std::variant<std::regex, std::string> compileDomainExpression(const std::string& pattern);

}  // namespace libcore
