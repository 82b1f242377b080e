#include "jsonschema/internal/compiler.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "json/decimal.h"
#include "json/pointer.h"
#include "jsonschema/internal/builtin_formats.h"
#include "jsonschema/internal/keywords.h"
#include "jsonschema/internal/metaschemas.h"
#include "jsonschema/internal/uri.h"
#include "url/percent.h"
#include "util/stack.h"

namespace vt::jsonschema::internal {
namespace {

// Schemas nested deeper than this, or than the thread's stack allows, are refused: hostile
// documents must not exhaust the stack.
constexpr std::size_t kMaxSchemaDepth = 512;

struct Document {
  const json::Value* root;
  Draft draft;
};

struct ResourceEntry {
  Resource* runtime;
  const json::Value* root;
  std::string root_pointer;
  const Document* doc;
  std::vector<std::pair<std::string, const json::Value*>> anchors;
  std::vector<std::pair<std::string, const json::Value*>> dynamic_anchors;

  const json::Value* anchor(std::string_view name) const {
    for (const auto& [n, v] : anchors) {
      if (n == name) return v;
    }
    return nullptr;
  }
};

struct SchemaInfo {
  std::string pointer;  // inside its document
  std::string base;     // base URI in effect inside this schema object
  ResourceEntry* resource;
  const Document* doc;
};

std::string child_pointer(const std::string& parent, std::string_view key) {
  std::string out = parent;
  json::append_pointer_segment(out, key);
  return out;
}
std::string child_pointer(const std::string& parent, std::size_t index) {
  std::string out = parent;
  json::append_pointer_segment(out, index);
  return out;
}

bool is_schema(const json::Value& v) { return v.is_object() || v.is_bool(); }

// A non-negative integer keyword value ("minLength": 2, or 2.0 where the draft allows it),
// saturating at the largest count.
std::optional<std::uint64_t> to_count(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  const std::string text(v.number_text());  // strtoull below needs the terminating NUL
  if (!json::number_text_is_integer(text) || json::compare_number_texts(text, "0") < 0) return std::nullopt;
  if (json::compare_number_texts(text, "18446744073709551615") >= 0) return UINT64_MAX;
  if (json::number_text_is_plain_integer(text)) return std::strtoull(text.c_str(), nullptr, 10);
  return static_cast<std::uint64_t>(std::strtold(text.c_str(), nullptr));
}

std::uint8_t type_bit(std::string_view name) {
  if (name == "null") return 1;
  if (name == "boolean") return 2;
  if (name == "integer") return 4;
  if (name == "number") return 8;
  if (name == "string") return 16;
  if (name == "array") return 32;
  if (name == "object") return 64;
  return 0;
}

bool is_string_value(const json::Value& v) { return v.is_string(); }

std::size_t count_containers(const json::Value& root) {
  std::size_t count = 0;
  std::vector<const json::Value*> stack{&root};
  while (!stack.empty()) {
    const json::Value* v = stack.back();
    stack.pop_back();
    if (v->is_array()) {
      ++count;
      for (const json::Value& item : v->as_array()) stack.push_back(&item);
    } else if (v->is_object()) {
      ++count;
      for (const auto& member : v->as_object()) stack.push_back(&member.second);
    }
  }
  return count;
}

// The words `compile_keyword` turns into keyword validators under the draft ("then", "else",
// "minContains" and "maxContains" come along with "if" and "contains").
bool compiles_to_keyword(std::string_view key, bool d4) {
  static constexpr std::string_view kBoth[] = {
      "$ref",     "additionalProperties", "allOf",    "anyOf",      "enum",          "format",
      "items",    "maxItems",             "maxLength", "maxProperties", "maximum",    "minItems",
      "minLength", "minProperties",       "minimum",  "multipleOf", "not",           "oneOf",
      "pattern",  "patternProperties",    "properties", "required", "type",          "uniqueItems"};
  static constexpr std::string_view kDraft4[] = {"additionalItems", "dependencies"};
  static constexpr std::string_view kDraft2020[] = {
      "$dynamicRef",      "const", "contains",         "dependentRequired", "dependentSchemas",
      "exclusiveMaximum", "exclusiveMinimum", "if",    "prefixItems",       "propertyNames",
      "unevaluatedItems", "unevaluatedProperties"};
  auto in = [key](const auto& list) { return std::find(std::begin(list), std::end(list), key) != std::end(list); };
  return in(kBoth) || (d4 ? in(kDraft4) : in(kDraft2020));
}

class Compiler {
 public:
  Compiler(const Options& options, Compiled& out) : options_(options), out_(out) {}

