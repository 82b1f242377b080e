// Belongs to the compiler unit (compiler.h).
// Combinators and conditionals: allOf, anyOf, oneOf, not, if/then/else.
#include "jsonschema/internal/schema_compiler.h"

namespace vt::jsonschema::internal {

void compile_combinator(KeywordSite& k) {
  // One compile serves allOf, anyOf and oneOf. Each needs an array, and the key picks which
  // keyword is built from the same list of subschema nodes.
  if (!k.value.is_array()) return k.compiler.fail("\"" + k.key + "\" must be an array", k.loc);
  auto nodes = k.compiler.subschema_list(k.value, k.loc, k.info);
  if (k.key == "allOf") k.node.add(make_all_of(std::move(k.here), std::move(nodes)));
  if (k.key == "anyOf") k.node.add(make_any_of(std::move(k.here), std::move(nodes)));
  if (k.key == "oneOf") k.node.add(make_one_of(std::move(k.here), std::move(nodes)));
}

void compile_not(KeywordSite& k) { k.node.add(make_not(std::move(k.here), k.compiler.sub(k, k.value))); }

void compile_if(KeywordSite& k) {
  // "then" and "else" are compiled here, beside "if", at their own pointers under the schema
  // object. A missing one is passed as a null node.
  const json::Value* then_value = k.schema.find("then");
  const json::Value* else_value = k.schema.find("else");
  const Node* then_node = then_value ? k.compiler.subschema(*then_value, child_pointer(k.at, "then"), k.info) : nullptr;
  const Node* else_node = else_value ? k.compiler.subschema(*else_value, child_pointer(k.at, "else"), k.info) : nullptr;
  k.node.add(make_if(std::move(k.here), k.compiler.sub(k, k.value), then_node, else_node));
}

}  // namespace vt::jsonschema::internal
