/*
 * Builds the coverage records for the media types of a response's "content". Each entry with a
 * schema is parsed, checked against earlier media types, hydrated, given a validator and a keyword
 * map, and kept only if every step succeeds. A failing step appends a BuildError and drops just
 * that media type, so one bad entry never stops the others. The keyword map is filled by marking
 * passes before and after the schema walk. Media types that are neither JSON nor XML keep their
 * entries only as untraceable, and the finished list puts more specific media ranges first.
 */
#include "core/openapi/content.h"

#include <algorithm>
#include <utility>

#include "core/openapi/schema_coverage.h"
#include "core/openapi/validator_build.h"
#include "jcover/marking.h"

namespace vt::core {

namespace {

// A media type whose bodies tracing cannot decode keeps its entries only to report them.
void mark_untraceable_media_type(jcover::KeywordMap& map) {
  // Each entry is reset to a default before its kind is set, so no earlier marking survives; here
  // the polarity field carries the untraceable reason.
  for (auto& [pointer, entry] : map.entries) {
    entry = jcover::KeywordEntry{};
    entry.kind = jcover::EntryKind::untraceable;
    entry.polarity = static_cast<std::uint8_t>(jcover::UntraceableReason::untraceable_media_type);
  }
}

// Only type and subtype are compared, so "application/json; charset=utf-8" after
// "application/json" is reported as a duplicate and skipped.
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

// "application/problem+json" matches through the suffix rule; "text/plain" and "text/x-json" do
// not.
bool is_json_media_type(std::string_view type, std::string_view subtype) {
  if (type == "text") return subtype == "json";
  if (type != "application") return false;
  return subtype == "json" || subtype == "x-json" || subtype == "jwt" || subtype == "jose+jwe" ||
         subtype.ends_with("+json");
}

bool is_xml_media_type(std::string_view type, std::string_view subtype) {
  return subtype == "xml" && (type == "application" || type == "text");
}

int media_range_specificity(const ContentCoverage& content) {
  return (content.parsed.type != "*") + (content.parsed.subtype != "*");
}

void order_by_specificity(std::vector<ContentCoverage>& contents) {
  // Stable, so entries of equal specificity keep the order in which the document listed them.
  std::stable_sort(contents.begin(), contents.end(), [](const ContentCoverage& a, const ContentCoverage& b) {
    return media_range_specificity(a) > media_range_specificity(b);
  });
}

std::vector<ContentCoverage> build_content(const json::Value& response, const json::Value& document,
                                           jsonschema::Draft draft, std::vector<BuildError>& errors,
                                           ValidatorCache* validators) {
  std::vector<ContentCoverage> built;
  const json::Value* content = response.find("content");
  if (content == nullptr || !content->is_object()) return built;
  for (const auto& [key, media] : content->as_object()) {
    const json::Value* schema = media.find("schema");
    // A media type without a schema is passed over without an error.
    if (schema == nullptr) continue;
    auto parsed = http::parse_media_type(key);
    if (!parsed) {
      errors.push_back(invalid_value(key, "content"));
      continue;
    }
    if (auto duplicate = duplicate_error(key, *parsed, built)) {
      errors.push_back(std::move(*duplicate));
      continue;
    }
    auto hydrated = hydrate_schema(*schema, document);
    if (!hydrated) {
      errors.push_back(std::move(hydrated).error());
      continue;
    }
    ContentCoverage coverage;
    coverage.schema = std::move(hydrated).value();
    coverage.xml_hints = build_xml_hints(coverage.schema);
    ValidatorBuildResult validator = build_validator(coverage.schema, draft, validators);
    if (!validator) {
      errors.push_back(validator_failed(validator.error()));
      continue;
    }
    jcover::mark_binary_body_entries(coverage.schema, coverage.keywords);
    jcover::mark_property_name_entries(coverage.schema, coverage.keywords);
    if (auto walk_error = walk_schema(coverage.schema, draft, coverage.keywords)) {
      errors.push_back(std::move(*walk_error));
      continue;
    }
    jcover::propagate_valid_only(coverage.keywords.entries);
    mark_invalid_patterns(validator.value().removed_patterns, coverage.keywords);
    if (!is_json_media_type(parsed->type, parsed->subtype) && !is_xml_media_type(parsed->type, parsed->subtype)) {
      mark_untraceable_media_type(coverage.keywords);
    }
    coverage.media_type = parsed->essence();
    coverage.parsed = std::move(parsed).value();
    coverage.validator = std::move(validator.value().validator);
    built.push_back(std::move(coverage));
  }
  // Sorting only after the loop keeps duplicate detection in document order: of two equal media
  // types, the first listed is the one kept.
  order_by_specificity(built);
  return built;
}

}  // namespace vt::core
