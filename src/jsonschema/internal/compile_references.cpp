// Belongs to the compiler unit (compiler.h).
// References and anchors.
#include "jsonschema/internal/schema_compiler.h"
#include "jsonschema/internal/uri.h"
#include "url/percent.h"

namespace vt::jsonschema::internal {

void compile_ref(KeywordSite& k) {
  if (!k.value.is_string()) return k.compiler.fail("\"$ref\" must be a string", k.loc);
  Compiler::Target target;
  // resolve has already reported why a reference cannot be resolved, so nothing more is added.
  if (!k.compiler.resolve(k.value.as_string(), k.info, k.loc, target)) return;
  SplitUri split = split_fragment(k.value.as_string());
  SharedLocation fragment;
  // A location is kept only for a JSON pointer fragment, percent-decoded when it holds '%':
  // "#/a%20b" gives "/a b". An anchor fragment, or none, leaves it empty.
  if (!split.fragment.empty() && split.fragment[0] == '/') {
    fragment = split.fragment.find('%') == std::string_view::npos ? k.compiler.shared(split.fragment)
                                                                  : k.compiler.shared(url::percent_decode(split.fragment));
  }
  const Node* node = k.compiler.target_node(target);
  // wrap_reference may wrap the keyword, which it does only for a meta-schema's references that
  // reach its root.
  k.node.add(k.compiler.wrap_reference(make_ref(std::move(k.here), node, std::move(fragment)), node));
}

void compile_dynamic_ref(KeywordSite& k) {
  // The dynamic scope is the schema's own.
  k.compiler.tie_to_schema();
  if (!k.value.is_string()) return k.compiler.fail("\"$dynamicRef\" must be a string", k.loc);
  Compiler::Target target;
  if (!k.compiler.resolve(k.value.as_string(), k.info, k.loc, target)) return;
  std::string_view fragment = split_fragment(k.value.as_string()).fragment;
  // Only an anchor fragment is decoded here. A pointer fragment, or none, gives an empty anchor.
  std::string anchor = (!fragment.empty() && fragment[0] != '/') ? url::percent_decode(fragment) : std::string();
  const json::Value* declared = target.value->is_object() ? target.value->find("$dynamicAnchor") : nullptr;
  // The reference counts as found at both ends only when the target declares a "$dynamicAnchor"
  // equal to the anchor. Only then is the name noted, which makes run() compile every resource's
  // dynamic anchor of that name, and only then does the wrapper receive the anchor.
  bool bookended = !anchor.empty() && declared && declared->is_string() && declared->as_string() == anchor;
  if (bookended) k.compiler.note_dynamic_anchor(anchor);
  const Node* node = k.compiler.target_node(target);
  KeywordPtr ref = make_dynamic_ref(std::move(k.here), node, anchor, bookended);
  k.node.add(k.compiler.wrap_reference(std::move(ref), node, bookended ? &anchor : nullptr));
}

}  // namespace vt::jsonschema::internal
