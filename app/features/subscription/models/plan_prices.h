#pragma once
// The price texts of a plan card. The bottom bar shows the plan's price as
// received and uses neither.
//
//   stripFraction(" 29.90 ") == "29"     everything from the first "." dropped, no rounding
//   stripDot00("1.00") == "1"            a trailing ".00" dropped; "0.50" stays
//
// Both trim the text first; an absent text gives "".

#include <QString>

#include <optional>

namespace quorvel {

QString stripFraction(const std::optional<QString>& text);
QString stripDot00(const std::optional<QString>& text);

}  // namespace quorvel
