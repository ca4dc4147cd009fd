#pragma once
// The expiry of a membership as the service sends it.

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorvel {

// An expiry text: ISO-8601 with blanks read as "T" (local time without a
// zone), else a decimal number of milliseconds (> 10^12) or seconds
// (> 10^9) since the epoch; anything else gives nothing.
std::optional<QDateTime> parseExpire(const std::optional<QString>& text);

}  // namespace quorvel
