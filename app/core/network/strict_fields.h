#pragma once
// StrictFields: reads the members of one object of a service reply by strict
// rules, stopping at the first member that breaks its rule and naming it
// ("VipType.name: expected a text"). Used by the readers whose object must be
// refused whole when one member is wrong.
//
//   StrictFields read(object, "VipType");
//   read.number("id", plan.id);          // any JSON number, truncated; refused outside qint64
//   read.text("name", plan.name);        // a text
//   read.optionalText("desc", plan.description);  // a text, or absent/null
//   if (read.refused()) return failure(*read.refused());

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QString>

#include <optional>

namespace quorvel {

class StrictFields {
 public:
  // `object` must outlive this reader.
  StrictFields(const Json& object, const char* typeName);

  void number(const char* key, qint64& field);
  void text(const char* key, QString& field);
  void optionalText(const char* key, std::optional<QString>& field);

  // Why the object is refused (not an object, or the first broken member).
  const std::optional<QString>& refused() const { return refused_; }

  // A JSON number as a whole number (truncated), nothing when it is none or
  // no qint64 holds it.
  static std::optional<qint64> wholeNumber(const Json* value);

 private:
  void refuse(const char* key, const char* expected);

  const Json& object_;
  const char* typeName_;
  std::optional<QString> refused_;
};

}  // namespace quorvel
