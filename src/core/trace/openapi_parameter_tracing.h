// Tracing the OpenAPI 3 records of a routed operation (path, query, header and cookie parameters,
// and one record per request-body media type) against one interaction: find the record's value
// in the request, decode it into typed candidates, trace each and count the record present.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/interaction.h"
#include "core/parameter.h"
#include "core/trace/path_params.h"
#include "core/trace/query.h"
#include "json/value.h"

namespace vt::core {

// Traces the record at its location (see trace_parameter): path, query, header and cookie
// parameters, and request bodies. OpenAPI 3 has no form fields: such a record is left untouched.
void trace_openapi_parameter(const OpenApiForm& form, const PathParams& path_params,
                             const Interaction& interaction, const RequestParts& parts, Parameter& record,
                             const RenameMap* renames, double timestamp);

// The still percent-encoded value of the path parameter `name`; the first one of that name wins.
std::optional<std::string_view> path_parameter_value(const PathParams& path_params, std::string_view name);

// The path parameter's value for the record, percent-decoded; nothing when absent or when the
// decoded bytes are not UTF-8.
std::optional<std::string> decoded_path_value(const PathParams& path_params, const std::string& name,
                                              const RenameMap* renames);

// The elements of one array sent as repeated names (id=1&id=2), typed by the schema's "items".
json::Value items_from_values(const std::vector<std::string>& values, const json::Value& schema);

// An object sent as one query name per property (R=100&G=200); properties without a value are
// left out.
json::Value object_from_query_properties(const QueryTable& query, const json::Value& properties);

}  // namespace vt::core
