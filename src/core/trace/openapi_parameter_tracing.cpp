/*
 * Finds one OpenAPI 3 record's value in an interaction's request and traces it into the record.
 * trace_openapi_parameter switches on the record's location. Path, header, cookie and plain query
 * texts go through trace_candidates, which decodes one text into typed candidates. Exploded query
 * arrays and objects, and deepObject groups, are first assembled into one JSON value for
 * trace_one. Either way a RecordTrace is built and closed with count, so the record is counted
 * present once its value has been found in the request. Query lookups read the RequestParts that
 * parse_query filled beforehand.
 */
#include "core/trace/openapi_parameter_tracing.h"

#include "core/trace/body_decoding.h"
#include "core/trace/decoding_walk.h"
#include "core/trace/record_trace.h"
#include "core/trace/typed_values.h"
#include "http/headers.h"
#include "http/media_type.h"
#include "url/percent.h"
#include "util/utf8.h"
#include "util/white_space.h"

namespace vt::core {

namespace {

// Repeated query names and one-name-per-property objects are decoded with exploded form rules,
// whatever style the record itself declares.
constexpr DecodeRules kExplodedForm = OpenApiForm{.style = ParameterStyle::form, .explode = true};

// The value of the first "name=value" piece of a Cookie header whose trimmed name is `name`.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  // `start` can end one past the last ';', so `<=` still reads a final piece that has no ';'. With
  // "a=1; b=2" and name "b", the piece " b=2" trims to "b" and yields "2".
  std::size_t start = 0;
  while (start <= header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view piece = header.substr(start, end - start);
    start = end + 1;
    std::size_t eq = piece.find('=');
    // A piece without '=' is skipped rather than read as a name with an empty value.
    if (eq == std::string_view::npos) continue;
    std::string_view piece_name = util::trim_unicode_white_space(piece.substr(0, eq));
    if (piece_name.empty() || piece_name != name) continue;
    return util::trim_unicode_white_space(piece.substr(eq + 1));
  }
  return std::nullopt;
}

// Yields the member only when it is a JSON object, so callers can search it without checking
// again.
const json::Value* object_member(const json::Value& schema, std::string_view key) {
  const json::Value* member = schema.find(key);
  return member != nullptr && member->is_object() ? member : nullptr;
}

// Every candidate is traced against the same record, and the record is then counted once, even
// when decoding yields no candidate.
void trace_candidates(Parameter& record, std::string_view text, const DecodeRules& rules, double timestamp) {
  TypedCandidates candidates;
  decode_candidates(text, record.decoding, rules, record.schema, candidates);
  RecordTrace trace(record, timestamp);
  trace.trace(candidates);
  trace.count();
}

void trace_one(Parameter& record, const json::Value& value, double timestamp) {
  RecordTrace trace(record, timestamp);
  trace.trace(value);
  trace.count();
}

// An absent value, or one that is not UTF-8 after decoding, leaves the record untraced and
// uncounted.
void trace_path(const OpenApiForm& form, const PathParams& path_params, Parameter& record,
                const RenameMap* renames, double timestamp) {
  std::optional<std::string> text = decoded_path_value(path_params, record.name, renames);
  if (!text) return;
  trace_candidates(record, *text, form, timestamp);
}

// name[key]=value pairs; each key typed by its property schema, repeated keys as arrays.
void trace_deep_object(const RequestParts& parts, Parameter& record, double timestamp) {
  auto entry = parts.deep_object.find(record.name);
  if (entry == parts.deep_object.end()) return;
  // A key with no property schema, or a record schema with no object "properties", decodes against
  // the empty schema.
  const json::Value* properties =
      record.schema->is_object() ? object_member(record.schema, "properties") : nullptr;
  constexpr DecodeRules rules = OpenApiForm{.style = ParameterStyle::deep_object, .explode = true};
  json::Object members;
  for (const auto& [key, values] : entry->second.entries()) {
    const json::Value* property = properties != nullptr ? properties->find(key) : nullptr;
    const json::Value& schema = property != nullptr ? *property : empty_schema();
    AllowedTypes decoding = schema_decoding(schema);
    // A key sent once becomes a single member, and a key sent several times becomes an array. For
    // example, f[a]=1&f[b]=2&f[b]=3 gives member a with one decoded value and member b with an
    // array of two.
    if (values.size() == 1) {
      members.emplace_back(key, decode_typed_value(values.front(), decoding, rules, schema));
      continue;
    }
    json::Array items;
    items.reserve(values.size());
    for (const std::string& value : values)
      items.push_back(decode_typed_value(value, decoding, rules, schema));
    members.emplace_back(key, json::Value::array(std::move(items)));
  }
  // A group without keys is neither traced nor counted.
  if (members.empty()) return;
  trace_one(record, json::Value::object(std::move(members)), timestamp);
}

// Reads exploded arrays and objects sent as name.key=value pairs. It returns false, counting
// nothing, when no such pair exists.
bool trace_dotted(const RequestParts& parts, Parameter& record, double timestamp) {
  auto entries = dotted_query_entries(parts.query, record.name);
  if (!entries) return false;
  trace_one(record, value_from_dotted_keys(*entries, record.schema), timestamp);
  return true;
}

// deepObject is handled first. Exploded arrays then read repeated names and fall back to dotted
// keys. Exploded form objects read one name per property and fall back to dotted keys when no
// property was sent. Anything else decodes only the first value of its name.
void trace_query(const OpenApiForm& form, const RequestParts& parts, Parameter& record, double timestamp) {
  if (form.style == ParameterStyle::deep_object) {
    trace_deep_object(parts, record, timestamp);
    return;
  }
  jcover::TypeSet types = record.decoding.types;
  const std::vector<std::string>* values = parts.query.find(record.name);
  if (form.explode && (types & jcover::kTypeArray) != 0) {
    if (values != nullptr) {
      trace_one(record, items_from_values(*values, record.schema), timestamp);
    } else {
      trace_dotted(parts, record, timestamp);
    }
    return;
  }
  // With properties R and G, R=100&G=200 gives an object with both. If neither name is sent,
  // color.R=100 style pairs are tried instead.
  if (form.explode && form.style == ParameterStyle::form && (types & jcover::kTypeObject) != 0) {
    if (const json::Value* properties = object_member(record.schema, "properties")) {
      json::Value object = object_from_query_properties(parts.query, *properties);
      if (object.size() > 0) {
        trace_one(record, object, timestamp);
        return;
      }
    }
    trace_dotted(parts, record, timestamp);
    return;
  }
  // Only the first of repeated values is decoded; later ones are ignored.
  if (values == nullptr || values->empty()) return;
  trace_candidates(record, values->front(), form, timestamp);
}

void trace_header(const OpenApiForm& form, const Interaction& interaction, Parameter& record,
                  double timestamp) {
  const std::string* value = http::get_header(interaction.request.headers, record.name);
  if (value == nullptr) return;
  trace_candidates(record, *value, form, timestamp);
}

void trace_cookie(const OpenApiForm& form, const Interaction& interaction, Parameter& record,
                  double timestamp) {
  const std::string* header = http::get_header(interaction.request.headers, "cookie");
  if (header == nullptr) return;
  // A record whose name matches no cookie piece is left uncounted.
  std::optional<std::string_view> value = cookie_value(*header, record.name);
  if (!value) return;
  trace_candidates(record, *value, form, timestamp);
}

// A body record serves requests whose Content-Type has its essence.
void trace_body(const Interaction& interaction, Parameter& record, double timestamp) {
  const http::Request& request = interaction.request;
  const std::string* content_type = http::get_header(request.headers, "content-type");
  // Without a body or a Content-Type header the record is not counted.
  if (!request.body || content_type == nullptr) return;
  auto sent = http::parse_media_type(*content_type);
  if (!sent.ok()) return;
  auto declared = http::parse_media_type(record.media_type);
  if (!declared.ok()) return;
  // Only type and subtype are compared, so parameters such as charset do not matter:
  // "application/json; charset=utf-8" serves an "application/json" record.
  if (sent->type != declared->type || sent->subtype != declared->subtype) return;
  RecordTrace trace(record, timestamp);
  // A body that fails to decode is still counted present.
  if (std::optional<json::Value> value = decode_request_body(*sent, *request.body, record))
    trace.trace(*value);
  trace.count();
}

}  // namespace

