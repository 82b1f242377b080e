/*
 * Answers which JSON types a schema admits, and whether it describes a numeric or a binary string,
 * by reading its keywords after following "$ref"s that resolve inside the value being examined.
 * The type answer recurses into anyOf, oneOf and allOf members, one level deeper each. It gives up
 * at the depth limit, or when the stack runs low, by answering every type with no error. The first
 * member whose "type" is malformed ends the whole answer with its error.
 */
#include "jcover/inspection.h"

#include "jcover/internal/text.h"
#include "jcover/triviality.h"
#include "json/pointer.h"
#include "json/writer.h"
#include "util/stack.h"

namespace vt::jcover {

namespace {

using json::Value;

// Follows "$ref"s looked up inside the value being examined, as long as each lookup succeeds.
// A lookup always descends, so the chain ends; a reference to the value itself ("#") stops it.
const Value& follow_local_refs(const Value& schema) {
  const Value* current = &schema;
  while (current->is_object()) {
    const Value* ref = current->find("$ref");
    if (!ref || !ref->is_string() || ref->as_string().empty() || ref->as_string().front() != '#') break;
    // The pointer is resolved against the current value, not a document root, so "#/definitions/x"
    // is found only when the current schema itself holds "definitions".
    const Value* target = json::resolve_pointer(*current, std::string_view(ref->as_string()).substr(1));
    if (!target || target == current) break;
    current = target;
  }
  return *current;
}

TypeSet kind_bit(const Value& v) {
  switch (v.type()) {
    case json::Type::null:
      return kTypeNull;
    case json::Type::boolean:
      return kTypeBoolean;
    case json::Type::number:
      return kTypeNumber;
    case json::Type::string:
      return kTypeString;
    case json::Type::array:
      return kTypeArray;
    case json::Type::object:
      return kTypeObject;
  }
  return 0;
}

TypeSetResult failure(TypeSetError::Kind kind, std::string text) {
  return TypeSetResult{0, TypeSetError{kind, std::move(text)}};
}

// One type name; nullopt for "file", which admits anything.
std::optional<TypeSet> name_types(const std::string& name, std::optional<TypeSetError>& error) {
  if (name == "file") return std::nullopt;
  TypeSet bit = type_name_bit(name);
  if (!bit) error = TypeSetError{TypeSetError::Kind::invalid_value, name};
  return bit;
}

// An empty array gives no type (0), and "file" anywhere in an array answers every type at once
// without checking later elements. A non-string element fails with its compact JSON, e.g.
// ["string", 5] with text "5".
TypeSetResult type_member_set(const Value& type) {
  std::optional<TypeSetError> error;
  if (type.is_string()) {
    auto types = name_types(type.as_string(), error);
    if (error) return TypeSetResult{0, error};
    return TypeSetResult{types.value_or(kAnyType), std::nullopt};
  }
  if (!type.is_array()) return failure(TypeSetError::Kind::invalid_type, std::string());
  TypeSet result = 0;
  for (const Value& element : type.as_array()) {
    if (!element.is_string()) return failure(TypeSetError::Kind::invalid_value, json::write_compact(element));
    auto types = name_types(element.as_string(), error);
    if (error) return TypeSetResult{0, error};
    if (!types) return TypeSetResult{kAnyType, std::nullopt};
    result |= *types;
  }
  return TypeSetResult{result, std::nullopt};
}

TypeSetResult type_set_at(const Value& given, std::size_t depth) {
  // Every type with no error stands for unknown: a non-object, {}, too deep a nesting or a low
  // stack.
  const Value& schema = follow_local_refs(given);
  if (!schema.is_object() || schema.size() == 0 || depth > internal::kMaxSchemaDepth ||
      util::stack_nearly_exhausted()) {
    return TypeSetResult{};
  }
  if (const Value* type = schema.find("type")) return type_member_set(*type);
  // Only the first of anyOf and oneOf that is present is read, and a non-array one answers every
  // type. E.g. anyOf [{"type":"string"},{"const":null}] gives kTypeString | kTypeNull.
  for (std::string_view key : {"anyOf", "oneOf"}) {
    const Value* members = schema.find(key);
    if (!members) continue;
    if (!members->is_array()) return TypeSetResult{};
    TypeSet result = 0;
    for (const Value& member : members->as_array()) {
      TypeSetResult r = type_set_at(member, depth + 1);
      if (!r.ok()) return r;
      result |= r.types;
    }
    return TypeSetResult{result, std::nullopt};
  }
  // The intersection starts from every type, so an empty allOf admits all, while a non-array allOf
  // is passed over for enum. E.g. allOf [{"type":["string","null"]},{"enum":[null]}] gives
  // kTypeNull.
  if (const Value* all = schema.find("allOf"); all && all->is_array()) {
    TypeSet result = kAnyType;
    for (const Value& member : all->as_array()) {
      TypeSetResult r = type_set_at(member, depth + 1);
      if (!r.ok()) return r;
      result &= r.types;
    }
    return TypeSetResult{result, std::nullopt};
  }
  if (const Value* e = schema.find("enum"); e && e->is_array()) {
    TypeSet result = 0;
    for (const Value& member : e->as_array()) result |= kind_bit(member);
    return TypeSetResult{result, std::nullopt};
  }
  if (const Value* c = schema.find("const")) return TypeSetResult{kind_bit(*c), std::nullopt};
  return TypeSetResult{};
}

}  // namespace

TypeSetResult schema_type_set(const Value& schema) { return type_set_at(schema, 0); }

// The pattern test is a substring search and decides alone, even when enum or const sit beside it.
bool is_numeric_string_schema(const Value& given) {
  const Value& schema = follow_local_refs(given);
  if (!schema.is_object()) return false;
  if (const Value* pattern = schema.find("pattern"); pattern && pattern->is_string()) {
    const std::string& text = pattern->as_string();
    return text.find("\\d") != std::string::npos || text.find("[0-9]") != std::string::npos;
  }
  // A string counts when it is within 64-bit integer range, such as "-12" or "+7"; an enum, even
  // an empty one, settles the answer and const is not read.
  if (const Value* e = schema.find("enum"); e && e->is_array()) {
    for (const Value& member : e->as_array()) {
      if (member.is_number()) return true;
      if (member.is_string() && internal::is_64_bit_integer_text(member.as_string())) return true;
    }
    return false;
  }
  const Value* c = schema.find("const");
  return c && c->is_number();
}

// References are not followed here, and "type" must be the string itself, so ["string"] fails.
bool is_binary_string_schema(const Value& schema) {
  if (!schema.is_object()) return false;
  const Value* type = schema.find("type");
  const Value* format = schema.find("format");
  if (!type || !type->is_string() || type->as_string() != "string") return false;
  if (!format || !format->is_string() || format->as_string() != "binary") return false;
  for (const auto& [key, value] : schema.as_object()) {
    if (key != "type" && key != "format" && !is_annotation_keyword(key)) return false;
  }
  return true;
}

}  // namespace vt::jcover
