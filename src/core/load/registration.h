// Registration of the document's paths: full paths, routes, unroutable reasons, conflicts,
// parsed fallback templates and '#'-folded paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace vt::core {

// The path item of base path + key, created empty when new.
PathItem& register_path(CoverageModel& model, std::string_view key);

void add_parsed_template(CoverageModel& model, const std::string& full_path);

// Inserts the route into the router and records a refusal or a conflict.
void register_route(CoverageModel& model, const std::string& full_path, std::string_view route);

}  // namespace vt::core
