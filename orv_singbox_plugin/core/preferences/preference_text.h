#pragma once
// Text forms of preference values for log lines, and the type labels printed
// in "(<type>)" of the preference log entries.

#include "../../../platform/preference_store/preference_store.h"

#include <QString>
#include <QStringList>

#include <type_traits>

namespace quorvel {

inline QString preferenceText(const QString& v) { return v; }
inline QString preferenceText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
inline QString preferenceText(qint64 v) { return QString::number(v); }
inline QString preferenceText(int v) { return QString::number(v); }
inline QString preferenceText(double v) { return QString::number(v, 'g', 17); }
inline QString preferenceText(const QStringList& v) { return QLatin1Char('[') + v.join(QStringLiteral(", ")) + QLatin1Char(']'); }

// Any other type provides a toString() member or a free preferenceText overload.
template <typename T>
  requires requires(const T& t) { t.toString(); }
QString preferenceText(const T& v) {
  return v.toString();
}

template <typename T>
QString preferenceTypeName() {
  if constexpr (std::is_same_v<T, bool>) return QStringLiteral("bool");
  else if constexpr (std::is_same_v<T, qint64> || std::is_same_v<T, int>) return QStringLiteral("int");
  else if constexpr (std::is_same_v<T, double>) return QStringLiteral("double");
  else if constexpr (std::is_same_v<T, QString>) return QStringLiteral("String");
  else if constexpr (std::is_same_v<T, QStringList>) return QStringLiteral("List<String>");
  else return QString();
}

template <typename P>
constexpr bool isPreferenceKind = std::is_same_v<P, QString> || std::is_same_v<P, bool> ||
                                  std::is_same_v<P, qint64> || std::is_same_v<P, double> ||
                                  std::is_same_v<P, QStringList>;

}  // namespace quorvel
