// Belongs to the compiler unit (compiler.h).
// Object words: properties in their three forms, required, counts, dependencies, property
// names and unevaluated properties.
#include "jsonschema/internal/schema_compiler.h"

namespace vt::jsonschema::internal {

void compile_properties(KeywordSite& k) {
  // Each property's subschema is compiled at its name's location below "properties". The names are
  // kept as views into the schema value.
  if (!k.value.is_object()) return k.compiler.fail("\"properties\" must be an object", k.loc);
  KeywordList<std::pair<std::string_view, const Node*>> props(k.value.size());
  for (const auto& [name, s] : k.value.as_object()) {
    props.emplace_back(name, k.compiler.child_subschema(s, k.loc, name, k.info));
  }
  k.node.add(make_properties(std::move(k.here), std::move(props)));
}

void compile_pattern_properties(KeywordSite& k) {
  if (!k.value.is_object()) return k.compiler.fail("\"patternProperties\" must be an object", k.loc);
  auto regexes = k.compiler.pattern_regexes(k.schema, k.at);
  // pattern_regexes reports a regex that fails to compile through fail(). The node is then left
  // without this keyword.
  if (k.compiler.failed()) return;
  std::vector<std::pair<SharedRegex, const Node*>> patterns;
  // Each compiled regex is paired again with its pattern's subschema, looked up by the pattern
  // text.
  for (const auto& [r, pattern] : regexes) {
    patterns.emplace_back(r, k.compiler.subschema(*k.value.find(pattern), child_pointer(k.loc, pattern), k.info));
  }
  k.node.add(make_pattern_properties(std::move(k.here), std::move(patterns)));
}

void compile_additional_properties(KeywordSite& k) {
  KeywordList<std::string_view> names;
  // The names from "properties" and the regexes from "patternProperties" are passed along, so that
  // the keyword knows which properties those words already cover.
  if (const json::Value* props = k.schema.find("properties"); props && props->is_object()) {
    names.reserve(props->size());
    for (const auto& member : props->as_object()) names.emplace_back(member.first);
  }
  std::vector<SharedRegex> regexes;
  // The regexes come from the same per-object cache "patternProperties" filled, so each pattern is
  // compiled once. A failure is checked only after the loop.
  for (auto& [r, pattern] : k.compiler.pattern_regexes(k.schema, k.at)) regexes.push_back(r);
  if (k.compiler.failed()) return;
  k.node.add(make_additional_properties(std::move(k.here), k.compiler.sub(k, k.value), std::move(names),
                                        std::move(regexes)));
}

void compile_required(KeywordSite& k) {
  if (!k.value.is_array()) return k.compiler.fail("\"required\" must be an array", k.loc);
  KeywordList<std::string_view> names(k.value.size());
  KeywordList<SharedLocation> locs(k.value.size());
  // Each name keeps its own location, its index under "required". A non-string entry fails at that
  // index, and nothing is added for the keyword.
  for (std::size_t i = 0; i < k.value.size(); ++i) {
    const json::Value& name = k.value.as_array()[i];
    if (!name.is_string()) return k.compiler.fail("\"required\" must hold strings", child_pointer(k.loc, i));
    names.emplace_back(name.as_string());
    locs.emplace_back(k.compiler.shared_child(k.loc, i));
  }
  k.node.add(make_required(std::move(k.here), std::move(names), std::move(locs)));
}

void compile_property_count(KeywordSite& k) {
  // The key picks the bound, maxProperties or minProperties. A value to_count refuses adds
  // nothing.
  if (auto n = to_count(k.value)) k.node.add(make_property_count(std::move(k.here), *n, k.key == "maxProperties"));
}

// "dependencies" (draft 4) holds lists and schemas; "dependentRequired" lists only and
// "dependentSchemas" schemas only.
void compile_dependencies(KeywordSite& k) {
  if (!k.value.is_object()) return k.compiler.fail("\"" + k.key + "\" must be an object", k.loc);
  bool lists = k.key != "dependentSchemas";
  bool schemas = k.key != "dependentRequired";
  std::vector<Dependency> deps;
  for (const auto& [name, dep] : k.value.as_object()) {
    Dependency d;
    d.name = name;
    std::string dep_loc = child_pointer(k.loc, name);
    // An array is a list of required names whenever the word allows lists. Under
    // "dependentSchemas" an array is instead compiled as a subschema.
    if (dep.is_array() && lists) {
      for (std::size_t i = 0; i < dep.size(); ++i) {
        const json::Value& r = dep.as_array()[i];
        // A non-string name fails at its index in the list. Each name also keeps its own location.
        if (!r.is_string()) return k.compiler.fail("Dependencies must be property names", child_pointer(dep_loc, i));
        d.required.push_back(r.as_string());
        d.member_locs.push_back(k.compiler.shared_child(dep_loc, i));
      }
      d.list_loc = k.compiler.shared(dep_loc);
    } else if (schemas) {
      // Any other value, including a non-array under "dependencies", is compiled as a subschema at
      // the dependency's pointer.
      d.node = k.compiler.subschema(dep, dep_loc, k.info);
    } else {
      // Only "dependentRequired" reaches here, with a value that is not an array.
      return k.compiler.fail("\"dependentRequired\" values must be arrays", dep_loc);
    }
    deps.push_back(std::move(d));
  }
  k.node.add(make_dependencies(std::move(k.here), std::move(deps)));
}

void compile_property_names(KeywordSite& k) {
  // A literal false is flagged to the keyword alongside its compiled subschema.
  bool is_false = k.value.is_bool() && !k.value.as_bool();
  k.node.add(make_property_names(std::move(k.here), k.compiler.sub(k, k.value), is_false));
}

void compile_unevaluated_properties(KeywordSite& k) {
  // The keyword is built with its own enclosing node as well as its subschema.
  k.node.add(make_unevaluated_properties(std::move(k.here), k.compiler.sub(k, k.value), &k.node));
}

}  // namespace vt::jsonschema::internal
