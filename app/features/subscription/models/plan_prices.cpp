/*
 * Shortens prices purely as text, without parsing a number: "1.99" becomes "1" with stripFraction
 * and stays "1.99" with stripDot00.
 */
#include "plan_prices.h"

namespace quorvel {

QString stripFraction(const std::optional<QString>& text) {
  if (!text) return QString();
  const QString trimmed = text->trimmed();
  const qsizetype dot = trimmed.indexOf(QLatin1Char('.'));
  return dot < 0 ? trimmed : trimmed.left(dot);
}

QString stripDot00(const std::optional<QString>& text) {
  if (!text) return QString();
  const QString trimmed = text->trimmed();
  return trimmed.endsWith(QLatin1String(".00")) ? trimmed.chopped(3) : trimmed;
}

}  // namespace quorvel
