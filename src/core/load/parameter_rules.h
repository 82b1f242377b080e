// The readers and tests the parameter and body builders share: serialisation settings of a
// parameter object, the Swagger 2.0 parameter-to-schema conversion, header and media-type tests,
// and the decoding rules of form and multipart body fields.
#pragma once

#include <string>
#include <string_view>

#include "core/load/build_outcome.h"
#include "core/parameter.h"
#include "hydration/shared_targets.h"
#include "jcover/keyword_entries.h"
#include "json/value.h"

namespace vt::core {

// Absent, or not a string: csv. "csv", "ssv", "tsv", "pipes" and (not for path and header
// parameters) "multi"; any other text is InvalidValue {text, "collectionFormat"}.
BuildOutcome<CollectionFormat> read_collection_format(const json::Value& parameter);
BuildOutcome<CollectionFormat> read_collection_format_no_multi(const json::Value& parameter);

// "style" of a path parameter: absent or not a string gives simple; "simple", "label", "matrix";
// any other text is InvalidValue {text, "style"}.
BuildOutcome<ParameterStyle> read_path_style(const json::Value& parameter);
// "style" of a query parameter: absent or not a string gives form, else read_form_style.
BuildOutcome<ParameterStyle> read_query_style(const json::Value& parameter);
// "form", "spaceDelimited", "pipeDelimited", "deepObject" (case-sensitive).
BuildOutcome<ParameterStyle> read_form_style(std::string_view style);

// "host", "transfer-encoding" and "content-length", ASCII letters folded: values a client
// library sets itself, so their constraints cannot be seen violated.
bool is_reserved_header(std::string_view name);

// "text/" followed by anything but the JSON, YAML and XML flavours ("json", "yaml", "xml" and
// the "+json", "+yaml", "+xml" suffixes). Byte-exact, parameters included.
bool is_plain_text_media_type(std::string_view media_type);

// Which members of a Swagger 2.0 parameter object describe its value.
enum class SchemaMembers : std::uint8_t { non_form, form };

// A schema made of those members of the parameter (deep copies), hydrated against the document
// (`fragile` as for hydrate_schema).
BuildOutcome<json::Value> parameter_schema_v2(const json::Value& parameter, SchemaMembers members,
                                              const json::Value& document, hydration::SharedTargets* targets,
                                              bool* fragile = nullptr);

// Marks of a form or multipart body, before the keyword walk: "type": "object" valid only, and
// the string-only constraints of each property (fields always arrive as text). A string "$ref"
// at the top is followed once, inside the schema; its text (without "#") prefixes the pointers.
void mark_form_body_entries(const json::Value& schema, jcover::KeywordEntries& map);

// The decoding of each property of a form or multipart body: its type set and numeric flag,
// and the style and explode flag of its "encoding" entry (form and exploded without one).
// Properties whose type set or style cannot be read get no entry. `encoding` may be null.
PropertyEncodings build_property_encodings(const json::Value& schema, const json::Value* encoding);

}  // namespace vt::core
