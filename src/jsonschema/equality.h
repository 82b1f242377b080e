// JSON Schema equality: same JSON kind, numbers equal when mathematically equal (1 == 1.0),
// strings byte by byte, arrays element-wise in order, objects with the same names and equal
// values. Used by "enum", "const", "uniqueItems" and by callers' keywords such as examples.
#pragma once

#include "json/value.h"

namespace vt::jsonschema {

bool json_equal(const json::Value& a, const json::Value& b);

// A total order consistent with `json_equal` (-1, 0, 1): kinds first, then values. Lets
// "uniqueItems" sort instead of comparing every pair.
int json_compare(const json::Value& a, const json::Value& b);

}  // namespace vt::jsonschema