  std::optional<BuildError> run() {
    // Room for every container of the schema up front: the maps then never grow while compiling.
    std::size_t containers = count_containers(*out_.schema);
    infos_.reserve(containers);
    nodes_by_value_.reserve(containers);
    Document* main = add_document(out_.schema.get(), options_.draft);
    ResourceEntry* root_resource = add_resource(std::string(kDefaultBaseUri), main->root, "", main);
    index(*main->root, "", std::string(kDefaultBaseUri), root_resource, main, 0);
    if (error_) return error_;
    const SchemaInfo& info = infos_.at(main->root);
    out_.root = node_for(*main->root, info.pointer, info);
    drain();
    // Dynamic anchors of every resource that some "$dynamicRef" may land on; compiling them can
    // reach new resources, so repeat until nothing changes.
    for (bool changed = true; changed && !error_;) {
      changed = false;
      for (auto& entry : resources_) {
        for (const auto& [name, value] : entry->dynamic_anchors) {
          if (!dynamic_names_.count(name) || entry->runtime->dynamic_node(name)) continue;
          const SchemaInfo& anchor_info = info_for(*value, *entry);
          entry->runtime->dynamic_nodes.emplace_back(name, node_for(*value, anchor_info.pointer, anchor_info));
          changed = true;
        }
      }
      drain();
    }
    out_.track_scope = !dynamic_names_.empty();
    return error_;
  }

 private:
  // ---- documents, resources and the index of subschemas ----

  Document* add_document(const json::Value* root, Draft draft) {
    documents_.push_back(std::make_unique<Document>(Document{root, draft}));
    return documents_.back().get();
  }

  ResourceEntry* add_resource(std::string uri, const json::Value* root, std::string pointer, const Document* doc) {
    if (ResourceEntry* existing = find_resource(uri)) return existing;  // the first one named keeps the name
    out_.resources.push_back(std::make_unique<Resource>());
    Resource* runtime = out_.resources.back().get();
    runtime->uri = uri;
    resources_.push_back(std::make_unique<ResourceEntry>(ResourceEntry{runtime, root, std::move(pointer), doc, {}, {}}));
    resource_by_uri_.emplace(std::move(uri), resources_.back().get());
    return resources_.back().get();
  }

  ResourceEntry* find_resource(const std::string& uri) {
    auto it = resource_by_uri_.find(uri);
    return it == resource_by_uri_.end() ? nullptr : it->second;
  }

  // Every location of one compiled schema lives in one pool; the handles share the pool's
  // ownership (an observer keeping one keeps the pool), which spares a separate allocation per
  // location.
  SharedLocation shared(std::string text) {
    const std::string& stored = locations_->emplace_back(std::move(text));
    return SharedLocation(locations_, &stored);
  }

  void fail(std::string message, std::string schema_location) {
    if (!error_) error_ = BuildError{std::move(message), "", std::move(schema_location)};
  }

