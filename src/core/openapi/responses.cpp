/*
 * Builds an operation's response coverage from its "responses" object. Each entry is resolved
 * through a $ref when it has one, then gets its description and content bodies. The "default" key
 * is kept apart, and every other key must parse as a status pattern. The documented entries are
 * sorted most specific first. A record described as "Default" stands in when the document gives no
 * default.
 */
#include "core/openapi/responses.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "core/openapi/content.h"
#include "core/openapi/schema_coverage.h"
#include "core/openapi/status_pattern.h"

namespace vt::core {

namespace {

// Yields an empty string when the description is absent or is not a string.
std::string description_of(const json::Value& response) {
  const json::Value* description = response.find("description");
  return description != nullptr && description->is_string() ? description->as_string() : std::string();
}

}  // namespace

void order_responses(std::vector<ResponseEntry>& responses) {
  std::stable_sort(responses.begin(), responses.end(), [](const ResponseEntry& a, const ResponseEntry& b) {
    // Entries with more known positions come first, and stable_sort keeps document order among
    // ties.
    return known_positions(a.pattern) > known_positions(b.pattern);
  });
}

void build_responses(ResponseCoverage& coverage, const json::Value& operation, RefResolver& resolver,
                     jsonschema::Draft draft, std::vector<BuildError>& errors) {
  const json::Value* responses = operation.find("responses");
  if (responses == nullptr) return;
  if (!responses->is_object()) {
    errors.push_back(invalid_type("responses", jcover::kTypeObject));
    return;
  }
  std::vector<ResponseEntry> documented;
  std::optional<ResponseEntry> default_response;
  for (const auto& [key, value] : responses->as_object()) {
    const json::Value* response = &value;
    if (const json::Value* ref = value.find("$ref")) {
      auto target = resolver.resolve_ref(*ref, false);
      if (auto* error = std::get_if<BuildError>(&target)) {
        errors.push_back(std::move(*error));
        // A failed $ref stops the build at once and leaves the coverage unchanged, even for
        // entries already read.
        return;
      }
      response = std::get<const json::Value*>(target);
    }
    if (key == "default") {
      ResponseEntry entry = ResponseEntry::default_record();
      entry.description = description_of(*response);
      entry.bodies = build_content(*response, resolver.document(), draft, errors, &resolver.validators);
      default_response = std::move(entry);
      continue;
    }
    auto pattern = parse_status_pattern(key);
    if (!pattern) {
      errors.push_back(std::move(pattern).error());
      // An unparsable status key stops the build the same way.
      return;
    }
    ResponseEntry entry;
    entry.pattern = pattern.value();
    entry.description = description_of(*response);
    entry.bodies = build_content(*response, resolver.document(), draft, errors, &resolver.validators);
    documented.push_back(std::move(entry));
  }
  order_responses(documented);
  coverage.responses = std::move(documented);
  coverage.has_default = default_response.has_value();
  if (default_response) {
    coverage.default_response = std::move(*default_response);
  } else {
    coverage.default_response = ResponseEntry::default_record();
    coverage.default_response.description = "Default";
  }
  // Unexpected responses left from earlier tracing are dropped, since the documented set was just
  // replaced.
  coverage.unexpected_responses.clear();
}

}  // namespace vt::core
