// Tracing the Swagger 2.0 records of a routed operation (path, query, header and formData
// parameters, and the body parameter) against one interaction. Arrays follow the parameter's
// collection format; a "multi" array is every value sent under its name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/interaction.h"
#include "core/parameter.h"
#include "core/trace/path_params.h"
#include "core/trace/query.h"
#include "core/trace/typed_values.h"
#include "json/value.h"

namespace vt::core {

// Traces the record at its location (see trace_parameter): path, query, header and formData
// parameters, and the body parameter. Swagger 2.0 has no cookie parameters: such a record is left
// untouched.
void trace_swagger_parameter(const SwaggerForm& form, const PathParams& path_params,
                             const Interaction& interaction, const RequestParts& parts, Parameter& record,
                             const RenameMap* renames, double timestamp);

// One candidate per admitted kind (at least one); arrays split by the collection format, a multi
// text kept whole.
void decode_query_collection_value(std::string_view text, AllowedTypes decoding, CollectionFormat format,
                                   const json::Value& schema, TypedCandidates& out);
// One value, the first admitted kind that fits.
json::Value decode_query_collection_single(std::string_view text, AllowedTypes decoding,
                                           CollectionFormat format, const json::Value& schema);
// The array a collection-format text spells (items typed, never split further); a multi text as
// one string.
json::Value split_query_collection(CollectionFormat format, std::string_view text, const json::Value& schema);

// The decoded value of the next form-urlencoded pair named `name` at or after `position` (a byte
// offset into the body, advanced past the pair), or nothing when no such pair is left.
std::optional<std::string> next_form_value(std::string_view body, std::string_view name,
                                           std::size_t& position);
// Every value sent under `name`, in order.
std::vector<std::string> collect_form_values(std::string_view body, std::string_view name);

}  // namespace vt::core
