#include "route/domain_expression.h"

#include <re2/re2.h>

#include <cstdint>
#include <utility>

namespace libcore {
namespace {

// The memory one expression may take: its compiled form and the automaton
// states its searches cache (RE2's default is 8 MiB). A domain expression
// needs a few KiB; this still holds a count of 1000 on a class several
// times over, and keeps the time spent on a refused one to milliseconds.
// When a search fills the state cache, RE2 goes on with a slower automaton,
// still linear in the name.
constexpr std::int64_t kMaxMemory = std::int64_t{1} << 20;

}  // namespace

DomainExpression::DomainExpression(std::unique_ptr<const re2::RE2> compiled)
    : _compiled(std::move(compiled)) {}
DomainExpression::DomainExpression(DomainExpression&&) noexcept = default;
DomainExpression& DomainExpression::operator=(DomainExpression&&) noexcept = default;
DomainExpression::~DomainExpression() = default;

bool DomainExpression::search(std::string_view host) const {
  return re2::RE2::PartialMatch(re2::StringPiece(host.data(), host.size()), *_compiled);
}

std::variant<DomainExpression, std::string> compileDomainExpression(const std::string& pattern) {
  re2::RE2::Options options;
  options.set_log_errors(false);  // the router logs the reason with the rule
  options.set_max_mem(kMaxMemory);
  auto compiled = std::make_unique<const re2::RE2>(pattern, options);
  if (compiled->ok()) return DomainExpression(std::move(compiled));
  // RE2 reads "\1" to "\9" as an unknown escape ("\12" is an octal code).
  const std::string& escape = compiled->error_arg();
  if (compiled->error_code() == re2::RE2::ErrorBadEscape && escape.size() == 2 &&
      escape[1] >= '1' && escape[1] <= '9') {
    return compiled->error() + " (back references are not supported)";
  }
  return compiled->error();
}

}  // namespace libcore