  // Records identifiers, anchors and the base URI of every subschema reachable through the
  // draft's applicator keywords (values of other keywords, such as "enum", are data).
  void index(const json::Value& v, const std::string& pointer, std::string base, ResourceEntry* resource,
             const Document* doc, std::size_t depth) {
    if (error_) return;
    if (depth > kMaxSchemaDepth || util::stack_nearly_exhausted()) return fail("Schema nesting is too deep", pointer);
    if (!is_schema(v) || infos_.count(&v)) return;
    if (v.is_object()) {
      bool draft4 = doc->draft == Draft::draft4;
      // In draft 4 "$ref" overrides every sibling, the identifier included.
      const json::Value* id = draft4 ? (v.find("$ref") ? nullptr : v.find("id")) : v.find("$id");
      if (id && id->is_string()) {
        std::string resolved = resolve_uri(base, id->as_string());
        SplitUri split = split_fragment(resolved);
        std::string absolute(split.absolute);
        if (absolute != resource->runtime->uri) resource = add_resource(absolute, &v, pointer, doc);
        if (draft4 && !split.fragment.empty()) resource->anchors.emplace_back(url::percent_decode(split.fragment), &v);
        base = absolute;
      }
      if (!draft4) {
        if (const json::Value* a = v.find("$anchor"); a && a->is_string()) resource->anchors.emplace_back(a->as_string(), &v);
        if (const json::Value* a = v.find("$dynamicAnchor"); a && a->is_string()) {
          resource->anchors.emplace_back(a->as_string(), &v);
          resource->dynamic_anchors.emplace_back(a->as_string(), &v);
        }
      }
    }
    infos_.emplace(&v, SchemaInfo{pointer, base, resource, doc});
    if (!v.is_object()) return;
    for (const auto& [key, child] : v.as_object()) {
      switch (subschema_shape(key, doc->draft, child)) {
        case Shape::none:
          break;
        case Shape::single:
          index(child, child_pointer(pointer, key), base, resource, doc, depth + 1);
          break;
        case Shape::array: {
          std::string p = child_pointer(pointer, key);
          for (std::size_t i = 0; i < child.size(); ++i) {
            index(child.as_array()[i], child_pointer(p, i), base, resource, doc, depth + 1);
          }
          break;
        }
        case Shape::map: {
          std::string p = child_pointer(pointer, key);
          for (const auto& [name, sub] : child.as_object()) index(sub, child_pointer(p, name), base, resource, doc, depth + 1);
          break;
        }
      }
    }
  }

  enum class Shape { none, single, array, map };

  static Shape subschema_shape(std::string_view key, Draft draft, const json::Value& value) {
    static constexpr std::string_view kSingle4[] = {"additionalItems", "additionalProperties", "not"};
    static constexpr std::string_view kSingle2020[] = {"additionalProperties", "contains", "contentSchema", "else", "if",
                                                       "items", "not", "propertyNames", "then", "unevaluatedItems",
                                                       "unevaluatedProperties"};
    static constexpr std::string_view kArray4[] = {"allOf", "anyOf", "oneOf"};
    static constexpr std::string_view kArray2020[] = {"allOf", "anyOf", "oneOf", "prefixItems"};
    static constexpr std::string_view kMap4[] = {"definitions", "dependencies", "patternProperties", "properties"};
    static constexpr std::string_view kMap2020[] = {"$defs", "dependentSchemas", "patternProperties", "properties"};
    auto in = [&](const auto& list) {
      for (auto k : list) {
        if (k == key) return true;
      }
      return false;
    };
    bool d4 = draft == Draft::draft4;
    if (d4 && key == "items") return value.is_array() ? Shape::array : Shape::single;
    if (d4 ? in(kSingle4) : in(kSingle2020)) return Shape::single;
    if ((d4 ? in(kArray4) : in(kArray2020)) && value.is_array()) return Shape::array;
    if ((d4 ? in(kMap4) : in(kMap2020)) && value.is_object()) return Shape::map;
    return Shape::none;
  }

  // The index entry of a value reached by a reference; a value outside the indexed applicator
  // positions is indexed on first use, as a part of the resource that names it.
  const SchemaInfo& info_for(const json::Value& v, ResourceEntry& resource, const std::string* pointer = nullptr) {
    auto it = infos_.find(&v);
    if (it != infos_.end()) return it->second;
    std::string p = pointer ? *pointer : resource.root_pointer;
    index(v, p, resource.runtime->uri, &resource, resource.doc, 0);
    it = infos_.find(&v);
    if (it != infos_.end()) return it->second;
    // Not a schema at all: give it an entry so the caller can report it.
    return infos_.emplace(&v, SchemaInfo{p, resource.runtime->uri, &resource, resource.doc}).first->second;
  }

