// The base path a document supplies: Swagger's "basePath" or the path of the first server URL.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vt::core {

// The base path taken from the document, before trailing slashes are trimmed; none when the
// document does not supply a usable one. "basePath" counts when "swagger" is "2.0", as text or as
// the number 2 (YAML reads an unquoted 2.0 as a number).
std::optional<std::string> document_base_path(const json::Value& document);

// Replaces "{name}" (optionally "{name:spec}" with fill, alignment, width and precision) by the
// variable's text; "{{" and "}}" stand for braces. None on any malformed or unknown placeholder.
std::optional<std::string> expand_server_variables(
    std::string_view url, const std::map<std::string, std::string, std::less<>>& variables);

// The path part of an expanded server URL; none when it has no usable '/'.
std::optional<std::string> server_url_path(std::string_view text);

}  // namespace vt::core
