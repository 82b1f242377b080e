/*
 * Builds JSON values from flat, named pieces of text. Multipart and form bodies become objects
 * whose members are typed one at a time by member_value, which prefers a property's explicit
 * encoding over its schema; a JSON part keeps its parsed value. Dotted keys go through a mutual
 * recursion. value_from_dotted_keys chooses object, array or leaf by the schema's "type".
 * dotted_object and dotted_array group entries by their first segment and pass each group to
 * value_from_entries, which makes a leaf or recurses with the remaining sub-keys.
 */
#include "core/trace/decoding_walk.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "core/content.h"
#include "core/trace/typed_values.h"
#include "http/media_type.h"
#include "json/pointer.h"
#include "json/reader.h"
#include "multipart/multipart.h"
#include "url/percent.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace vt::core {

namespace {

// Form style with explode, used for untyped fields and for every leaf.
constexpr DecodeRules kExplodedForm = OpenApiForm{.style = ParameterStyle::form, .explode = true};

// A field of a form or multipart body: typed by its property schema and encoding when the schema
// names it, else left untyped (null, a boolean or text).
json::Value member_value(std::string_view name, std::string_view text, const json::Value& schema,
                         const PropertyEncodings& encodings) {
  const json::Value* properties = schema.find("properties");
  const json::Value* property =
      properties != nullptr && properties->is_object() ? properties->find(name) : nullptr;
  // A field the schema does not name is decoded with kUntypedDecoding against the empty schema.
  if (property == nullptr) return decode_typed_value(text, kUntypedDecoding, kExplodedForm, empty_schema());
  auto encoding = encodings.find(std::string(name));
  // An entry for the field in `encodings` overrides the decoding derived from its property schema.
  AllowedTypes decoding = encoding != encodings.end() ? encoding->second : schema_decoding(*property);
  DecodeRules rules = OpenApiForm{.style = decoding.style, .explode = decoding.explode};
  return decode_typed_value(text, decoding, rules, *property);
}

// A JSON part keeps its own value when it parses.
std::optional<json::Value> json_part_value(const multipart::Part& part) {
  // Only a part that carries a content type is tried. If it is not JSON or does not parse,
  // multipart_to_object falls back to typing the part's text.
  if (!part.content_type) return std::nullopt;
  auto media_type = http::parse_media_type(*part.content_type);
  if (!media_type.ok() || !is_json_media_type(media_type->type, media_type->subtype)) return std::nullopt;
  auto value = json::parse_json_text(part.body);
  if (!value.ok()) return std::nullopt;
  return std::move(value).value();
}

json::Value leaf(std::string_view text, const json::Value& schema) {
  return decode_typed_value(text, schema_decoding(schema), kExplodedForm, schema);
}

bool has_type(const json::Value& schema, std::string_view name) {
  const json::Value* type = schema.find("type");
  return type != nullptr && type->is_string() && type->as_string() == name;
}

// "+"? digits, below 2^32.
std::optional<std::uint32_t> element_index(std::string_view head) {
  // One leading plus is accepted: "+3" gives 3, while "" and "+" give none.
  if (!head.empty() && head.front() == '+') head.remove_prefix(1);
  if (head.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : head) {
    if (!util::is_ascii_digit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so the 64-bit value never grows far; "4294967296" fails on its
    // last digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

json::Value dotted_object(const DottedEntries& entries, const json::Value& schema) {
  const json::Value* properties = schema.find("properties");
  // A "properties" that is not an object is ignored, so every member falls back to the empty
  // schema.
  if (properties != nullptr && !properties->is_object()) properties = nullptr;
  // std::map sorts the groups by head, so members come out in key order, not arrival order. For
  // example, ("b.x","1") and ("a","2") give groups a: [("","2")] and b: [("x","1")].
  std::map<std::string_view, DottedEntries> groups;
  for (const auto& [key, value] : entries) {
    auto [head, rest] = split_first_segment(key);
    groups[head].emplace_back(rest, value);
  }
  json::Object members;
  members.reserve(groups.size());
  for (const auto& [head, group] : groups) {
    const json::Value* member_schema = properties != nullptr ? properties->find(head) : nullptr;
    members.emplace_back(std::string(head),
                         value_from_entries(group, member_schema ? *member_schema : empty_schema()));
  }
  return json::Value::object(std::move(members));
}

json::Value dotted_array(const DottedEntries& entries, const json::Value& schema) {
  const json::Value* items = schema.find("items");
  const json::Value& item_schema = items != nullptr && items->is_object() ? *items : empty_schema();
  std::map<std::uint32_t, DottedEntries> groups;
  for (const auto& [key, value] : entries) {
    auto [head, rest] = split_first_segment(key);
    // Heads that are not indices are dropped. The array is dense over the indices present: indices
    // 0, 5 and 9 give three elements in that order, not ten slots.
    if (auto index = element_index(head)) groups[*index].emplace_back(rest, value);
  }
  json::Array elements;
  elements.reserve(groups.size());
  for (const auto& [index, group] : groups) elements.push_back(value_from_entries(group, item_schema));
  return json::Value::array(std::move(elements));
}

}  // namespace

const json::Value& follow_local_ref(const json::Value& schema) {
  const json::Value* ref = schema.find("$ref");
  if (ref == nullptr || !ref->is_string()) return schema;
  std::string_view pointer = ref->as_string();
  while (!pointer.empty() && pointer.front() == '#') pointer.remove_prefix(1);
  const json::Value* target = json::resolve_pointer(schema, pointer);
  return target != nullptr ? *target : schema;
}

json::Value multipart_to_object(std::string_view body, std::string_view boundary, const json::Value& schema,
                                const PropertyEncodings& encodings) {
  const json::Value& followed = follow_local_ref(schema);
  json::Object members;
  multipart::MultipartParser parser(body, boundary);
  while (true) {
    // The parser is read step by step; each step is either a Part or something that ends the loop.
    multipart::Step step = parser.next_part();
    auto* part = std::get_if<multipart::Part>(&step);
    if (part == nullptr) break;  // the end, or a framing error: keep what was read
    // An unnamed part has no member to become, so it is skipped.
    if (!part->name) continue;
    std::string name(*part->name);
    if (auto value = json_part_value(*part)) {
      members.emplace_back(std::move(name), std::move(*value));
      continue;
    }
    // Invalid UTF-8 is replaced before typing, so the typed value holds valid text.
    std::string text = util::utf8_replace_invalid(part->body);
    json::Value value = member_value(name, text, followed, encodings);
    members.emplace_back(std::move(name), std::move(value));
  }
  return json::Value::object(std::move(members));
}

json::Value form_to_object(std::string_view body, const json::Value& schema,
                           const PropertyEncodings& encodings) {
  const json::Value& followed = follow_local_ref(schema);
  json::Object members;
  // Each field becomes a member in body order; a repeated name is appended again, not merged.
  for (auto& [name, value] : url::form_urlencoded_parse(body)) {
    json::Value member = member_value(name, value, followed, encodings);
    members.emplace_back(std::move(name), std::move(member));
  }
  return json::Value::object(std::move(members));
}

json::Value value_from_dotted_keys(const DottedEntries& entries, const json::Value& schema) {
  if (has_type(schema, "object")) return dotted_object(entries, schema);
  if (has_type(schema, "array")) return dotted_array(entries, schema);
  // With no schema type to follow, an empty set of entries has no value, so the result is null.
  if (entries.empty()) return json::Value();
  // Only the first entry is used: ("x","1") followed by ("y","2") gives a leaf from "1".
  return leaf(entries.front().second, schema);
}

json::Value value_from_entries(const DottedEntries& group, const json::Value& schema) {
  // A single entry with no sub-key is the value itself.
  if (group.size() == 1 && group.front().first.empty()) return leaf(group.front().second, schema);
  DottedEntries deeper;
  for (const auto& entry : group) {
    // Bare entries are dropped once deeper ones exist, so "a=1" next to "a.b=2" yields the nested
    // form.
    if (!entry.first.empty()) deeper.push_back(entry);
  }
  // Only bare entries share this head, so the first one wins.
  if (deeper.empty()) return leaf(group.front().second, schema);
  return value_from_dotted_keys(deeper, schema);
}

std::pair<std::string_view, std::string_view> split_first_segment(std::string_view text) {
  std::size_t dot = text.find('.');
  // With no dot, the whole text is the head and the rest is empty, which value_from_entries reads
  // as a leaf.
  if (dot == std::string_view::npos) return {text, std::string_view()};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

}  // namespace vt::core