  // ---- nodes ----

  const Node* node_for(const json::Value& v, std::string pointer, const SchemaInfo& context) {
    auto it = nodes_by_value_.find(&v);
    if (it != nodes_by_value_.end()) return it->second;
    if (!is_schema(v)) {
      fail("Invalid schema at \"" + pointer + "\": expected an object or a boolean", pointer);
      // A placeholder keeps the caller's pointer valid; the build fails anyway.
    }
    const SchemaInfo* info = &context;
    if (auto found = infos_.find(&v); found != infos_.end()) info = &found->second;
    Node* node = &out_.nodes.emplace_back(shared(std::move(pointer)), info->resource->runtime);
    nodes_by_value_.emplace(&v, node);
    pending_.push_back({node, &v, info});
    return node;
  }

  const Node* subschema(const json::Value& v, std::string pointer, const SchemaInfo& parent) {
    if (auto found = infos_.find(&v); found == infos_.end() && is_schema(v)) {
      index(v, pointer, parent.base, parent.resource, parent.doc, 0);
    }
    return node_for(v, std::move(pointer), parent);
  }

  void drain() {
    while (!pending_.empty() && !error_) {
      Pending p = pending_.front();
      pending_.pop_front();
      compile_node(*p.node, *p.value, *p.info);
    }
  }

  // ---- references ----

  struct Target {
    const json::Value* value = nullptr;
    std::string pointer;
    ResourceEntry* resource = nullptr;
  };

  ResourceEntry* resource_for_uri(const std::string& uri) {
    if (ResourceEntry* r = find_resource(uri)) return r;
    // The embedded meta-schemas are the only documents known besides the schema itself.
    const EmbeddedDocument* embedded = find_embedded_metaschema(uri);
    if (!embedded) return nullptr;
    Document* doc = add_document(&embedded->root, embedded->draft);
    ResourceEntry* r = add_resource(uri, doc->root, "", doc);
    index(*doc->root, "", uri, r, doc, 0);
    return r;
  }

  std::optional<Target> resolve(std::string_view reference, const SchemaInfo& from, const std::string& loc) {
    std::string uri = resolve_uri(from.base, reference);
    SplitUri split = split_fragment(uri);
    ResourceEntry* resource = resource_for_uri(std::string(split.absolute));
    if (!resource) {
      fail("Unresolvable reference \"" + std::string(reference) + "\": no retriever for other documents", loc);
      return std::nullopt;
    }
    Target t;
    t.resource = resource;
    if (split.fragment.empty()) {
      t.value = resource->root;
      t.pointer = resource->root_pointer;
    } else if (split.fragment[0] == '/') {
      std::string pointer = url::percent_decode(split.fragment);
      t.value = json::resolve_pointer(*resource->root, pointer);
      t.pointer = resource->root_pointer + pointer;
    } else {
      t.value = resource->anchor(url::percent_decode(split.fragment));
      if (t.value) t.pointer = info_for(*t.value, *resource).pointer;
    }
    if (!t.value) {
      fail("Unresolvable reference \"" + std::string(reference) + "\"", loc);
      return std::nullopt;
    }
    return t;
  }

  const Node* target_node(const Target& t) {
    const SchemaInfo& info = info_for(*t.value, *t.resource, &t.pointer);
    return node_for(*t.value, info.pointer, info);
  }

  // ---- keywords of one schema object ----

  struct Pending {
    Node* node;
    const json::Value* value;
    const SchemaInfo* info;
  };

  const KeywordFactory* custom_keyword(std::string_view name) const {
    const KeywordFactory* found = nullptr;
    for (const auto& [n, f] : options_.keywords) {
      if (n == name) found = &f;
    }
    return found;
  }

