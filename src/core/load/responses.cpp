/*
 * Builds an operation's response coverage. build_responses walks the "responses" object, resolves
 * a response "$ref" through the RefResolver, reads each status key into a pattern, and has
 * build_content build the bodies of each response. build_content parses each media type key, drops
 * keys whose type and subtype were already built, and builds each body through build_media_type,
 * which hydrates the schema and runs the schema-record steps. When a memo is given, a schema met
 * again under the same key and draft reuses the earlier outcome. Finally order_responses puts
 * patterns with more known positions first.
 */
#include "core/load/responses.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "core/content.h"
#include "core/load/schema_coverage.h"
#include "core/load/schema_record.h"
#include "core/load/status_pattern.h"
#include "jcover/marking.h"

namespace vt::core {

namespace {

// A missing or non-string "description" gives an empty string.
std::string description_of(const json::Value& response) {
  const json::Value* description = response.find("description");
  return description != nullptr && description->is_string() ? description->as_string() : std::string();
}

// Only type and subtype are compared, so media type parameters do not tell two keys apart:
// "application/json; charset=utf-8" after "application/json" is reported against the earlier one's
// essence.
std::optional<BuildError> duplicate_error(const std::string& key, const http::MediaType& media,
                                          const std::vector<ContentCoverage>& built) {
  for (const ContentCoverage& earlier : built) {
    if (earlier.parsed.type == media.type && earlier.parsed.subtype == media.subtype) {
      return invalid_value("`" + key + "` duplicates `" + earlier.parsed.essence() + "`", "content");
    }
  }
  return std::nullopt;
}

}  // namespace

void order_responses(std::vector<ResponseEntry>& responses) {
  auto more_known = [](const ResponseEntry& a, const ResponseEntry& b) {
    return known_positions(a.pattern) > known_positions(b.pattern);
  };
  // Exact codes are the rule: most lists are in order as read, and are left as they are.
  if (std::is_sorted(responses.begin(), responses.end(), more_known)) return;
  // A stable sort keeps read order among patterns with equal known positions.
  std::stable_sort(responses.begin(), responses.end(), more_known);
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
  documented.reserve(responses->size());
  std::optional<ResponseEntry> default_response;
  for (const auto& [key, value] : responses->as_object()) {
    const json::Value* response = &value;
    if (const json::Value* ref = value.find("$ref")) {
      // False: a response reference does not change the base for later references.
      auto target = resolver.resolve_ref(*ref, false);
      if (!target) {
        errors.push_back(std::move(target).error());
        // Returning here drops every entry built so far and leaves `coverage` untouched, while
        // errors that earlier build_content calls pushed stay in `errors`.
        return;
      }
      response = target.value();
    }
    // The default response is set aside and never takes part in the ordering of status patterns.
    if (key == "default") {
      ResponseEntry entry = ResponseEntry::default_record();
      entry.description = description_of(*response);
      entry.bodies = build_content(*response, resolver.document(), resolver.shared_targets(), draft, errors,
                                   &resolver.validators, &resolver.contents);
      default_response = std::move(entry);
      continue;
    }
    auto pattern = parse_status_pattern(key);
    if (!pattern) {
      errors.push_back(std::move(pattern).error());
      return;
    }
    ResponseEntry entry;
    entry.pattern = pattern.value();
    entry.description = description_of(*response);
    // Errors of single media types do not stop the loop; a failing media type is just missing from
    // `bodies`.
    entry.bodies = build_content(*response, resolver.document(), resolver.shared_targets(), draft, errors,
                                 &resolver.validators, &resolver.contents);
    documented.push_back(std::move(entry));
  }
  order_responses(documented);
  coverage.responses = std::move(documented);
  // has_default keeps whether the document gave a default, since default_response is filled either
  // way.
  coverage.has_default = default_response.has_value();
  if (default_response) {
    coverage.default_response = std::move(*default_response);
  } else {
    coverage.default_response = ResponseEntry::default_record();
    coverage.default_response.description = "Default";
  }
  // Unexpected responses recorded earlier on this coverage are dropped with the documented set
  // they were measured against.
  coverage.unexpected_responses.clear();
}

BuildOutcome<ContentCoverage> build_media_type(const json::Value& schema, http::MediaType parsed,
                                               const json::Value& document, hydration::SharedTargets* targets,
                                               jsonschema::Draft draft, ValidatorCache* validators) {
  // Starts true, so unless hydration reports otherwise the record treats references as possibly
  // unresolved.
  bool fragile = true;
  auto hydrated = hydrate_schema(schema, document, targets, &fragile);
  if (!hydrated) return std::move(hydrated).error();
  const bool xml = is_xml_media_type(parsed.type, parsed.subtype);
  SchemaRecordSteps steps;
  steps.draft = draft;
  steps.references_resolve = !fragile;
  steps.validators = validators;
  // Only a response of this very media type is decoded, so only XML media types read hints.
  steps.xml_hints = xml;
  // The lambda captures the cache's shared parts by value when a cache is given, else null, and
  // passes them to the property-name marking.
  steps.before_walk = [parts = validators != nullptr ? validators->shared_parts() : nullptr](
                          const json::Value& built, jcover::KeywordEntries& map) {
    jcover::mark_binary_body_entries(built, map);
    jcover::mark_property_name_entries(built, map, parts.get());
    return true;
  };
  // A media type that is neither XML nor JSON, such as "text/plain", gets an untraceable record.
  steps.untraceable = !xml && !is_json_media_type(parsed.type, parsed.subtype);
  auto built = build_schema_record(std::move(hydrated).value(), steps);
  if (!built) return std::move(built).error();
  ContentCoverage coverage;
  keep_schema_record(std::move(built).value(), coverage);
  coverage.media_type = parsed.essence();
  coverage.parsed = std::move(parsed);
  return coverage;
}

const std::string& media_type_build_context(std::string& context, const std::string& key,
                                            jsonschema::Draft draft) {
  // The key as written stays part of the context: the parsed media type keeps it.
  context.assign(key);
  context.push_back('\0');
  context.push_back(static_cast<char>(draft));
  return context;
}

std::vector<ContentCoverage> build_content(const json::Value& response, const json::Value& document,
                                           hydration::SharedTargets* targets, jsonschema::Draft draft,
                                           std::vector<BuildError>& errors, ValidatorCache* validators,
                                           BuildMemo<ContentCoverage>* memo) {
  std::vector<ContentCoverage> built;
  const json::Value* content = response.find("content");
  // A missing or non-object "content" gives no bodies and no error.
  if (content == nullptr || !content->is_object()) return built;
  built.reserve(content->size());
  // The context's room is the thread's, reused from one media type to the next: it is read before
  // the build runs, and no build reads another response's content.
  thread_local std::string context;
  for (const auto& [key, media] : content->as_object()) {
    const json::Value* schema = media.find("schema");
    if (schema == nullptr) continue;
    // A key that does not parse becomes an InvalidValue naming the key, and the media type is
    // skipped.
    auto parsed = http::parse_media_type(key);
    if (!parsed) {
      errors.push_back(invalid_value(key, "content"));
      continue;
    }
    // Checked against bodies built so far: the first of two colliding keys in object order wins,
    // and one whose build failed is not in `built` and blocks nothing.
    if (auto duplicate = duplicate_error(key, *parsed, built)) {
      errors.push_back(std::move(*duplicate));
      continue;
    }
    // The parsed media type goes into the build's record: nothing reads it after the build.
    auto build = [&] {
      return build_media_type(*schema, std::move(*parsed), document, targets, draft, validators);
    };
    BuildOutcome<ContentCoverage> outcome =
        memo != nullptr ? memo->get_node(*schema, media_type_build_context(context, key, draft), build)
                        : build();
    if (!outcome) {
      errors.push_back(std::move(outcome).error());
      continue;
    }
    built.push_back(std::move(outcome).value());
  }
  // The bodies are sorted only after every key is read, so the duplicate check above follows
  // object order, not specificity.
  order_by_specificity(built);
  return built;
}

}  // namespace vt::core
