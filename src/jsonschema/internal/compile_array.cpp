// Belongs to the compiler unit (compiler.h).
// Array words: items in their forms, contains with its bounds, counts, uniqueness and
// unevaluated items.
#include "jsonschema/internal/schema_compiler.h"

namespace vt::jsonschema::internal {

// Under draft 4 an array value is a tuple, with one subschema per item position. Any other value
// is one subschema applied to every item from `skip` on.
void compile_items(KeywordSite& k) {
  if (k.d4 && k.value.is_array()) {
    k.node.add(make_items_tuple(std::move(k.here), k.compiler.subschema_list(k.value, k.loc, k.info)));
    return;
  }
  // Outside draft 4, "items" starts after the positions that "prefixItems" covers. For example,
  // "prefixItems" holding 2 schemas gives skip 2, so "items" checks index 2 and later. A
  // "prefixItems" that is not an array leaves skip at 0.
  std::size_t skip = 0;
  if (const json::Value* prefix = k.d4 ? nullptr : k.schema.find("prefixItems"); prefix && prefix->is_array()) {
    skip = prefix->size();
  }
  k.node.add(make_items_all(std::move(k.here), k.compiler.sub(k, k.value), skip));
}

// Only the tuple form of "items" gives "additionalItems" work: it then applies from the first
// index past the tuple. Beside any other "items", nothing is added.
void compile_additional_items(KeywordSite& k) {
  const json::Value* items = k.schema.find("items");
  if (items && items->is_array()) {
    k.node.add(make_items_all(std::move(k.here), k.compiler.sub(k, k.value), items->size()));
  }
}

void compile_prefix_items(KeywordSite& k) {
  if (!k.value.is_array()) return k.compiler.fail("\"prefixItems\" must be an array", k.loc);
  k.node.add(make_items_tuple(std::move(k.here), k.compiler.subschema_list(k.value, k.loc, k.info)));
}

void compile_contains(KeywordSite& k) {
  std::optional<ContainsBound> min, max;
  // Each bound gets its own location under the schema object. A value that to_count refuses leaves
  // that bound out rather than failing.
  if (const json::Value* m = k.schema.find("minContains")) {
    if (auto n = to_count(*m)) min = ContainsBound{k.compiler.shared_child(k.at, "minContains"), *n};
  }
  if (const json::Value* m = k.schema.find("maxContains")) {
    if (auto n = to_count(*m)) max = ContainsBound{k.compiler.shared_child(k.at, "maxContains"), *n};
  }
  k.node.add(make_contains(std::move(k.here), k.compiler.sub(k, k.value), std::move(min), std::move(max)));
}

void compile_item_count(KeywordSite& k) {
  // The key picks the bound, maxItems or minItems. A value to_count refuses adds nothing.
  if (auto n = to_count(k.value)) k.node.add(make_item_count(std::move(k.here), *n, k.key == "maxItems"));
}

void compile_unique_items(KeywordSite& k) {
  // False, or a value that is not a boolean, adds no keyword.
  if (k.value.is_bool() && k.value.as_bool()) k.node.add(make_unique_items(std::move(k.here)));
}

void compile_unevaluated_items(KeywordSite& k) {
  k.node.add(make_unevaluated_items(std::move(k.here), k.compiler.sub(k, k.value), &k.node));
}

}  // namespace vt::jsonschema::internal