  bool admits_null(const json::Value& schema) const {
    for (const std::string& name : options_.null_admitting_keywords) {
      const json::Value* flag = schema.find(name);
      if (flag != nullptr && flag->is_bool() && flag->as_bool()) return true;
    }
    return false;
  }

  std::optional<FormatCheck> format_check(const std::string& name, Draft draft) const {
    const FormatCheck* registered = nullptr;
    for (const auto& [n, f] : options_.formats) {
      if (n == name) registered = &f;
    }
    if (registered) return *registered;
    if (!options_.validate_formats) return std::nullopt;
    StringFormat builtin = find_builtin_format(name, draft);
    if (!builtin) return std::nullopt;
    return FormatCheck{[builtin](const json::Value& v) { return builtin(v.as_string()); }, is_string_value};
  }

  SharedRegex compile_regex(const std::string& pattern, const std::string& loc) {
    auto compiled = regex::Regex::compile(pattern);
    if (!compiled) {
      fail("Invalid regular expression \"" + pattern + "\": " + compiled.message(), loc);
      return nullptr;
    }
    return std::make_shared<const regex::Regex>(std::move(compiled).value());
  }

  void compile_node(Node& node, const json::Value& v, const SchemaInfo& info) {
    const std::string& at = *node.location();
    if (v.is_bool()) {
      if (!v.as_bool()) node.add(make_false(node.location()));
      return;
    }
    if (!v.is_object()) return;
    Draft draft = info.doc->draft;
    bool d4 = draft == Draft::draft4;
    if (d4 && v.find("$ref")) {
      compile_keyword(node, v, info, "$ref", *v.find("$ref"));
      return;
    }
    // At most one keyword validator per member: one allocation for the node's list.
    std::size_t expected = 0;
    for (const auto& member : v.as_object()) {
      if (custom_keyword(member.first) || compiles_to_keyword(member.first, d4)) ++expected;
    }
    node.reserve(expected);
    for (const auto& [key, value] : v.as_object()) {
      if (error_) return;
      if (const KeywordFactory* factory = custom_keyword(key)) {
        SharedLocation here = shared(child_pointer(at, key));
        auto made = (*factory)(value, *here);
        if (!made) return fail(made.message(), *here);
        if (made.value()) node.add(make_custom(std::move(here), std::move(made).value()));
        continue;
      }
      compile_keyword(node, v, info, key, value);
    }
  }

  std::vector<const Node*> subschema_list(const json::Value& list, const std::string& loc, const SchemaInfo& info) {
    std::vector<const Node*> nodes;
    for (std::size_t i = 0; i < list.size(); ++i) nodes.push_back(subschema(list.as_array()[i], child_pointer(loc, i), info));
    return nodes;
  }

  // The compiled regular expressions of a node's "patternProperties", shared with its
  // "additionalProperties".
  std::vector<std::pair<SharedRegex, std::string>> pattern_regexes(const json::Value& schema, const std::string& at) {
    std::vector<std::pair<SharedRegex, std::string>> out;
    const json::Value* pp = schema.find("patternProperties");
    if (!pp || !pp->is_object()) return out;
    std::string loc = child_pointer(at, "patternProperties");
    auto cached = regex_cache_.find(pp);
    if (cached != regex_cache_.end()) return cached->second;
    for (const auto& [pattern, sub] : pp->as_object()) {
      SharedRegex r = compile_regex(pattern, child_pointer(loc, pattern));
      if (!r) return {};
      out.emplace_back(std::move(r), pattern);
    }
    regex_cache_.emplace(pp, out);
    return out;
  }

