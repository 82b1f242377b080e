// Constructors of the keyword validators; the compiler picks and orders them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "jsonschema/internal/node.h"
#include "jsonschema/options.h"
#include "regex/regex.h"

namespace vt::jsonschema::internal {

using SharedRegex = std::shared_ptr<const regex::Regex>;

// Type bits: null 1, boolean 2, integer 4, number 8, string 16, array 32, object 64.
// `names`: the keyword's value (a name or a list of them), read again for the message only.
// `integer_by_text`: draft 4 counts only integer literals (no fraction, no exponent) as
// integers; 2020-12 any number whose value is whole.
KeywordPtr make_type(SharedLocation loc, std::uint8_t types, const json::Value* names, bool integer_by_text);
KeywordPtr make_enum(SharedLocation loc, const json::Value* members);
KeywordPtr make_const(SharedLocation loc, const json::Value* value);

enum class Bound : std::uint8_t { minimum, maximum, exclusive_minimum, exclusive_maximum };
KeywordPtr make_bound(SharedLocation loc, Bound bound, std::string limit);
// Draft 4 "maximum"/"minimum" with a boolean "exclusiveMaximum"/"exclusiveMinimum": one check,
// reported at both locations.
KeywordPtr make_legacy_bound(SharedLocation loc, SharedLocation exclusive_loc, bool is_maximum, bool exclusive,
                             std::string limit);
KeywordPtr make_multiple_of(SharedLocation loc, std::string divisor);

KeywordPtr make_string_length(SharedLocation loc, std::uint64_t limit, bool is_max);
KeywordPtr make_pattern(SharedLocation loc, SharedRegex regex, std::string source);
KeywordPtr make_format(SharedLocation loc, std::string name, FormatCheck check);
KeywordPtr make_custom(SharedLocation loc, std::unique_ptr<KeywordValidator> validator);
KeywordPtr make_false(SharedLocation loc);

// Arrays. `skip` leading items are left to a tuple keyword.
KeywordPtr make_items_all(SharedLocation loc, const Node* node, std::size_t skip);
KeywordPtr make_items_tuple(SharedLocation loc, KeywordList<const Node*> nodes);
struct ContainsBound {
  SharedLocation loc;
  std::uint64_t value;
};
KeywordPtr make_contains(SharedLocation loc, const Node* node, std::optional<ContainsBound> min,
                         std::optional<ContainsBound> max);
KeywordPtr make_item_count(SharedLocation loc, std::uint64_t limit, bool is_max);
KeywordPtr make_unique_items(SharedLocation loc);
KeywordPtr make_unevaluated_items(SharedLocation loc, const Node* node, const Node* owner);

// Objects. Property names are views into the compiled schema, which outlives its keywords.
KeywordPtr make_properties(SharedLocation loc, KeywordList<std::pair<std::string_view, const Node*>> properties);
KeywordPtr make_pattern_properties(SharedLocation loc, std::vector<std::pair<SharedRegex, const Node*>> patterns);
KeywordPtr make_additional_properties(SharedLocation loc, const Node* node, KeywordList<std::string_view> names,
                                      std::vector<SharedRegex> patterns);
// `names`: views into the schema.
KeywordPtr make_required(SharedLocation loc, KeywordList<std::string_view> names, KeywordList<SharedLocation> member_locs);
KeywordPtr make_property_count(SharedLocation loc, std::uint64_t limit, bool is_max);
// "dependencies", "dependentRequired" and "dependentSchemas": each entry either a schema or a
// list of required names (with the locations of the list and of its members).
struct Dependency {
  std::string name;
  const Node* node = nullptr;
  std::vector<std::string> required;
  SharedLocation list_loc;
  std::vector<SharedLocation> member_locs;
};
KeywordPtr make_dependencies(SharedLocation loc, std::vector<Dependency> dependencies);
KeywordPtr make_property_names(SharedLocation loc, const Node* node, bool is_false);
KeywordPtr make_unevaluated_properties(SharedLocation loc, const Node* node, const Node* owner);

// Combinators and references.
KeywordPtr make_all_of(SharedLocation loc, KeywordList<const Node*> nodes);
KeywordPtr make_any_of(SharedLocation loc, KeywordList<const Node*> nodes);
KeywordPtr make_one_of(SharedLocation loc, KeywordList<const Node*> nodes);
KeywordPtr make_not(SharedLocation loc, const Node* node);
KeywordPtr make_if(SharedLocation loc, const Node* if_node, const Node* then_node, const Node* else_node);
// `fragment_loc`: the percent-decoded JSON-pointer fragment of the reference, reported after the
// reference's own location; null when the reference has no such fragment.
KeywordPtr make_ref(SharedLocation loc, const Node* target, SharedLocation fragment_loc);
// `bookended`: the statically resolved target carries the "$dynamicAnchor" named by the
// fragment, so the dynamic scope is searched for the outermost resource with that anchor.
KeywordPtr make_dynamic_ref(SharedLocation loc, const Node* target, std::string anchor, bool bookended);

}  // namespace vt::jsonschema::internal
