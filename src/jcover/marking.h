// Adjustments of a keyword map for constraints that the values reaching them can never violate,
// so that coverage does not ask for an impossible invalid value: the constraints of schemas that
// only ever see strings (property names, string-only parameters), and a body that admits any
// binary string. Marks replace whatever entry the pointer had, with zero counters.
#pragma once

#include <string>
#include <string_view>

#include "jcover/keyword_entries.h"
#include "jcover/shared_part_cache.h"
#include "jcover/triviality.h"
#include "json/value.h"

namespace vt::jcover {

// Kind keyword, valid only.
void mark_valid_only(KeywordEntries& map, std::string_view pointer);
// Kind schema node, trivially true.
void mark_trivially_true(KeywordEntries& map, std::string_view pointer);

// For a binary-string schema: the root trivially true, "/type" and "/format" valid only.
// Builders call it on the fresh map before the walk, which keeps these marks.
void mark_binary_body_entries(const json::Value& schema, KeywordEntries& map);

// Every "propertyNames" subschema reachable from the schema gets `mark_string_only_constraints`.
// With `parts`, a schema that names no "propertyNames" anywhere is not walked (the load's
// shared blocks are looked through once).
void mark_property_name_entries(const json::Value& schema, KeywordEntries& map,
                                SharedPartCache* parts = nullptr);

// Finds the "propertyNames" subschemas below `node` (through "properties", "patternProperties",
// "additionalProperties", "items", the combinators and "$ref"s resolved in `root`). Each node is
// treated once, along the first path that reaches it (`visited` holds the nodes seen).
void walk_subschemas(const json::Value& root, const json::Value& node, KeywordEntries& map, std::string path,
                     NodeSet& visited);

// Marks, under `path`, the constraints of `schema` that no string can violate: "type" admitting
// strings, "anyOf"/"oneOf" with a member accepting every string, recursively through "items",
// the combinators and "$ref"s resolved in `root` (marked at the target's own pointer).
void mark_string_only_constraints(const json::Value& root, const json::Value& schema, KeywordEntries& map,
                                  std::string_view path);

}  // namespace vt::jcover
