/*
 * Turns loosely typed JSON values into texts, integers, objects or arrays, answering with nothing
 * rather than an error when a value does not fit. jsonObjectFrom() and jsonArrayFrom() share
 * parseJsonText() for values that arrive as JSON inside a string.
 */
#include "json_lenient.h"

#include "common/json/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quorvel {

namespace {

// to_chars gives the shortest text that reads back as the same double, so 1.0 comes out as "1" and
// gets ".0" appended, while 1e+30 already shows an exponent and stays.
QString doubleText(double d) {
  if (std::isnan(d)) return QStringLiteral("NaN");
  if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, end);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return QString::fromStdString(s);
}

}  // namespace

QString textForm(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return fromUtf8(value.get_ref<const std::string&>());
    case Json::value_t::number_integer: return QString::number(value.get<qint64>());
    case Json::value_t::number_unsigned: return QString::number(value.get<quint64>());
    case Json::value_t::number_float: return doubleText(value.get<double>());
    case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::null: return QStringLiteral("null");
    default: return fromUtf8(value.dump());
  }
}

std::optional<qint64> coerceInt(const Json& value) {
  if (value.is_number_integer()) {
    // is_number_integer() is also true for unsigned values; above INT64_MAX the conversion would
    // wrap to a negative number.
    if (value.is_number_unsigned() && value.get<quint64>() > quint64(INT64_MAX)) return std::nullopt;
    return value.get<qint64>();
  }
  if (!value.is_string()) return std::nullopt;
  bool ok = false;
  // The whole trimmed text has to be a number: " 42 " gives 42, "4.2" gives nothing.
  qint64 n = fromUtf8(value.get_ref<const std::string&>()).trimmed().toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return n;
}

std::optional<Json> parseJsonText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return readJson(text);
}

std::optional<Json> jsonObjectFrom(const Json& value) {
  if (value.is_object()) return value;
  if (value.is_string()) {
    auto parsed = parseJsonText(value.get_ref<const std::string&>());
    if (parsed && parsed->is_object()) return parsed;
  }
  return std::nullopt;
}

std::optional<Json> jsonArrayFrom(const Json& value) {
  if (value.is_array()) return value;
  if (value.is_string()) {
    auto parsed = parseJsonText(value.get_ref<const std::string&>());
    if (parsed && parsed->is_array()) return parsed;
  }
  return std::nullopt;
}

// The pointer refers into `object`, so it must not be used after that value is destroyed or the
// member is removed.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace quorvel
