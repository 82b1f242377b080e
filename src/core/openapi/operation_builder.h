// Builds the operation of one method key of a path item.
#pragma once

#include <string_view>

#include "core/openapi/method_table.h"
#include "core/openapi/ref_resolver.h"
#include "json/value.h"

namespace vt::core {

// Keys that are not method names are ignored. The dialect of the resolver picks the Swagger 2.0
// or the OpenAPI 3 rules.
void build_operation(MethodTable& table, std::string_view key, std::string_view path_key, const json::Value& value,
                     RefResolver& resolver, const json::Array& path_parameters);

}  // namespace vt::core
