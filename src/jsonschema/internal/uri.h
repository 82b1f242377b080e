// RFC 3986 reference resolution for schema identifiers and references.
#pragma once

#include <string>
#include <string_view>

namespace vt::jsonschema::internal {

// The default base of a schema without an identifier.
inline constexpr std::string_view kDefaultBaseUri = "json-schema:///";

// `reference` resolved against the absolute `base` (RFC 3986 section 5.2, dot segments removed).
std::string resolve_uri(std::string_view base, std::string_view reference);

struct SplitUri {
  std::string_view absolute;  // without the fragment
  std::string_view fragment;  // after '#', empty when none
  bool has_fragment = false;
};
SplitUri split_fragment(std::string_view uri);

}  // namespace vt::jsonschema::internal
