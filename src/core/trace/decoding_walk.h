// Assembling one JSON value from many named pieces — the parts of a multipart body, the fields of
// a form-urlencoded body, or query names like filter.a.b=1 — with the schema deciding the shape:
// "properties" name the members, "items" type the elements, "type" decides how dotted names nest.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "core/parameter.h"
#include "json/value.h"

namespace vt::core {

// (sub-key, value) pairs: for a parameter "filter", the query name "filter.a.b" gives ("a.b", its
// first value).
using DottedEntries = std::vector<std::pair<std::string_view, std::string_view>>;

// The target of the schema's own local "$ref" (one step, looked up inside the schema itself), or
// the schema when there is none or it names nothing.
const json::Value& follow_local_ref(const json::Value& schema);

// The named parts of a multipart body as an object; parts after a framing error are not read.
// A part sent as JSON keeps its parsed value; other parts are typed by their property schema.
json::Value multipart_to_object(std::string_view body, std::string_view boundary, const json::Value& schema,
                                const PropertyEncodings& encodings);

// The fields of a form-urlencoded body as an object, typed by their property schemas.
json::Value form_to_object(std::string_view body, const json::Value& schema,
                           const PropertyEncodings& encodings);

// The value that dotted sub-keys spell under the schema: an object for "type" "object", an array
// for "type" "array" (numeric heads order the elements), else the first entry's value as a leaf;
// null for no entries. Nesting goes no deeper than the schema's own "properties"/"items" levels.
json::Value value_from_dotted_keys(const DottedEntries& entries, const json::Value& schema);

// One group of entries sharing a head: a leaf when nothing goes deeper, else the nested value.
json::Value value_from_entries(const DottedEntries& group, const json::Value& schema);

// "a.b.c" -> ("a", "b.c"); "a" -> ("a", "").
std::pair<std::string_view, std::string_view> split_first_segment(std::string_view text);

}  // namespace vt::core
