/*
 * Holds one value as a variant whose list and map alternatives contain further values, so a whole
 * tree is a single object with value semantics. The comparison operators all go through compare(),
 * which orders by kind first and by content second; operator< is also what lets a value serve as a
 * key in EncodableMap.
 */
#pragma once
// EncodableValue: the values the standard method codec carries: null, bool,
// 64-bit integer, double, UTF-8 text, list and map.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::plugin {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

using EncodableVariant =
    std::variant<std::monostate, bool, std::int64_t, double, std::string, EncodableList, EncodableMap>;

class EncodableValue {
 public:
  EncodableValue() = default;
  EncodableValue(bool b) : v_(b) {}
  EncodableValue(std::int64_t n) : v_(n) {}
  // Without this overload an int argument would be ambiguous between the bool, 64-bit and double
  // constructors.
  EncodableValue(int n) : v_(std::int64_t(n)) {}
  EncodableValue(double d) : v_(d) {}
  EncodableValue(std::string s) : v_(std::move(s)) {}
  // Keeps a string literal from turning into a bool, since the built-in pointer-to-bool conversion
  // would win over the one to std::string. The pointer must not be null.
  EncodableValue(const char* s) : v_(std::string(s)) {}
  EncodableValue(EncodableList list) : v_(std::move(list)) {}
  EncodableValue(EncodableMap map) : v_(std::move(map)) {}

  const EncodableVariant& variant() const { return v_; }
  size_t index() const { return v_.index(); }
  template <typename T>
  const T* get_if() const { return std::get_if<T>(&v_); }
  // Throws std::bad_variant_access when the value is of another kind; get_if gives nullptr
  // instead.
  template <typename T>
  const T& get() const { return std::get<T>(v_); }

  bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
  const std::string* text() const { return std::get_if<std::string>(&v_); }

  // Written out by hand: the variant's own comparisons recurse into
  // themselves through the list and map alternatives.
  friend bool operator==(const EncodableValue& a, const EncodableValue& b) { return compare(a, b) == 0; }
  friend bool operator!=(const EncodableValue& a, const EncodableValue& b) { return compare(a, b) != 0; }
  friend bool operator<(const EncodableValue& a, const EncodableValue& b) { return compare(a, b) < 0; }

 private:
  static int compare(const EncodableValue& a, const EncodableValue& b);
  EncodableVariant v_;
};

inline int EncodableValue::compare(const EncodableValue& a, const EncodableValue& b) {
  // Values of different kinds are never equal, and there is no numeric conversion: the integer 7
  // (index 2) sorts before the double 1.5 (index 3).
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
  auto order = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
  // The case numbers are positions in EncodableVariant, so reordering its alternatives means
  // changing them too.
  switch (a.index()) {
    case 0: return 0;
    case 1: return order(a.get<bool>(), b.get<bool>());
    case 2: return order(a.get<std::int64_t>(), b.get<std::int64_t>());
    case 3: return order(a.get<double>(), b.get<double>());
    case 4: return a.get<std::string>().compare(b.get<std::string>());
    case 5: {
      const auto& x = a.get<EncodableList>();
      const auto& y = b.get<EncodableList>();
      // The first unequal pair decides: [1, 2] sorts before [1, 3]. When one list is a prefix of
      // the other, the shorter sorts first, so [1] comes before [1, 2].
      for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (int c = compare(x[i], y[i])) return c;
      }
      return order(x.size(), y.size());
    }
    default: {
      const auto& x = a.get<EncodableMap>();
      const auto& y = b.get<EncodableMap>();
      auto i = x.begin();
      auto j = y.begin();
      // Both maps iterate in key order, so the order of insertion has no influence; at each step
      // the key is compared before its value.
      for (; i != x.end() && j != y.end(); ++i, ++j) {
        if (int c = compare(i->first, j->first)) return c;
        if (int c = compare(i->second, j->second)) return c;
      }
      return order(x.size(), y.size());
    }
  }
}

}  // namespace quorvel::plugin
