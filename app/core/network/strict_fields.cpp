/*
 * Copies members of a JSON object into fields owned by the caller and keeps the first reason for
 * refusing the object. Once a reason is set, later reads return at once and leave their fields
 * untouched, so a caller can read everything and check refused() at the end. Fields filled before
 * the refusal keep their new values.
 */
#include "strict_fields.h"

#include <cstdint>
#include <string>

namespace quorvel {

namespace {

QString textValue(const Json& v) { return fromUtf8(v.get_ref<const std::string&>()); }

}  // namespace

StrictFields::StrictFields(const Json& object, const char* typeName) : object_(object), typeName_(typeName) {
  if (!object.is_object()) refused_ = QLatin1String(typeName) + QStringLiteral(": expected an object");
}

std::optional<qint64> StrictFields::wholeNumber(const Json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // 2^63 is an exact double while INT64_MAX is not, hence the half-open range. The negated form
    // also refuses NaN. The cast is undefined outside these bounds; inside them 2.9 gives 2 and
    // -2.9 gives -2.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
    return qint64(d);
  }
  if (v->is_number_unsigned() && v->get<quint64>() > quint64(INT64_MAX)) return std::nullopt;
  return v->get<qint64>();
}

void StrictFields::refuse(const char* key, const char* expected) {
  refused_ = QLatin1String(typeName_) + QLatin1Char('.') + QLatin1String(key) + QStringLiteral(": expected ") +
             QLatin1String(expected);
}

void StrictFields::number(const char* key, qint64& field) {
  if (refused_) return;
  if (std::optional<qint64> n = wholeNumber(member(object_, key))) {
    field = *n;
  } else {
    refuse(key, "a number");
  }
}

void StrictFields::text(const char* key, QString& field) {
  if (refused_) return;
  const Json* v = member(object_, key);
  if (v && v->is_string()) {
    field = textValue(*v);
  } else {
    refuse(key, "a text");
  }
}

void StrictFields::optionalText(const char* key, std::optional<QString>& field) {
  if (refused_) return;
  const Json* v = member(object_, key);
  // The field keeps what it held, so a caller's default survives an absent or null member.
  if (!v || v->is_null()) return;
  if (v->is_string()) {
    field = textValue(*v);
  } else {
    refuse(key, "a text or null");
  }
}

}  // namespace quorvel
