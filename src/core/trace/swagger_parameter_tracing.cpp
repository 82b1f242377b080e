/*
 * Routes one Swagger 2.0 parameter record, by its location, to a tracer that pulls the raw text
 * from the path parameters, query, a header or the request body. The tracer decodes that text into
 * typed candidates or a single value and traces the result through RecordTrace. Each tracer builds
 * the RecordTrace before tracing and calls count() last; any file rule falls between the two, so a
 * coverage completed by that rule gets this interaction's time. When no value is found, a tracer
 * returns before building the trace, which leaves the record's presence count unchanged.
 */
#include "core/trace/swagger_parameter_tracing.h"
#include "core/trace/typed_values.h"

#include <variant>

#include "core/trace/body_decoding.h"
#include "core/trace/openapi_parameter_tracing.h"
#include "core/trace/record_trace.h"
#include "http/headers.h"
#include "http/media_type.h"
#include "multipart/multipart.h"
#include "url/percent.h"
#include "util/utf8.h"

namespace vt::core {

namespace {

// A multi format counts as repeated values only when the record's decoding admits arrays;
// otherwise only one occurrence of the name is decoded.
bool is_multi_array(CollectionFormat format, const Parameter& record) {
  return format == CollectionFormat::multi && (record.decoding.types & jcover::kTypeArray) != 0;
}

// True only when "type" is present and is the string "file".
bool is_file_schema(const json::Value& schema) {
  const json::Value* type = schema.find("type");
  return type != nullptr && type->is_string() && type->as_string() == "file";
}

// A file parameter has no "type" keyword the validator could report, so finding it is what
// covers its "/type" entry.
void apply_file_rule(Parameter& record, double timestamp) {
  if (!is_file_schema(record.schema)) return;
  jcover::KeywordMap& map = record.keywords;
  // kNone means the map has no "/type" entry, so there is nothing to cover.
  std::uint32_t entry = map.find("/type");
  if (entry == jcover::KeywordLayout::kNone) return;
  // The fullness is read before the count rises, so count_full can tell whether this increment is
  // the one that filled the entry.
  bool was_full = map.is_full(entry);
  jcover::KeywordCounters& counters = map.counters(entry);
  // The entry's covered time is set only on its first valid count.
  if (counters.valid == 0) counters.covered_at = timestamp;
  ++counters.valid;
  map.count_full(entry, was_full);
  // This may be the entry that completes the record, at this interaction's time (set by count()).
  map.update_all_covered();
}

void trace_candidates(Parameter& record, const TypedCandidates& candidates, double timestamp,
                      bool file_rule) {
  // Constructed first so the coverage state is noted before the candidates or the file rule can
  // change it.
  RecordTrace trace(record, timestamp);
  trace.trace(candidates);
  if (file_rule) apply_file_rule(record, timestamp);
  trace.count();
}

void trace_one(Parameter& record, const json::Value& value, double timestamp, bool file_rule) {
  RecordTrace trace(record, timestamp);
  trace.trace(value);
  if (file_rule) apply_file_rule(record, timestamp);
  trace.count();
}

void trace_path(CollectionFormat format, const PathParams& path_params, Parameter& record,
                const RenameMap* renames, double timestamp) {
  // A name missing from the path parameters, after renames, leaves the record untouched.
  std::optional<std::string> text = decoded_path_value(path_params, record.name, renames);
  if (!text) return;
  TypedCandidates candidates;
  decode_candidates(*text, record.decoding, SwaggerForm{format}, record.schema, candidates);
  trace_candidates(record, candidates, timestamp, false);
}

void trace_query(CollectionFormat format, const RequestParts& parts, Parameter& record, double timestamp) {
  const std::vector<std::string>* values = parts.query.find(record.name);
  if (values == nullptr) return;
  // For a multi array every value sent under the name becomes one array. For ?id=1&id=2 that is
  // one traced value holding both items, not two traced values.
  if (is_multi_array(format, record)) {
    trace_one(record, items_from_values(*values, record.schema), timestamp, false);
    return;
  }
  // Outside multi arrays only the first occurrence is traced: with ?id=1&id=2 and csv, only "1" is
  // decoded.
  if (values->empty()) return;
  TypedCandidates candidates;
  decode_query_collection_value(values->front(), record.decoding, format, record.schema, candidates);
  trace_candidates(record, candidates, timestamp, false);
}

void trace_header(CollectionFormat format, const Interaction& interaction, Parameter& record,
                  double timestamp) {
  const std::string* value = http::get_header(interaction.request.headers, record.name);
  if (value == nullptr) return;
  TypedCandidates candidates;
  decode_candidates(*value, record.decoding, SwaggerForm{format}, record.schema, candidates);
  trace_candidates(record, candidates, timestamp, false);
}

// The request's Content-Type alone chooses the decoding; the body is present once it has one.
void trace_body(const Interaction& interaction, Parameter& record, double timestamp) {
  const http::Request& request = interaction.request;
  const std::string* content_type = http::get_header(request.headers, "content-type");
  if (!request.body || content_type == nullptr) return;
  RecordTrace trace(record, timestamp);
  // A Content-Type that fails to parse, or a body that does not decode, still reaches count(), so
  // presence rises without any value traced.
  if (auto media_type = http::parse_media_type(*content_type); media_type.ok()) {
    if (std::optional<json::Value> value = decode_request_body(*media_type, *request.body, record)) {
      trace.trace(*value);
    }
  }
  trace.count();
}

void trace_multipart_field(CollectionFormat format, std::string_view body, std::string_view boundary,
                           Parameter& record, double timestamp) {
  multipart::MultipartParser parser(body, boundary);
  bool multi = is_multi_array(format, record);
  std::vector<std::string> values;
  while (true) {
    multipart::Step step = parser.next_part();
    auto* part = std::get_if<multipart::Part>(&step);
    if (part == nullptr) break;  // the end, or a malformed part: nothing after it is read
    // Parts without a name, or with another name, are skipped.
    if (!part->name || *part->name != record.name) continue;
    // Invalid UTF-8 in the part body is replaced before decoding.
    std::string text = util::utf8_replace_invalid(part->body);
    if (!multi) {
      json::Value value = decode_query_collection_single(text, record.decoding, format, record.schema);
      // The first part with the name is the only one traced and it gets the file rule; later parts
      // of the same name are ignored.
      trace_one(record, value, timestamp, true);
      return;
    }
    values.push_back(std::move(text));
  }
  // No matching part leaves the record untouched.
  if (values.empty()) return;
  // The file rule is not applied to a collected multi array.
  trace_one(record, items_from_values(values, record.schema), timestamp, false);
}

void trace_form_field(CollectionFormat format, std::string_view body, Parameter& record, double timestamp) {
  if (is_multi_array(format, record)) {
    // Each pair with the name is collected in body order; none found leaves the record untouched.
    std::vector<std::string> values = collect_form_values(body, record.name);
    if (values.empty()) return;
    trace_one(record, items_from_values(values, record.schema), timestamp, false);
    return;
  }
  std::size_t position = 0;
  std::optional<std::string> value = next_form_value(body, record.name, position);
  if (!value) return;
  TypedCandidates candidates;
  decode_query_collection_value(*value, record.decoding, format, record.schema, candidates);
  trace_candidates(record, candidates, timestamp, true);
}

// Only form bodies carry formData fields; anything else leaves the record untouched.
void trace_form_data(CollectionFormat format, const Interaction& interaction, Parameter& record,
                     double timestamp) {
  const http::Request& request = interaction.request;
  const std::string* content_type = http::get_header(request.headers, "content-type");
  if (!request.body || content_type == nullptr) return;
  auto media_type = http::parse_media_type(*content_type);
  if (!media_type.ok()) return;
  // Any multipart subtype is read, but only when its boundary parameter is present.
  if (media_type->type == "multipart") {
    const std::string* boundary = media_type->parameter("boundary");
    if (boundary == nullptr) return;
    trace_multipart_field(format, *request.body, *boundary, record, timestamp);
  } else if (media_type->type == "application" && media_type->subtype == "x-www-form-urlencoded") {
    trace_form_field(format, *request.body, record, timestamp);
  }
}

}  // namespace

void trace_swagger_parameter(const SwaggerForm& form, const PathParams& path_params,
                             const Interaction& interaction, const RequestParts& parts, Parameter& record,
                             const RenameMap* renames, double timestamp) {
  // Each location case returns at once. A location outside these cases does nothing.
  switch (record.location) {
    case ParameterLocation::path:
      trace_path(form.collection_format, path_params, record, renames, timestamp);
      return;
    case ParameterLocation::query:
      trace_query(form.collection_format, parts, record, timestamp);
      return;
    case ParameterLocation::header:
      trace_header(form.collection_format, interaction, record, timestamp);
      return;
    case ParameterLocation::cookie:
      return;
    case ParameterLocation::body:
      trace_body(interaction, record, timestamp);
      return;
    case ParameterLocation::form_data:
      trace_form_data(form.collection_format, interaction, record, timestamp);
      return;
  }
}

// Wraps the format in a SwaggerForm, so decoding takes the collection-format branch rather than
// the style branch.
void decode_query_collection_value(std::string_view text, AllowedTypes decoding, CollectionFormat format,
                                   const json::Value& schema, TypedCandidates& out) {
  decode_candidates(text, decoding, SwaggerForm{format}, schema, out);
}

json::Value decode_query_collection_single(std::string_view text, AllowedTypes decoding,
                                           CollectionFormat format, const json::Value& schema) {
  return decode_typed_value(text, decoding, SwaggerForm{format}, schema);
}

// want_object is false, so the result is always an array, or a whole string for multi.
json::Value split_query_collection(CollectionFormat format, std::string_view text,
                                   const json::Value& schema) {
  return split_value(text, SwaggerForm{format}, false, schema);
}

std::optional<std::string> next_form_value(std::string_view body, std::string_view name,
                                           std::size_t& position) {
  // Pieces are cut at '&'. Worked trace for body "a=1&&b=2" and name "b": piece "a=1" does not
  // match and position becomes 4; the empty piece is skipped and position becomes 5; piece "b=2"
  // matches, returns "2", and leaves position at 9, past the end, so the next call returns
  // nothing.
  while (position < body.size()) {
    std::size_t end = body.find('&', position);
    if (end == std::string_view::npos) end = body.size();
    std::string_view piece = body.substr(position, end - position);
    // The position moves past this pair before the name test, so a repeated call resumes after it,
    // matched or not.
    position = end + 1;
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    std::string_view raw_name = piece.substr(0, eq);
    // Names are compared after form decoding, so "a%20b" or "a+b" matches the name "a b".
    if (url::form_urlencoded_decode(raw_name) != name) continue;
    // A pair without '=' yields an empty value rather than nothing.
    return eq == std::string_view::npos ? std::string() : url::form_urlencoded_decode(piece.substr(eq + 1));
  }
  return std::nullopt;
}

std::vector<std::string> collect_form_values(std::string_view body, std::string_view name) {
  std::vector<std::string> values;
  std::size_t position = 0;
  // Calls repeat until no pair with the name is left, sharing one position so each pair is read
  // once.
  while (std::optional<std::string> value = next_form_value(body, name, position))
    values.push_back(std::move(*value));
  return values;
}

}  // namespace vt::core
