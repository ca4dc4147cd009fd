/*
 * Renders a response as one line of text, writing an absent payload or alert as the bare word
 * null.
 */
#include "api_response.h"

namespace quorvel {

QString ApiResponse::toString() const {
  return QStringLiteral("ApiResponse<dynamic>(errorCode: ") + QString::number(errorCode) + QStringLiteral(", msg: ") +
         msg + QStringLiteral(", data: ") + (data ? textForm(*data) : QStringLiteral("null")) +
         QStringLiteral(", alert: ") + (alert ? *alert : QStringLiteral("null")) + QLatin1Char(')');
}

}  // namespace quorvel
