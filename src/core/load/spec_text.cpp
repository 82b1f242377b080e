#include "core/load/spec_text.h"

#include "json/reader.h"
#include "yaml/reader.h"

#include "util/utf8.h"

namespace vt::core {

SpecLoadError SpecLoadError::read_failure(std::string_view reason) {
  return SpecLoadError{Kind::read_failure, "Failed to read file: " + std::string(reason)};
}

SpecLoadError SpecLoadError::parse_failure(std::string_view json_error, std::string_view yaml_error) {
  std::string text = "Parse error:\n  JSON: ";
  text.append(json_error);
  text.append("\n  YAML: ");
  text.append(yaml_error);
  return SpecLoadError{Kind::parse_failure, std::move(text)};
}

namespace {

// `unchecked`: the text may hold bytes that are not UTF-8, which is then a read failure. The JSON
// reader refuses every byte sequence that is not UTF-8, so a text it takes whole needs no check;
// the YAML reader would also take UTF-16, so the check comes before it runs.
Result<json::Value, SpecLoadError> parse_in_order(std::string_view text, bool yaml_first, bool unchecked) {
  constexpr std::size_t max_json_depth = 128;
  auto not_utf8 = [&] { return unchecked && !util::is_valid_utf8(text); };
  if (yaml_first) {
    if (not_utf8()) return SpecLoadError::read_failure(kNotUtf8);
    Result<json::Value> yaml = yaml::parse_yaml_text(text);
    if (yaml) return std::move(yaml).value();
    Result<json::Value> json = json::parse_json_text(text, max_json_depth);
    if (json) return std::move(json).value();
    return SpecLoadError::parse_failure(json.message(), yaml.message());
  }
  Result<json::Value> json = json::parse_json_text(text, max_json_depth);
  if (json) return std::move(json).value();
  if (not_utf8()) return SpecLoadError::read_failure(kNotUtf8);
  Result<json::Value> yaml = yaml::parse_yaml_text(text);
  if (yaml) return std::move(yaml).value();
  return SpecLoadError::parse_failure(json.message(), yaml.message());
}

}  // namespace

Result<json::Value, SpecLoadError> parse_spec_text(std::string_view text, bool yaml_first) {
  return parse_in_order(text, yaml_first, false);
}

Result<json::Value, SpecLoadError> parse_spec_file(std::string_view bytes, bool yaml_first) {
  return parse_in_order(bytes, yaml_first, true);
}

bool prefers_yaml(std::string_view path) {
  // The final component, ignoring trailing separators and "." components.
  while (true) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "." || path.ends_with("/.")) {
      path.remove_suffix(1);
      if (path.empty()) return false;
      continue;
    }
    break;
  }
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return false;
  std::size_t dot = name.rfind('.');
  // No dot, or a leading dot that is the only one: no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = name.substr(dot + 1);
  return extension == "yaml" || extension == "yml";
}

}  // namespace vt::core
