#pragma once
// Vip: the one membership chosen among a user's VIP entries.

#include <QString>

#include <optional>

namespace quorvel {

struct Vip {
  std::optional<qint64> level;
  std::optional<QString> expireAt;  // "forever" or a local ISO-8601 date-time

  bool operator==(const Vip&) const = default;
};

}  // namespace quorvel
