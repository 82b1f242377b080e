// The operations a load will build, walked before anything is built.
#pragma once

#include <functional>
#include <string_view>

#include "core/load/ref_resolver.h"
#include "json/value.h"

namespace vt::core {

// Every operation the operation builders will meet, in their order: the method key, the operation
// object and the path item's own "parameters" (path items behind a reference into the document
// included; other files are left to the builders). Keys that name no method are skipped.
using OperationVisitor = std::function<void(std::string_view key, const json::Value& operation,
                                            const json::Array& path_parameters)>;
void visit_operations(const json::Value& document, const OperationVisitor& visit);

// The target of a reference into the document itself ("#/..."); nullptr for any other reference
// or a pointer that names nothing.
const json::Value* local_reference_target(const json::Value& ref, const json::Value& document);

}  // namespace vt::core
