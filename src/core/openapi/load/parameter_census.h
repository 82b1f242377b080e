// The count of parameter builds a load will ask for, taken before anything is built.
#pragma once

#include <functional>
#include <string_view>

#include "core/openapi/load/ref_resolver.h"
#include "json/value.h"

namespace vt::core {

// Every operation the operation builders will meet, in their order: the method key, the operation
// object and the path item's own "parameters" (path items behind a reference into the document
// included; other files are left to the builders). Keys that name no method are skipped.
using OperationVisitor =
    std::function<void(std::string_view key, const json::Value& operation, const json::Array& path_parameters)>;
void visit_operations(const json::Value& document, const OperationVisitor& visit);

// The target of a reference into the document itself ("#/..."); nullptr for any other reference
// or a pointer that names nothing.
const json::Value* local_reference_target(const json::Value& ref, const json::Value& document);

// Announces to the resolver's memo every parameter build the operations of `document` will ask
// for, so that each built parameter is kept exactly as long as copies of it are still needed.
// Parameters reached through references to other files are not counted (they are built all the
// same, and kept to the end of the load).
void announce_parameter_builds(RefResolver& resolver);

}  // namespace vt::core
