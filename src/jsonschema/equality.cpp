/*
 * Implements JSON Schema equality and a total order over json::Value. json_compare orders values
 * first by the numeric order of their Type, then within one kind. Numbers compare by mathematical
 * value through compare_number_texts, strings byte by byte, and arrays and objects element by
 * element before falling back on length. json_equal uses the same per-kind rules but stops at the
 * first size mismatch or differing element, and sends null and boolean to json_compare. Objects
 * are compared position by position, which relies on both sides storing members sorted by key.
 */
#include "jsonschema/equality.h"

#include <algorithm>

#include "json/decimal.h"

namespace vt::jsonschema {

int json_compare(const json::Value& a, const json::Value& b) {
  // Values of different kinds are ordered by their Type enumerator values, whatever their
  // contents.
  if (a.type() != b.type()) return a.type() < b.type() ? -1 : 1;
  switch (a.type()) {
    case json::Type::null:
      return 0;
    case json::Type::boolean:
      // false sorts before true.
      return a.as_bool() == b.as_bool() ? 0 : (a.as_bool() ? 1 : -1);
    case json::Type::number:
      return json::compare_number_texts(a.number_text(), b.number_text());
    case json::Type::string: {
      int c = a.as_string().compare(b.as_string());
      return c == 0 ? 0 : (c < 0 ? -1 : 1);
    }
    case json::Type::array: {
      const auto& x = a.as_array();
      const auto& y = b.as_array();
      // The shared prefix is compared first, and if it is equal the shorter array sorts first: [1]
      // < [1,2].
      std::size_t n = std::min(x.size(), y.size());
      for (std::size_t i = 0; i < n; ++i) {
        if (int c = json_compare(x[i], y[i])) return c;
      }
      return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
    }
    case json::Type::object: {
      // Members are sorted by key, so a member-wise walk is a lexicographic order.
      const auto& x = a.as_object();
      const auto& y = b.as_object();
      std::size_t n = std::min(x.size(), y.size());
      for (std::size_t i = 0; i < n; ++i) {
        // The key decides before the value, so {"a":2} sorts before {"b":1}.
        int c = x[i].first.compare(y[i].first);
        if (c != 0) return c < 0 ? -1 : 1;
        if (int d = json_compare(x[i].second, y[i].second)) return d;
      }
      return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
    }
  }
  // Reached only if type() returns a value outside the enumerators handled above.
  return 0;
}

bool json_equal(const json::Value& a, const json::Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case json::Type::number:
      // Identical texts return at once; otherwise the texts are compared numerically, so "1" and
      // "1.0" are equal.
      return a.number_text() == b.number_text() ||
             json::compare_number_texts(a.number_text(), b.number_text()) == 0;
    case json::Type::string:
      return a.as_string() == b.as_string();
    case json::Type::array: {
      const auto& x = a.as_array();
      const auto& y = b.as_array();
      // Arrays of different lengths are unequal without examining any element.
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!json_equal(x[i], y[i])) return false;
      }
      return true;
    }
    case json::Type::object: {
      const auto& x = a.as_object();
      const auto& y = b.as_object();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].first != y[i].first || !json_equal(x[i].second, y[i].second)) return false;
      }
      return true;
    }
    default:
      // Null and boolean are the remaining kinds, and json_compare settles them.
      return json_compare(a, b) == 0;
  }
}

}  // namespace vt::jsonschema
