// Builds the operation of one method key of a path item: its parameters (path-level, then its
// own, then implicit path parameters), request bodies and documented responses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/load/ref_resolver.h"
#include "core/method_table.h"
#include "core/parameter.h"
#include "json/value.h"

namespace vt::core {

// Keys that are not method names are ignored. A value that is not an object still makes an
// operation, holding the path-level and implicit path parameters only. Problems are recorded
// in the resolver's build errors under this path key and method. The resolver's dialect picks
// build_operation_v2 (Swagger 2.0) or build_operation_v3.
void build_operation(MethodTable& table, std::string_view key, std::string_view path_key,
                     const json::Value& value, RefResolver& resolver, const json::Array& path_parameters);
void build_operation_v3(MethodTable& table, std::string_view key, std::string_view path_key,
                        const json::Value& value, RefResolver& resolver, const json::Array& path_parameters);
// Body and form parameters take their media types from the operation's (or the document's)
// "consumes"; responses are read from "content" as in OpenAPI 3, so Swagger 2.0 "schema"
// responses get no bodies.
void build_operation_v2(MethodTable& table, std::string_view key, std::string_view path_key,
                        const json::Value& value, RefResolver& resolver, const json::Array& path_parameters);

// What a Swagger 2.0 operation accepts, from its "consumes" array (else the document's).
struct ConsumedMediaTypes {
  // Set only when every entry is a string naming a form, multipart or plain-text type: the first.
  std::optional<std::string> form;
  // The first string entry; "application/json" without one.
  std::string body = "application/json";
};
ConsumedMediaTypes consumed_media_types(const json::Value& operation, const json::Value& document);

// An OpenAPI 3 request body of one media type (its media type object with a "schema"), built
// as the operation builder's memo would build it, and the context that memo keys it by.
BuildOutcome<Parameter> build_request_body_once(const std::string& media_type, const json::Value& media,
                                                RefResolver& resolver);
// The context is written into `context` (whose room is reused from one body to the next), which
// is returned.
const std::string& request_body_build_context(std::string& context, const std::string& media_type,
                                              SchemaDialect dialect);

// Replaces, in place, the first parameter with the same location and name; otherwise appends.
void merge_parameter(std::vector<Parameter>& parameters, Parameter parameter);

// Every "{name}" of the template without a declared path parameter gets a string path
// parameter built by the dialect's path builder. The name runs to the next "}" (or the end);
// "{}" names nothing.
void add_implicit_path_parameters(const RefResolver& resolver, std::vector<Parameter>& parameters,
                                  std::string_view path_template);

}  // namespace vt::core