void trace_openapi_parameter(const OpenApiForm& form, const PathParams& path_params,
                             const Interaction& interaction, const RequestParts& parts, Parameter& record,
                             const RenameMap* renames, double timestamp) {
  switch (record.location) {
    case ParameterLocation::path:
      trace_path(form, path_params, record, renames, timestamp);
      return;
    case ParameterLocation::query:
      trace_query(form, parts, record, timestamp);
      return;
    case ParameterLocation::header:
      trace_header(form, interaction, record, timestamp);
      return;
    case ParameterLocation::cookie:
      trace_cookie(form, interaction, record, timestamp);
      return;
    case ParameterLocation::body:
      trace_body(interaction, record, timestamp);
      return;
    // Form-data records are neither traced nor counted here.
    case ParameterLocation::form_data:
      return;
  }
}

std::optional<std::string_view> path_parameter_value(const PathParams& path_params, std::string_view name) {
  return path_params.find(name);
}

std::optional<std::string> decoded_path_value(const PathParams& path_params, const std::string& name,
                                              const RenameMap* renames) {
  std::string_view lookup = name;
  if (renames != nullptr) {
    // The rename map is keyed by the record's own name. Without an entry, that name itself is
    // looked up.
    if (auto renamed = renames->find(name); renamed != renames->end()) lookup = renamed->second;
  }
  std::optional<std::string_view> raw = path_parameter_value(path_params, lookup);
  if (!raw) return std::nullopt;
  // Unlike query values, a '+' in a path stays a '+'.
  std::string decoded = url::percent_decode(*raw);
  // Percent escapes can produce bytes that are not UTF-8, and such a value is dropped as absent.
  if (!util::is_valid_utf8(decoded)) return std::nullopt;
  return decoded;
}

json::Value items_from_values(const std::vector<std::string>& values, const json::Value& schema) {
  const json::Value* items = schema.find("items");
  // Without "items", each element decodes against the empty schema. For example, id=1&id=2 still
  // gives a two-element array.
  const json::Value& item_schema = items != nullptr ? *items : empty_schema();
  AllowedTypes decoding = schema_decoding(item_schema);
  json::Array elements;
  elements.reserve(values.size());
  for (const std::string& value : values) {
    elements.push_back(decode_typed_value(value, decoding, kExplodedForm, item_schema));
  }
  return json::Value::array(std::move(elements));
}

json::Value object_from_query_properties(const QueryTable& query, const json::Value& properties) {
  json::Object members;
  // Properties that are not an object give an empty object, which trace_query treats as nothing
  // sent.
  if (!properties.is_object()) return json::Value::object();
  for (const auto& [name, schema] : properties.as_object()) {
    const std::vector<std::string>* values = query.find(name);
    // Properties absent from the query are skipped, and only the first value of each name is used.
    if (values == nullptr || values->empty()) continue;
    members.emplace_back(name,
                         decode_typed_value(values->front(), schema_decoding(schema), kExplodedForm, schema));
  }
  return json::Value::object(std::move(members));
}

}  // namespace vt::core