  void compile_keyword(Node& node, const json::Value& schema, const SchemaInfo& info, const std::string& key,
                       const json::Value& value) {
    const std::string& at = *node.location();
    Draft draft = info.doc->draft;
    bool d4 = draft == Draft::draft4;
    if (key == "$dynamicAnchor") {
      if (!d4 && value.is_string()) node.set_dynamic_anchor(value.as_string());
      return;
    }
    // Annotations and unknown words compile to nothing and need no location.
    if (!compiles_to_keyword(key, d4)) return;
    // One pooled text is the keyword's location and the prefix of its subschemas' locations.
    SharedLocation here = shared(child_pointer(at, key));
    const std::string& loc = *here;
    auto sub = [&](const json::Value& s) { return subschema(s, loc, info); };

    if (key == "$ref") {
      if (!value.is_string()) return fail("\"$ref\" must be a string", loc);
      auto target = resolve(value.as_string(), info, loc);
      if (!target) return;
      SplitUri split = split_fragment(value.as_string());
      SharedLocation fragment;
      if (!split.fragment.empty() && split.fragment[0] == '/') fragment = shared(url::percent_decode(split.fragment));
      node.add(make_ref(std::move(here), target_node(*target), std::move(fragment)));
    } else if (key == "$dynamicRef" && !d4) {
      if (!value.is_string()) return fail("\"$dynamicRef\" must be a string", loc);
      auto target = resolve(value.as_string(), info, loc);
      if (!target) return;
      std::string_view fragment = split_fragment(value.as_string()).fragment;
      std::string anchor = (!fragment.empty() && fragment[0] != '/') ? url::percent_decode(fragment) : std::string();
      const json::Value* declared = target->value->is_object() ? target->value->find("$dynamicAnchor") : nullptr;
      bool bookended = !anchor.empty() && declared && declared->is_string() && declared->as_string() == anchor;
      if (bookended) dynamic_names_.insert(anchor);
      node.add(make_dynamic_ref(std::move(here), target_node(*target), anchor, bookended));
    } else if (key == "type") {
      std::uint8_t bits = 0;
      std::vector<std::string> names;
      auto add = [&](const json::Value& t) {
        if (!t.is_string()) return;
        bits |= type_bit(t.as_string());
        names.push_back(t.as_string());
      };
      if (value.is_array()) {
        for (const auto& t : value.as_array()) add(t);
      } else {
        add(value);
      }
      if (admits_null(schema)) bits |= type_bit("null");
      node.add(make_type(std::move(here), bits, std::move(names), d4));
    } else if (key == "enum") {
      if (!value.is_array()) return fail("\"enum\" must be an array", loc);
      node.add(make_enum(std::move(here), &value));
    } else if (key == "const" && !d4) {
      node.add(make_const(std::move(here), &value));
    } else if (key == "minimum" || key == "maximum") {
      if (!value.is_number()) return;
      bool is_max = key == "maximum";
      const json::Value* exclusive = d4 ? schema.find(is_max ? "exclusiveMaximum" : "exclusiveMinimum") : nullptr;
      if (exclusive && exclusive->is_bool()) {
        node.add(make_legacy_bound(std::move(here), shared(child_pointer(at, is_max ? "exclusiveMaximum" : "exclusiveMinimum")),
                                   is_max, exclusive->as_bool(), std::string(value.number_text())));
      } else {
        node.add(make_bound(std::move(here), is_max ? Bound::maximum : Bound::minimum, std::string(value.number_text())));
      }
    } else if ((key == "exclusiveMinimum" || key == "exclusiveMaximum") && !d4) {
      if (!value.is_number()) return;
      node.add(make_bound(std::move(here), key == "exclusiveMaximum" ? Bound::exclusive_maximum : Bound::exclusive_minimum,
                          std::string(value.number_text())));
    } else if (key == "multipleOf") {
      if (!value.is_number()) return;
      node.add(make_multiple_of(std::move(here), std::string(value.number_text())));
    } else if (key == "minLength" || key == "maxLength") {
      if (auto n = to_count(value)) node.add(make_string_length(std::move(here), *n, key == "maxLength"));
    } else if (key == "minItems" || key == "maxItems") {
      if (auto n = to_count(value)) node.add(make_item_count(std::move(here), *n, key == "maxItems"));
    } else if (key == "minProperties" || key == "maxProperties") {
      if (auto n = to_count(value)) node.add(make_property_count(std::move(here), *n, key == "maxProperties"));
    } else if (key == "pattern") {
      if (!value.is_string()) return fail("\"pattern\" must be a string", loc);
      SharedRegex r = compile_regex(value.as_string(), loc);
      if (r) node.add(make_pattern(std::move(here), std::move(r), value.as_string()));
    } else if (key == "format") {
      if (!value.is_string()) return;
      if (auto check = format_check(value.as_string(), draft)) node.add(make_format(std::move(here), value.as_string(), std::move(*check)));
    } else if (key == "items") {
      if (d4 && value.is_array()) {
        node.add(make_items_tuple(std::move(here), subschema_list(value, loc, info)));
      } else {
        std::size_t skip = 0;
        if (const json::Value* prefix = d4 ? nullptr : schema.find("prefixItems"); prefix && prefix->is_array()) skip = prefix->size();
        node.add(make_items_all(std::move(here), sub(value), skip));
      }
    } else if (key == "additionalItems" && d4) {
      const json::Value* items = schema.find("items");
      if (items && items->is_array()) node.add(make_items_all(std::move(here), sub(value), items->size()));
    } else if (key == "prefixItems" && !d4) {
      if (!value.is_array()) return fail("\"prefixItems\" must be an array", loc);
      node.add(make_items_tuple(std::move(here), subschema_list(value, loc, info)));
    } else if (key == "contains" && !d4) {
      std::optional<ContainsBound> min, max;
      if (const json::Value* m = schema.find("minContains")) {
        if (auto n = to_count(*m)) min = ContainsBound{shared(child_pointer(at, "minContains")), *n};
      }
      if (const json::Value* m = schema.find("maxContains")) {
        if (auto n = to_count(*m)) max = ContainsBound{shared(child_pointer(at, "maxContains")), *n};
      }
      node.add(make_contains(std::move(here), sub(value), std::move(min), std::move(max)));
    } else if (key == "uniqueItems") {
      if (value.is_bool() && value.as_bool()) node.add(make_unique_items(std::move(here)));
    } else if (key == "properties") {
      if (!value.is_object()) return fail("\"properties\" must be an object", loc);
      std::vector<std::pair<std::string_view, const Node*>> props;
      props.reserve(value.size());
      for (const auto& [name, s] : value.as_object()) props.emplace_back(name, subschema(s, child_pointer(loc, name), info));
      node.add(make_properties(std::move(here), std::move(props)));
    } else if (key == "patternProperties") {
      if (!value.is_object()) return fail("\"patternProperties\" must be an object", loc);
      auto regexes = pattern_regexes(schema, at);
      if (error_) return;
      std::vector<std::pair<SharedRegex, const Node*>> patterns;
      for (const auto& [r, pattern] : regexes) {
        patterns.emplace_back(r, subschema(*value.find(pattern), child_pointer(loc, pattern), info));
      }
      node.add(make_pattern_properties(std::move(here), std::move(patterns)));
    } else if (key == "additionalProperties") {
      std::vector<std::string_view> names;
      if (const json::Value* props = schema.find("properties"); props && props->is_object()) {
        names.reserve(props->size());
        for (const auto& member : props->as_object()) names.push_back(member.first);
      }
      std::vector<SharedRegex> regexes;
      for (auto& [r, pattern] : pattern_regexes(schema, at)) regexes.push_back(r);
      if (error_) return;
      node.add(make_additional_properties(std::move(here), sub(value), std::move(names), std::move(regexes)));
    } else if (key == "required") {
      if (!value.is_array()) return fail("\"required\" must be an array", loc);
      std::vector<std::string> names;
      std::vector<SharedLocation> locs;
      for (std::size_t i = 0; i < value.size(); ++i) {
        const json::Value& name = value.as_array()[i];
        if (!name.is_string()) return fail("\"required\" must hold strings", child_pointer(loc, i));
        names.push_back(name.as_string());
        locs.push_back(shared(child_pointer(loc, i)));
      }
      node.add(make_required(std::move(here), std::move(names), std::move(locs)));
    } else if ((key == "dependencies" && d4) || ((key == "dependentRequired" || key == "dependentSchemas") && !d4)) {
      if (!value.is_object()) return fail("\"" + key + "\" must be an object", loc);
      bool lists = key != "dependentSchemas";
      bool schemas = key != "dependentRequired";
      std::vector<Dependency> deps;
      for (const auto& [name, dep] : value.as_object()) {
        Dependency d;
        d.name = name;
        std::string dep_loc = child_pointer(loc, name);
        if (dep.is_array() && lists) {
          for (std::size_t i = 0; i < dep.size(); ++i) {
            const json::Value& r = dep.as_array()[i];
            if (!r.is_string()) return fail("Dependencies must be property names", child_pointer(dep_loc, i));
            d.required.push_back(r.as_string());
            d.member_locs.push_back(shared(child_pointer(dep_loc, i)));
          }
          d.list_loc = shared(dep_loc);
        } else if (schemas) {
          d.node = subschema(dep, dep_loc, info);
        } else {
          return fail("\"dependentRequired\" values must be arrays", dep_loc);
        }
        deps.push_back(std::move(d));
      }
      node.add(make_dependencies(std::move(here), std::move(deps)));
    } else if (key == "propertyNames" && !d4) {
      bool is_false = value.is_bool() && !value.as_bool();
      node.add(make_property_names(std::move(here), sub(value), is_false));
    } else if (key == "allOf" || key == "anyOf" || key == "oneOf") {
      if (!value.is_array()) return fail("\"" + key + "\" must be an array", loc);
      auto nodes = subschema_list(value, loc, info);
      if (key == "allOf") node.add(make_all_of(std::move(here), std::move(nodes)));
      if (key == "anyOf") node.add(make_any_of(std::move(here), std::move(nodes)));
      if (key == "oneOf") node.add(make_one_of(std::move(here), std::move(nodes)));
    } else if (key == "not") {
      node.add(make_not(std::move(here), sub(value)));
    } else if (key == "if" && !d4) {
      const json::Value* then_value = schema.find("then");
      const json::Value* else_value = schema.find("else");
      const Node* then_node = then_value ? subschema(*then_value, child_pointer(at, "then"), info) : nullptr;
      const Node* else_node = else_value ? subschema(*else_value, child_pointer(at, "else"), info) : nullptr;
      node.add(make_if(std::move(here), sub(value), then_node, else_node));
    } else if (key == "unevaluatedItems" && !d4) {
      node.add(make_unevaluated_items(std::move(here), sub(value), &node));
    } else if (key == "unevaluatedProperties" && !d4) {
      node.add(make_unevaluated_properties(std::move(here), sub(value), &node));
    }
  }

