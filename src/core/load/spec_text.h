// Specification text to a document: JSON and YAML tried in an order the caller chooses, and
// the order a file's name asks for.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"
#include "util/result.h"

namespace vt::core {

// Why a document failed to load; `text` is what follows "Failed to parse schema: ".
struct SpecLoadError {
  enum class Kind { read_failure, parse_failure, fetch_failure };
  Kind kind;
  std::string text;

  static SpecLoadError read_failure(std::string_view reason);  // "Failed to read file: {}"
  static SpecLoadError parse_failure(std::string_view json_error,
                                     std::string_view yaml_error);  // "Parse error:\n  JSON: {}\n  YAML: {}"
};

// The first reader that accepts the text wins; when both fail, the error holds the JSON reader's
// message first whichever ran first. JSON nesting is limited to 128 levels.
Result<json::Value, SpecLoadError> parse_spec_text(std::string_view text, bool yaml_first);

// A file's bytes, as parse_spec_text; bytes that are not UTF-8 are a read failure (kNotUtf8).
Result<json::Value, SpecLoadError> parse_spec_file(std::string_view bytes, bool yaml_first);

// True when the path's final component has the extension "yaml" or "yml" (exactly, lower case):
// such files are read as YAML first, every other file as JSON first.
bool prefers_yaml(std::string_view path);

// Why a file whose bytes are not UTF-8 fails to read.
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace vt::core
