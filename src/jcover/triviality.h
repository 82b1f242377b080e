// Conservative questions about a schema: does it accept every instance, reject every instance,
// is a key a mere annotation. True means certainly so; false only that it was not established.
// Pure functions of the JSON value; the reference-following variant also reads the root.
#pragma once

#include <string_view>
#include <unordered_set>

#include "json/value.h"
#include "jsonschema/vocabulary.h"

namespace vt::jcover {

// Node identities (the addresses of values inside one schema).
using NodeSet = std::unordered_set<const json::Value*>;

// Any "x-" extension, and the words the keyword vocabulary calls annotations.
bool is_annotation_keyword(std::string_view key);

bool is_trivially_true(const json::Value& schema);
// The same for an object the caller found no binding member in (see binds_schema), which is
// then not looked for again.
bool is_trivially_true_unbound(const json::Value& schema);
bool is_trivially_false(const json::Value& schema);

// What one member of a schema object tells by itself (`word`: the key's row in the keyword
// vocabulary, null for none). A binding member keeps the object from being trivially true
// whatever else it holds; only a member that may falsify ("not", "enum", "const") can make it
// trivially false. So an object with a binding member and none that may falsify is neither,
// which a walk over its members knows without asking the two questions above.
bool binds_schema(std::string_view key, const jsonschema::KeywordInfo* word);
bool may_falsify_schema(std::string_view key);

// A subschema keyword that cannot fail whatever the instance ("not" of a trivially false
// schema, "items" and the additional/unevaluated keywords of a trivially true one, empty
// "properties"/"patternProperties").
bool is_trivial_subschema_keyword(std::string_view key, const json::Value& value);
// The members' single "type"s together name all seven JSON types (false for no members).
bool covers_all_types(const json::Array& members);
// Every member except `skip` is an annotation or a trivial subschema keyword.
bool other_keys_trivial(const json::Value& object, std::string_view skip);

// As `is_trivially_true`, looking through "$ref" (resolved in `root`). `visited` holds the
// chain of targets being examined (callers pass a set holding the schema itself); it comes
// back as it was given. A reference cycle is never trivially true.
bool is_trivially_true_following_refs(const json::Value& schema, const json::Value& root, NodeSet& visited);
bool is_trivial_subschema_keyword_following_refs(std::string_view key, const json::Value& value,
                                                 const json::Value& root, NodeSet& visited);
bool other_keys_trivial_following_refs(const json::Value& object, std::string_view skip,
                                       const json::Value& root, NodeSet& visited);

}  // namespace vt::jcover