  const Options& options_;
  Compiled& out_;
  std::optional<BuildError> error_;
  std::vector<std::unique_ptr<Document>> documents_;
  std::vector<std::unique_ptr<ResourceEntry>> resources_;
  std::unordered_map<std::string, ResourceEntry*> resource_by_uri_;
  std::unordered_map<const json::Value*, SchemaInfo> infos_;
  std::unordered_map<const json::Value*, Node*> nodes_by_value_;
  std::unordered_map<const json::Value*, std::vector<std::pair<SharedRegex, std::string>>> regex_cache_;
  std::deque<Pending> pending_;
  std::set<std::string> dynamic_names_;
  std::shared_ptr<std::deque<std::string>> locations_ = std::make_shared<std::deque<std::string>>();
};

}  // namespace

std::variant<std::shared_ptr<const Compiled>, BuildError> compile_schema(const json::Value& schema,
                                                                         const Options& options) {
  auto compiled = std::make_shared<Compiled>();
  compiled->draft = options.draft;
  compiled->schema = std::make_shared<const json::Value>(schema);
  Compiler compiler(options, *compiled);
  if (auto error = compiler.run()) return std::move(*error);
  return std::shared_ptr<const Compiled>(std::move(compiled));
}

}  // namespace vt::jsonschema::internal
