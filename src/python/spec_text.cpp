/*
 * Parses specification text as JSON or YAML, trying the preferred format first and the other one
 * second, and builds the messages for failed reads and failed parses.
 */
#include "python/spec_text.h"

#include "json/reader.h"
#include "yaml/reader.h"

namespace vt::python {

SpecLoadError SpecLoadError::read_failure(std::string_view reason) {
  return SpecLoadError{Kind::read_failure, "Failed to read file: " + std::string(reason)};
}

// Example: "Parse error:\n  JSON: <json error>\n  YAML: <yaml error>", with JSON listed first
// whichever parser ran first.
SpecLoadError SpecLoadError::parse_failure(std::string_view json_error, std::string_view yaml_error) {
  std::string text = "Parse error:\n  JSON: ";
  text.append(json_error);
  text.append("\n  YAML: ");
  text.append(yaml_error);
  return SpecLoadError{Kind::parse_failure, std::move(text)};
}

Result<json::Value, SpecLoadError> parse_spec_text(std::string_view text, bool yaml_first) {
  // The depth limit is passed only to the JSON parser; the YAML parser is called here without one.
  constexpr std::size_t max_json_depth = 128;
  if (yaml_first) {
    Result<json::Value> yaml = yaml::parse_yaml_text(text);
    if (yaml) return std::move(yaml).value();
    Result<json::Value> json = json::parse_json_text(text, max_json_depth);
    if (json) return std::move(json).value();
    // Both parsers failed, so the error carries both of their messages.
    return SpecLoadError::parse_failure(json.message(), yaml.message());
  }
  Result<json::Value> json = json::parse_json_text(text, max_json_depth);
  if (json) return std::move(json).value();
  Result<json::Value> yaml = yaml::parse_yaml_text(text);
  if (yaml) return std::move(yaml).value();
  return SpecLoadError::parse_failure(json.message(), yaml.message());
}

}  // namespace vt::python
