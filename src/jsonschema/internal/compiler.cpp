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
#include "regex/regex.h"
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
  bool shared = false;  // inside a shared block: the same part for every schema holding it
};

// Sized once, as the texts grow no further.
std::string child_pointer(const std::string& parent, std::string_view key) {
  std::string out;
  out.reserve(parent.size() + 1 + key.size());
  out.append(parent);
  json::append_pointer_segment(out, key);
  return out;
}
std::string child_pointer(const std::string& parent, std::size_t index) {
  std::string out;
  out.reserve(parent.size() + 21);
  out.append(parent);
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

class Compiler {
 public:
  Compiler(const Options& options, Compiled& out, Session* session)
      : options_(options), out_(out), session_(session) {}

  // Something ties a shared part to this schema: the compile has to be done again without the
  // session. What it added to the session is taken back already.
  bool violated() const { return violation_; }
  bool used_session() const { return used_session_; }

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
    // Only whole, sound nodes stay in the session: a failed compile may have left its new ones
    // half built.
    if (session_ != nullptr && (error_ || violation_)) {
      for (const json::Value* value : session_added_) session_->nodes_by_value.erase(value);
      session_added_.clear();
    }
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

  // Every location of one compiled schema has its record in the compiled form's pool, numbered
  // in the order of compiling, except those of a shared node (and of its keywords): theirs are in
  // the session's pool. The text itself is interned, as other schemas of the same load reach the
  // same locations.
  SharedLocation shared(std::string_view text) { return shared_location(text, compiling_shared_); }
  SharedLocation shared_location(std::string_view text, bool in_session) {
    const std::string& stored = out_.interner->intern(text);
    if (in_session && session_ != nullptr) {
      LocationPool& pool = session_->locations;
      const auto number = kSessionLocation | static_cast<std::uint32_t>(pool.size());
      const PooledLocation& record = pool.emplace_back(PooledLocation{&stored, number});
      session_->numbers_by_text.emplace(&stored, number);
      return SharedLocation(&record);
    }
    const auto number = static_cast<std::uint32_t>(out_.locations.size());
    return SharedLocation(&out_.locations.emplace_back(PooledLocation{&stored, number}));
  }
  // The location below `parent`, built in scratch space: most texts are in the interner already.
  template <typename Key>
  SharedLocation shared_child(const std::string& parent, Key key) {
    scratch_.assign(parent);
    json::append_pointer_segment(scratch_, key);
    return shared(scratch_);
  }

  // Keeps a shared block's values where they are for as long as the session lives.
  void hold(const json::Value& block) {
    if (session_ != nullptr && session_->held_blocks.insert(&block.held()).second) session_->holds.push_back(block);
  }

  void fail(std::string message, std::string schema_location) {
    if (!error_) error_ = BuildError{std::move(message), "", std::move(schema_location)};
  }

  // Records identifiers, anchors and the base URI of every subschema reachable through the
  // draft's applicator keywords (values of other keywords, such as "enum", are data).
  void index(const json::Value& held_or_block, const std::string& pointer, std::string base, ResourceEntry* resource,
             const Document* doc, std::size_t depth, bool shared = false) {
    if (error_) return;
    if (depth > kMaxSchemaDepth || util::stack_nearly_exhausted()) return fail("Schema nesting is too deep", pointer);
    if (held_or_block.is_shared()) {
      shared = true;
      hold(held_or_block);
    }
    const json::Value& v = held_or_block.held();
    if (!is_schema(v) || infos_.count(&v)) return;
    if (v.is_object()) {
      bool draft4 = doc->draft == Draft::draft4;
      // In draft 4 "$ref" overrides every sibling, the identifier included.
      const json::Value* id = draft4 ? (v.find("$ref") ? nullptr : v.find("id")) : v.find("$id");
      // Identifiers and anchors make resources of this schema's own: nothing is shared then.
      const bool anchored = !draft4 && (v.find("$anchor") || v.find("$dynamicAnchor"));
      if (session_ != nullptr && ((id && id->is_string()) || anchored)) violation_ = true;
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
    infos_.emplace(&v, SchemaInfo{pointer, base, resource, doc, shared});
    if (!v.is_object()) return;
    for (const auto& [key, member] : v.as_object()) {
      // A list or map of subschemas held shared shares its subschemas.
      const bool child_shared = shared || member.is_shared();
      if (member.is_shared()) hold(member);
      const json::Value& child = member.held();
      switch (subschema_shape(key, doc->draft, child)) {
        case Shape::none:
          break;
        case Shape::single:
          index(member, child_pointer(pointer, key), base, resource, doc, depth + 1, child_shared);
          break;
        case Shape::array: {
          std::string p = child_pointer(pointer, key);
          for (std::size_t i = 0; i < child.size(); ++i) {
            index(child.as_array()[i], child_pointer(p, i), base, resource, doc, depth + 1, child_shared);
          }
          break;
        }
        case Shape::map: {
          std::string p = child_pointer(pointer, key);
          for (const auto& [name, sub] : child.as_object()) {
            index(sub, child_pointer(p, name), base, resource, doc, depth + 1, child_shared);
          }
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
  const SchemaInfo& info_for(const json::Value& v, ResourceEntry& resource, const std::string* pointer = nullptr,
                             bool shared = false) {
    auto it = infos_.find(&v.held());
    if (it != infos_.end()) return it->second;
    std::string p = pointer ? *pointer : resource.root_pointer;
    index(v, p, resource.runtime->uri, &resource, resource.doc, 0, shared);
    it = infos_.find(&v.held());
    if (it != infos_.end()) return it->second;
    // Not a schema at all: give it an entry so the caller can report it.
    const SchemaInfo info{p, resource.runtime->uri, &resource, resource.doc, shared || v.is_shared()};
    return infos_.emplace(&v.held(), info).first->second;
  }

  // ---- nodes ----

  const Node* node_for(const json::Value& held_or_block, std::string pointer, const SchemaInfo& context) {
    const json::Value& v = held_or_block.held();
    const SchemaInfo* info = &context;
    bool shared = context.shared || held_or_block.is_shared();
    if (auto found = infos_.find(&v); found != infos_.end()) {
      info = &found->second;
      shared = info->shared;
    }
    const bool in_session = session_ != nullptr && shared;
    if (in_session) {
      used_session_ = true;
      if (auto it = session_->nodes_by_value.find(&v); it != session_->nodes_by_value.end()) return it->second;
    } else {
      // A shared part that refers to a part of this schema's own cannot serve the others.
      if (compiling_shared_) violation_ = true;
      auto it = nodes_by_value_.find(&v);
      if (it != nodes_by_value_.end()) return it->second;
    }
    if (!is_schema(v)) {
      fail("Invalid schema at \"" + pointer + "\": expected an object or a boolean", pointer);
      // A placeholder keeps the caller's pointer valid; the build fails anyway.
    }
    Node* node;
    if (in_session) {
      node = &session_->nodes.emplace_back(shared_location(pointer, true), &session_->resource);
      session_->nodes_by_value.emplace(&v, node);
      session_added_.push_back(&v);
    } else {
      node = &out_.nodes.emplace_back(shared_location(pointer, false), info->resource->runtime);
      nodes_by_value_.emplace(&v, node);
    }
    pending_.push_back({node, &v, info, in_session});
    return node;
  }

  const Node* subschema(const json::Value& held_or_block, std::string pointer, const SchemaInfo& parent) {
    const json::Value& v = held_or_block.held();
    if (auto found = infos_.find(&v); found == infos_.end() && is_schema(v)) {
      index(held_or_block, pointer, parent.base, parent.resource, parent.doc, 0, parent.shared);
    }
    return node_for(held_or_block, std::move(pointer), parent);
  }

  void drain() {
    while (!pending_.empty() && !error_) {
      Pending p = pending_.front();
      pending_.pop_front();
      compiling_shared_ = p.shared;
      compile_node(*p.node, *p.value, *p.info);
      compiling_shared_ = false;
    }
  }

  // ---- references ----

  struct Target {
    const json::Value* value = nullptr;
    std::string pointer;
    ResourceEntry* resource = nullptr;
    bool shared = false;  // reached through a shared block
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
      const json::Value* block = nullptr;
      t.value = json::resolve_pointer(*resource->root, pointer, &block);
      t.pointer = resource->root_pointer + pointer;
      if (block != nullptr) {
        hold(*block);
        t.shared = true;
      }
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
    const SchemaInfo& info = info_for(*t.value, *t.resource, &t.pointer, t.shared);
    return node_for(*t.value, info.pointer, info);
  }

  // ---- keywords of one schema object ----

  struct Pending {
    Node* node;
    const json::Value* value;
    const SchemaInfo* info;
    bool shared;  // a session node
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
      if (custom_keyword(member.first) || keyword_rule(member.first, d4) != nullptr) ++expected;
    }
    node.reserve(expected);
    for (const auto& [key, value] : v.as_object()) {
      if (error_) return;
      if (const KeywordFactory* factory = custom_keyword(key)) {
        SharedLocation here = shared_child(at, key);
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

  // What one keyword's compiler works with. `here` is the keyword's pooled location, also the
  // prefix of its subschemas' locations; `loc` reads it and stays valid after `here` is handed on.
  struct KeywordSite {
    Node& node;
    const json::Value& schema;
    const SchemaInfo& info;
    const std::string& key;
    const json::Value& value;
    const std::string& at;  // the schema's own location
    SharedLocation here;
    const std::string& loc;
    bool d4;
  };
  using KeywordCompiler = void (Compiler::*)(KeywordSite&);
  enum class Drafts : std::uint8_t { both, draft4, draft2020 };
  struct KeywordRule {
    std::string_view name;
    Drafts drafts;
    KeywordCompiler compile;
  };

  // The words that compile into keyword validators under the draft, each with its compiler
  // ("then", "else", "minContains" and "maxContains" come along with "if" and "contains";
  // "exclusiveMinimum"/"exclusiveMaximum" of draft 4 along with "minimum"/"maximum").
  static const KeywordRule* keyword_rule(std::string_view key, bool d4) {
    static constexpr KeywordRule kRules[] = {
        {"$ref", Drafts::both, &Compiler::compile_ref},
        {"$dynamicRef", Drafts::draft2020, &Compiler::compile_dynamic_ref},
        {"type", Drafts::both, &Compiler::compile_type},
        {"enum", Drafts::both, &Compiler::compile_enum},
        {"const", Drafts::draft2020, &Compiler::compile_const},
        {"minimum", Drafts::both, &Compiler::compile_bound},
        {"maximum", Drafts::both, &Compiler::compile_bound},
        {"exclusiveMinimum", Drafts::draft2020, &Compiler::compile_exclusive_bound},
        {"exclusiveMaximum", Drafts::draft2020, &Compiler::compile_exclusive_bound},
        {"multipleOf", Drafts::both, &Compiler::compile_multiple_of},
        {"minLength", Drafts::both, &Compiler::compile_string_length},
        {"maxLength", Drafts::both, &Compiler::compile_string_length},
        {"minItems", Drafts::both, &Compiler::compile_item_count},
        {"maxItems", Drafts::both, &Compiler::compile_item_count},
        {"minProperties", Drafts::both, &Compiler::compile_property_count},
        {"maxProperties", Drafts::both, &Compiler::compile_property_count},
        {"pattern", Drafts::both, &Compiler::compile_pattern},
        {"format", Drafts::both, &Compiler::compile_format},
        {"items", Drafts::both, &Compiler::compile_items},
        {"additionalItems", Drafts::draft4, &Compiler::compile_additional_items},
        {"prefixItems", Drafts::draft2020, &Compiler::compile_prefix_items},
        {"contains", Drafts::draft2020, &Compiler::compile_contains},
        {"uniqueItems", Drafts::both, &Compiler::compile_unique_items},
        {"properties", Drafts::both, &Compiler::compile_properties},
        {"patternProperties", Drafts::both, &Compiler::compile_pattern_properties},
        {"additionalProperties", Drafts::both, &Compiler::compile_additional_properties},
        {"required", Drafts::both, &Compiler::compile_required},
        {"dependencies", Drafts::draft4, &Compiler::compile_dependencies},
        {"dependentRequired", Drafts::draft2020, &Compiler::compile_dependencies},
        {"dependentSchemas", Drafts::draft2020, &Compiler::compile_dependencies},
        {"propertyNames", Drafts::draft2020, &Compiler::compile_property_names},
        {"allOf", Drafts::both, &Compiler::compile_combinator},
        {"anyOf", Drafts::both, &Compiler::compile_combinator},
        {"oneOf", Drafts::both, &Compiler::compile_combinator},
        {"not", Drafts::both, &Compiler::compile_not},
        {"if", Drafts::draft2020, &Compiler::compile_if},
        {"unevaluatedItems", Drafts::draft2020, &Compiler::compile_unevaluated_items},
        {"unevaluatedProperties", Drafts::draft2020, &Compiler::compile_unevaluated_properties},
    };
    for (const KeywordRule& rule : kRules) {
      if (rule.name != key) continue;
      if (rule.drafts == Drafts::both || (rule.drafts == Drafts::draft4) == d4) return &rule;
      return nullptr;
    }
    return nullptr;
  }

  void compile_keyword(Node& node, const json::Value& schema, const SchemaInfo& info, const std::string& key,
                       const json::Value& value) {
    const std::string& at = *node.location();
    bool d4 = info.doc->draft == Draft::draft4;
    if (key == "$dynamicAnchor") {
      if (!d4 && value.is_string()) node.set_dynamic_anchor(value.as_string());
      return;
    }
    // Annotations and unknown words compile to nothing and need no location.
    const KeywordRule* rule = keyword_rule(key, d4);
    if (rule == nullptr) return;
    // One pooled text is the keyword's location and the prefix of its subschemas' locations.
    SharedLocation here = shared_child(at, key);
    const std::string& loc = *here;
    KeywordSite site{node, schema, info, key, value, at, std::move(here), loc, d4};
    (this->*rule->compile)(site);
  }

  const Node* sub(const KeywordSite& k, const json::Value& s) { return subschema(s, k.loc, k.info); }

  void compile_ref(KeywordSite& k) {
    if (!k.value.is_string()) return fail("\"$ref\" must be a string", k.loc);
    auto target = resolve(k.value.as_string(), k.info, k.loc);
    if (!target) return;
    SplitUri split = split_fragment(k.value.as_string());
    SharedLocation fragment;
    if (!split.fragment.empty() && split.fragment[0] == '/') fragment = shared(url::percent_decode(split.fragment));
    k.node.add(make_ref(std::move(k.here), target_node(*target), std::move(fragment)));
  }

  void compile_dynamic_ref(KeywordSite& k) {
    // The dynamic scope is the schema's own.
    if (session_ != nullptr) violation_ = true;
    if (!k.value.is_string()) return fail("\"$dynamicRef\" must be a string", k.loc);
    auto target = resolve(k.value.as_string(), k.info, k.loc);
    if (!target) return;
    std::string_view fragment = split_fragment(k.value.as_string()).fragment;
    std::string anchor = (!fragment.empty() && fragment[0] != '/') ? url::percent_decode(fragment) : std::string();
    const json::Value* declared = target->value->is_object() ? target->value->find("$dynamicAnchor") : nullptr;
    bool bookended = !anchor.empty() && declared && declared->is_string() && declared->as_string() == anchor;
    if (bookended) dynamic_names_.insert(anchor);
    k.node.add(make_dynamic_ref(std::move(k.here), target_node(*target), anchor, bookended));
  }

  void compile_type(KeywordSite& k) {
    std::uint8_t bits = 0;
    std::vector<std::string> names;
    auto add = [&](const json::Value& t) {
      if (!t.is_string()) return;
      bits |= type_bit(t.as_string());
      names.push_back(t.as_string());
    };
    if (k.value.is_array()) {
      for (const auto& t : k.value.as_array()) add(t);
    } else {
      add(k.value);
    }
    if (admits_null(k.schema)) bits |= type_bit("null");
    k.node.add(make_type(std::move(k.here), bits, std::move(names), k.d4));
  }

  void compile_enum(KeywordSite& k) {
    if (!k.value.is_array()) return fail("\"enum\" must be an array", k.loc);
    k.node.add(make_enum(std::move(k.here), &k.value));
  }

  void compile_const(KeywordSite& k) { k.node.add(make_const(std::move(k.here), &k.value)); }

  void compile_bound(KeywordSite& k) {
    if (!k.value.is_number()) return;
    bool is_max = k.key == "maximum";
    const json::Value* exclusive = k.d4 ? k.schema.find(is_max ? "exclusiveMaximum" : "exclusiveMinimum") : nullptr;
    if (exclusive && exclusive->is_bool()) {
      k.node.add(make_legacy_bound(std::move(k.here),
                                   shared_child(k.at, is_max ? "exclusiveMaximum" : "exclusiveMinimum"),
                                   is_max, exclusive->as_bool(), std::string(k.value.number_text())));
    } else {
      k.node.add(
          make_bound(std::move(k.here), is_max ? Bound::maximum : Bound::minimum, std::string(k.value.number_text())));
    }
  }

  void compile_exclusive_bound(KeywordSite& k) {
    if (!k.value.is_number()) return;
    k.node.add(make_bound(std::move(k.here),
                          k.key == "exclusiveMaximum" ? Bound::exclusive_maximum : Bound::exclusive_minimum,
                          std::string(k.value.number_text())));
  }

  void compile_multiple_of(KeywordSite& k) {
    if (!k.value.is_number()) return;
    k.node.add(make_multiple_of(std::move(k.here), std::string(k.value.number_text())));
  }

  void compile_string_length(KeywordSite& k) {
    if (auto n = to_count(k.value)) k.node.add(make_string_length(std::move(k.here), *n, k.key == "maxLength"));
  }

  void compile_item_count(KeywordSite& k) {
    if (auto n = to_count(k.value)) k.node.add(make_item_count(std::move(k.here), *n, k.key == "maxItems"));
  }

  void compile_property_count(KeywordSite& k) {
    if (auto n = to_count(k.value)) k.node.add(make_property_count(std::move(k.here), *n, k.key == "maxProperties"));
  }

  void compile_pattern(KeywordSite& k) {
    if (options_.skip_invalid_patterns &&
        (!k.value.is_string() || (k.d4 && !regex::is_valid_ecma_regex(k.value.as_string())))) {
      // The same for every compile reaching it, so a shared node stays shared; the session
      // remembers that its nodes may lack patterns.
      out_.left_out_patterns = true;
      if (compiling_shared_) session_->left_out_patterns = true;
      return;
    }
    if (!k.value.is_string()) return fail("\"pattern\" must be a string", k.loc);
    SharedRegex r = compile_regex(k.value.as_string(), k.loc);
    if (r) k.node.add(make_pattern(std::move(k.here), std::move(r), k.value.as_string()));
  }

  void compile_format(KeywordSite& k) {
    if (!k.value.is_string()) return;
    if (auto check = format_check(k.value.as_string(), k.info.doc->draft)) {
      k.node.add(make_format(std::move(k.here), k.value.as_string(), std::move(*check)));
    }
  }

  void compile_items(KeywordSite& k) {
    if (k.d4 && k.value.is_array()) {
      k.node.add(make_items_tuple(std::move(k.here), subschema_list(k.value, k.loc, k.info)));
      return;
    }
    std::size_t skip = 0;
    if (const json::Value* prefix = k.d4 ? nullptr : k.schema.find("prefixItems"); prefix && prefix->is_array()) {
      skip = prefix->size();
    }
    k.node.add(make_items_all(std::move(k.here), sub(k, k.value), skip));
  }

  void compile_additional_items(KeywordSite& k) {
    const json::Value* items = k.schema.find("items");
    if (items && items->is_array()) k.node.add(make_items_all(std::move(k.here), sub(k, k.value), items->size()));
  }

  void compile_prefix_items(KeywordSite& k) {
    if (!k.value.is_array()) return fail("\"prefixItems\" must be an array", k.loc);
    k.node.add(make_items_tuple(std::move(k.here), subschema_list(k.value, k.loc, k.info)));
  }

  void compile_contains(KeywordSite& k) {
    std::optional<ContainsBound> min, max;
    if (const json::Value* m = k.schema.find("minContains")) {
      if (auto n = to_count(*m)) min = ContainsBound{shared_child(k.at, "minContains"), *n};
    }
    if (const json::Value* m = k.schema.find("maxContains")) {
      if (auto n = to_count(*m)) max = ContainsBound{shared_child(k.at, "maxContains"), *n};
    }
    k.node.add(make_contains(std::move(k.here), sub(k, k.value), std::move(min), std::move(max)));
  }

  void compile_unique_items(KeywordSite& k) {
    if (k.value.is_bool() && k.value.as_bool()) k.node.add(make_unique_items(std::move(k.here)));
  }

  void compile_properties(KeywordSite& k) {
    if (!k.value.is_object()) return fail("\"properties\" must be an object", k.loc);
    std::vector<std::pair<std::string_view, const Node*>> props;
    props.reserve(k.value.size());
    for (const auto& [name, s] : k.value.as_object()) {
      props.emplace_back(name, subschema(s, child_pointer(k.loc, name), k.info));
    }
    k.node.add(make_properties(std::move(k.here), std::move(props)));
  }

  void compile_pattern_properties(KeywordSite& k) {
    if (!k.value.is_object()) return fail("\"patternProperties\" must be an object", k.loc);
    auto regexes = pattern_regexes(k.schema, k.at);
    if (error_) return;
    std::vector<std::pair<SharedRegex, const Node*>> patterns;
    for (const auto& [r, pattern] : regexes) {
      patterns.emplace_back(r, subschema(*k.value.find(pattern), child_pointer(k.loc, pattern), k.info));
    }
    k.node.add(make_pattern_properties(std::move(k.here), std::move(patterns)));
  }

  void compile_additional_properties(KeywordSite& k) {
    std::vector<std::string_view> names;
    if (const json::Value* props = k.schema.find("properties"); props && props->is_object()) {
      names.reserve(props->size());
      for (const auto& member : props->as_object()) names.push_back(member.first);
    }
    std::vector<SharedRegex> regexes;
    for (auto& [r, pattern] : pattern_regexes(k.schema, k.at)) regexes.push_back(r);
    if (error_) return;
    k.node.add(make_additional_properties(std::move(k.here), sub(k, k.value), std::move(names), std::move(regexes)));
  }

  void compile_required(KeywordSite& k) {
    if (!k.value.is_array()) return fail("\"required\" must be an array", k.loc);
    std::vector<std::string> names;
    std::vector<SharedLocation> locs;
    for (std::size_t i = 0; i < k.value.size(); ++i) {
      const json::Value& name = k.value.as_array()[i];
      if (!name.is_string()) return fail("\"required\" must hold strings", child_pointer(k.loc, i));
      names.push_back(name.as_string());
      locs.push_back(shared_child(k.loc, i));
    }
    k.node.add(make_required(std::move(k.here), std::move(names), std::move(locs)));
  }

  // "dependencies" (draft 4) holds lists and schemas; "dependentRequired" lists only and
  // "dependentSchemas" schemas only.
  void compile_dependencies(KeywordSite& k) {
    if (!k.value.is_object()) return fail("\"" + k.key + "\" must be an object", k.loc);
    bool lists = k.key != "dependentSchemas";
    bool schemas = k.key != "dependentRequired";
    std::vector<Dependency> deps;
    for (const auto& [name, dep] : k.value.as_object()) {
      Dependency d;
      d.name = name;
      std::string dep_loc = child_pointer(k.loc, name);
      if (dep.is_array() && lists) {
        for (std::size_t i = 0; i < dep.size(); ++i) {
          const json::Value& r = dep.as_array()[i];
          if (!r.is_string()) return fail("Dependencies must be property names", child_pointer(dep_loc, i));
          d.required.push_back(r.as_string());
          d.member_locs.push_back(shared_child(dep_loc, i));
        }
        d.list_loc = shared(dep_loc);
      } else if (schemas) {
        d.node = subschema(dep, dep_loc, k.info);
      } else {
        return fail("\"dependentRequired\" values must be arrays", dep_loc);
      }
      deps.push_back(std::move(d));
    }
    k.node.add(make_dependencies(std::move(k.here), std::move(deps)));
  }

  void compile_property_names(KeywordSite& k) {
    bool is_false = k.value.is_bool() && !k.value.as_bool();
    k.node.add(make_property_names(std::move(k.here), sub(k, k.value), is_false));
  }

  void compile_combinator(KeywordSite& k) {
    if (!k.value.is_array()) return fail("\"" + k.key + "\" must be an array", k.loc);
    auto nodes = subschema_list(k.value, k.loc, k.info);
    if (k.key == "allOf") k.node.add(make_all_of(std::move(k.here), std::move(nodes)));
    if (k.key == "anyOf") k.node.add(make_any_of(std::move(k.here), std::move(nodes)));
    if (k.key == "oneOf") k.node.add(make_one_of(std::move(k.here), std::move(nodes)));
  }

  void compile_not(KeywordSite& k) { k.node.add(make_not(std::move(k.here), sub(k, k.value))); }

  void compile_if(KeywordSite& k) {
    const json::Value* then_value = k.schema.find("then");
    const json::Value* else_value = k.schema.find("else");
    const Node* then_node = then_value ? subschema(*then_value, child_pointer(k.at, "then"), k.info) : nullptr;
    const Node* else_node = else_value ? subschema(*else_value, child_pointer(k.at, "else"), k.info) : nullptr;
    k.node.add(make_if(std::move(k.here), sub(k, k.value), then_node, else_node));
  }

  void compile_unevaluated_items(KeywordSite& k) {
    k.node.add(make_unevaluated_items(std::move(k.here), sub(k, k.value), &k.node));
  }

  void compile_unevaluated_properties(KeywordSite& k) {
    k.node.add(make_unevaluated_properties(std::move(k.here), sub(k, k.value), &k.node));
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
  std::string scratch_;  // shared_child's
  Session* session_;
  bool compiling_shared_ = false;  // the node being compiled is a session node
  bool violation_ = false;
  bool used_session_ = false;
  std::vector<const json::Value*> session_added_;  // the session nodes this compile made
};

}  // namespace

Result<std::shared_ptr<const Compiled>, BuildError> compile_schema(const json::Value& schema, const Options& options,
                                                                   std::shared_ptr<LocationInterner> interner,
                                                                   const std::shared_ptr<Session>& session) {
  Session* shared = session.get();
  if (shared != nullptr && shared->options == nullptr) {
    shared->options = &options;
    shared->resource.uri = std::string(kDefaultBaseUri);
  }
  if (shared != nullptr && (shared->options != &options || shared->interner != interner)) shared = nullptr;
  auto compiled = std::make_shared<Compiled>();
  compiled->interner = std::move(interner);
  compiled->draft = options.draft;
  compiled->schema = std::make_shared<const json::Value>(schema);
  Compiler compiler(options, *compiled, shared);
  std::optional<BuildError> error = compiler.run();
  if (compiler.violated()) return compile_schema(schema, options, compiled->interner, nullptr);
  if (error) return std::move(*error);
  if (compiler.used_session()) {
    compiled->session = session;
    compiled->left_out_patterns = compiled->left_out_patterns || session->left_out_patterns;
  }
  return std::shared_ptr<const Compiled>(std::move(compiled));
}

}  // namespace vt::jsonschema::internal
