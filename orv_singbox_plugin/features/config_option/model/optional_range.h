#pragma once
// OptionalRange: two optional whole numbers, min and max, kept as text.
//
//   format()  the present values joined by "-": "10-30", "5", or "".
//   parse(text, allowEmpty)  the inverse. One part gives min only (an empty
//             part gives neither value when allowEmpty is set); two parts give
//             min and max; more parts, or a part that is not a decimal
//             integer, throw std::invalid_argument ("Invalid range: <text>"
//             for too many parts). Negative numbers cannot be written.

#include <QString>

#include <optional>

namespace quorvel {

struct OptionalRange {
  std::optional<qint64> min;
  std::optional<qint64> max;

  QString format() const;
  QString toString() const { return format(); }
  static OptionalRange parse(const QString& text, bool allowEmpty = false);

  bool operator==(const OptionalRange&) const = default;
};

}  // namespace quorvel
