#include "jsonschema/internal/compiler.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "json/decimal.h"
#include "json/pointer.h"
#include "jsonschema/internal/builtin_formats.h"
#include "jsonschema/internal/metaschemas.h"
#include "jsonschema/internal/schema_compiler.h"
#include "jsonschema/internal/uri.h"
#include "jsonschema/vocabulary.h"
#include "url/percent.h"
#include "util/thread_scratch.h"
#include "util/stack.h"

namespace vt::jsonschema::internal {
namespace {

// Schemas nested deeper than this, or than the thread's stack allows, are refused: hostile
// documents must not exhaust the stack.
constexpr std::size_t kMaxSchemaDepth = 512;

// Compiles of one schema with a session, the last one keeping its shared parts even where another
// thread published the same parts first.
constexpr int kMaxSessionAttempts = 3;

bool is_string_value(const json::Value& v) { return v.is_string(); }

// A schema has one resource or a few (the document, the meta-schemas its references name): so
// many are found by looking through them all.
constexpr std::size_t kListedResources = 8;

// What is not asserted has no location.
const std::string_view kNoLocation;

// A pointer segment of a word of the vocabulary: no word holds '~' or '/'.
void append_word(std::string& pointer, std::string_view word) {
  pointer.push_back('/');
  pointer.append(word);
}

}  // namespace

std::string child_pointer(std::string_view parent, std::string_view key) {
  std::string out;
  out.reserve(parent.size() + 1 + key.size());
  out.append(parent);
  json::append_pointer_segment(out, key);
  return out;
}
std::string child_pointer(std::string_view parent, std::size_t index) {
  std::string out;
  out.reserve(parent.size() + 21);
  out.append(parent);
  json::append_pointer_segment(out, index);
  return out;
}

std::optional<std::uint64_t> to_count(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  // Most counts are a few plain digits: read them directly.
  const std::string_view digits = v.number_text();
  if (!digits.empty() && digits.size() <= 18 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t count = 0;
    for (char c : digits) count = count * 10 + static_cast<std::uint64_t>(c - '0');
    return count;
  }
  const std::string text(digits);  // strtoull below needs the terminating NUL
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

namespace {

// Room a thread keeps for its next compile: what a large schema needed past this is let go.
constexpr std::size_t kKeptSlots = 1024;
constexpr std::size_t kKeptEntries = 256;

}  // namespace

void Compiler::Work::give_back() {
  util::empty_keeping_room(resources, kKeptEntries);
  infos.clear(kKeptSlots);
  util::empty_keeping_room(info_store, kKeptEntries);
  nodes_by_value.clear(kKeptSlots);
  util::empty_keeping_room(pending, kKeptEntries);
  scratch.clear();
  index_path.clear();
  child_path.clear();
  made.clear(kKeptSlots);
  util::empty_keeping_room(made_list, kKeptEntries);
  met_blocks.clear(kKeptSlots);
  util::empty_keeping_room(blocks, kKeptEntries);
  util::empty_keeping_room(words, kKeptSlots);
}

std::optional<BuildError> Compiler::run() {
  Document* main = add_document(out_.schema.get(), options_.draft);
  ResourceEntry* root_resource = add_resource(std::string(kDefaultBaseUri), main->root, "", main);
  index_at(*main->root, "", root_resource, main);
  if (error_) return error_;
  const SchemaInfo& info = *find_info(main->root->held());
  out_.root = node_for(*main->root, *info.pointer, info);
  drain();
  // Dynamic anchors of every resource that some "$dynamicRef" may land on; compiling them can
  // reach new resources, so repeat until nothing changes.
  for (bool changed = true; changed && !error_;) {
    changed = false;
    // By number: compiling an anchor may add resources.
    for (std::size_t i = 0; i < resources_.size(); ++i) {
      ResourceEntry& entry = resources_[i];
      for (const auto& [name, value] : entry.dynamic_anchors) {
        if (!dynamic_names_.count(name) || entry.runtime->dynamic_node(name)) continue;
        const SchemaInfo& anchor_info = info_for(*value, entry);
        entry.runtime->dynamic_nodes.emplace_back(name, node_for(*value, *anchor_info.pointer, anchor_info));
        changed = true;
      }
    }
    drain();
  }
  out_.track_scope = !dynamic_names_.empty();
  // Only whole, sound nodes go to the session: a failed compile may have left its new ones half
  // built.
  if (part_ != nullptr && !error_ && !violation_) {
    overtaken_ = !session_->publish(part_, made_list_, blocks_, keep_copies_);
  }
  part_.reset();
  finish_making();
  return error_;
}

Document* Compiler::add_document(const json::Value* root, Draft draft) {
  if (!has_main_document_) {
    has_main_document_ = true;
    main_document_ = Document{root, draft};
    return &main_document_;
  }
  documents_.push_back(std::make_unique<Document>(Document{root, draft}));
  return documents_.back().get();
}

ResourceEntry* Compiler::add_resource(std::string uri, const json::Value* root, std::string pointer,
                                      const Document* doc) {
  if (ResourceEntry* existing = find_resource(uri)) return existing;  // the first one named keeps the name
  Resource* runtime = &out_.resources.emplace_back();
  runtime->uri = uri;
  resources_.push_back(ResourceEntry{runtime, root, std::move(pointer), doc, {}, {}});
  if (resources_.size() > kListedResources) {
    // Past a few, they are found by a map (filled with the earlier ones the first time).
    if (resource_by_uri_.empty()) {
      for (auto& entry : resources_) resource_by_uri_.emplace(entry.runtime->uri, &entry);
    } else {
      resource_by_uri_.emplace(std::move(uri), &resources_.back());
    }
  }
  return &resources_.back();
}

ResourceEntry* Compiler::find_resource(std::string_view uri) {
  if (resources_.size() <= kListedResources) {
    for (auto& entry : resources_) {
      if (entry.runtime->uri == uri) return &entry;
    }
    return nullptr;
  }
  auto it = resource_by_uri_.find(uri);
  return it == resource_by_uri_.end() ? nullptr : it->second;
}

SharedLocation Compiler::shared_location(std::string_view text, bool in_session) {
  return pooled_location(out_.interner->intern(text), in_session);
}

SharedLocation Compiler::pooled_location(const std::string_view& stored, bool in_session) {
  if (in_session && session_ != nullptr) {
    if (part_ == nullptr) part_ = std::make_unique<SessionPart>();
    return SharedLocation(&part_->locations.emplace_back(PooledLocation{&stored, session_->take_number()}));
  }
  const auto number = static_cast<std::uint32_t>(out_.locations.size());
  return SharedLocation(&out_.locations.emplace_back(PooledLocation{&stored, number}));
}

void Compiler::hold(const json::Value& block) {
  if (session_ != nullptr && met_blocks_.try_emplace(&block.held(), true).second) blocks_.push_back(&block);
}

void Compiler::index_at(const json::Value& held_or_block, std::string_view pointer, ResourceEntry* resource,
                        const Document* doc, bool shared) {
  index_path_.assign(pointer);
  index(held_or_block, resource, doc, 0, shared);
}

// Records identifiers, anchors and the base URI of every subschema reachable through the
// draft's applicator keywords (values of other keywords, such as "enum", are data). The value's
// pointer is `index_path_`, left as it was found.
void Compiler::index(const json::Value& held_or_block, ResourceEntry* resource, const Document* doc,
                     std::size_t depth, bool shared) {
  if (error_) return;
  if (depth > kMaxSchemaDepth || util::stack_nearly_exhausted()) return fail("Schema nesting is too deep", index_path_);
  if (held_or_block.is_shared()) {
    shared = true;
    hold(held_or_block);
  }
  const json::Value& v = held_or_block.held();
  if (!is_schema(v)) return;
  // Its entry, made here and filled below (nothing between looks it up).
  auto [slot, fresh] = infos_.try_emplace(&v, nullptr);
  if (!fresh) return;
  SchemaInfo& entry = info_store_.emplace_back();
  *slot = &entry;
  // A shared part whose node the session has published is taken from there whole: nothing below
  // it is compiled here, and nothing below it names a resource or an anchor (a compile meeting
  // one publishes nothing), so indexing it further would find nothing, unless it nests deep
  // enough to fail here. Nothing asks for its pointer either (its node is found before any
  // location is made), so it takes the text the published node has.
  if (shared && session_ != nullptr) {
    if (const Node* published = session_->node(v);
        published != nullptr && depth + session_->nesting(v) <= kMaxSchemaDepth) {
      entry = SchemaInfo{&published->location().text(), resource, doc, shared};
      return;
    }
  }
  // The text of every location made for this schema object starts here: interned once.
  const std::string_view* pointer = &out_.interner->intern(index_path_);
  bool has_ref = false;
  if (v.is_object()) {
    bool draft4 = doc->draft == Draft::draft4;
    // The members naming identifiers and anchors, found in one look at each member's name.
    const json::Value* id = nullptr;
    const json::Value* anchor = nullptr;
    const json::Value* dynamic_anchor = nullptr;
    for (const auto& [key, member] : v.as_object()) {
      if (key.size() < 2) continue;
      if (key[0] == '$') {
        if (draft4) {
          has_ref = has_ref || key == "$ref";
        } else if (key == "$id") {
          id = &member;
        } else if (key == "$anchor") {
          anchor = &member;
        } else if (key == "$dynamicAnchor") {
          dynamic_anchor = &member;
        }
      } else if (draft4 && key.size() == 2 && key[0] == 'i' && key[1] == 'd') {
        id = &member;
      }
    }
    // In draft 4 "$ref" overrides every sibling, the identifier included.
    if (has_ref) id = nullptr;
    // Identifiers and anchors make resources of this schema's own: nothing is shared then.
    const bool anchored = anchor != nullptr || dynamic_anchor != nullptr;
    if (session_ != nullptr && ((id && id->is_string()) || anchored)) violation_ = true;
    if (id && id->is_string()) {
      // The base URI in effect is the resource's: a new one names a resource of its own.
      std::string resolved = resolve_uri(resource->runtime->uri, id->as_string());
      SplitUri split = split_fragment(resolved);
      std::string absolute(split.absolute);
      if (absolute != resource->runtime->uri) resource = add_resource(absolute, &v, std::string(*pointer), doc);
      if (draft4 && !split.fragment.empty()) resource->anchors.emplace_back(url::percent_decode(split.fragment), &v);
    }
    if (anchor != nullptr && anchor->is_string()) resource->anchors.emplace_back(anchor->as_string(), &v);
    if (dynamic_anchor != nullptr && dynamic_anchor->is_string()) {
      resource->anchors.emplace_back(dynamic_anchor->as_string(), &v);
      resource->dynamic_anchors.emplace_back(dynamic_anchor->as_string(), &v);
    }
  }
  entry = SchemaInfo{pointer, resource, doc, shared};
  if (!v.is_object()) return;
  entry.draft4_ref = has_ref;
  // The members' rows, looked up once for the index and the compile of this object.
  const std::size_t words = words_.size();
  if (words + v.size() < kNoWords) {
    entry.words = static_cast<std::uint32_t>(words);
    for (const auto& member : v.as_object()) words_.push_back(find_keyword(member.first));
  }
  std::string& path = index_path_;
  const std::size_t at = path.size();
  std::size_t member_at = 0;
  for (const auto& [key, member] : v.as_object()) {
    // A list or map of subschemas held shared shares its subschemas.
    const bool child_shared = shared || member.is_shared();
    if (member.is_shared()) hold(member);
    const json::Value& child = member.held();
    // Only words of the vocabulary lead to subschemas: their segments need no escaping.
    const KeywordInfo* word = entry.words != kNoWords ? words_[words + member_at] : find_keyword(key);
    ++member_at;
    if (word == nullptr || !knows(word->drafts, doc->draft)) continue;
    switch (word->shape) {
      case ValueShape::plain:
        break;
      case ValueShape::items:
        if (doc->draft == Draft::draft4 && child.is_array()) {
          append_word(path, key);
          index_list(child, resource, doc, depth, child_shared);
          path.resize(at);
          break;
        }
        [[fallthrough]];
      case ValueShape::schema:
        append_word(path, key);
        index(member, resource, doc, depth + 1, child_shared);
        path.resize(at);
        break;
      case ValueShape::schema_list:
        if (child.is_array()) {
          append_word(path, key);
          index_list(child, resource, doc, depth, child_shared);
          path.resize(at);
        }
        break;
      case ValueShape::schema_map:
      case ValueShape::dependency_map:
        if (child.is_object()) {
          append_word(path, key);
          const std::size_t map_at = path.size();
          for (const auto& [name, sub] : child.as_object()) {
            json::append_pointer_segment(path, name);
            index(sub, resource, doc, depth + 1, child_shared);
            path.resize(map_at);
          }
          path.resize(at);
        }
        break;
    }
  }
}

// The members of an array of subschemas, whose pointer is `index_path_`.
void Compiler::index_list(const json::Value& list, ResourceEntry* resource, const Document* doc, std::size_t depth,
                          bool shared) {
  std::string& path = index_path_;
  const std::size_t at = path.size();
  for (std::size_t i = 0; i < list.size(); ++i) {
    json::append_pointer_segment(path, i);
    index(list.as_array()[i], resource, doc, depth + 1, shared);
    path.resize(at);
  }
}

// The index entry of a value reached by a reference; a value outside the indexed applicator
// positions is indexed on first use, as a part of the resource that names it.
const SchemaInfo& Compiler::info_for(const json::Value& v, ResourceEntry& resource, const std::string_view* pointer,
                                     bool shared) {
  if (const SchemaInfo* found = find_info(v.held())) return *found;
  const std::string_view p = pointer ? *pointer : std::string_view(resource.root_pointer);
  index_at(v, p, &resource, resource.doc, shared);
  if (const SchemaInfo* found = find_info(v.held())) return *found;
  // Not a schema at all: give it an entry so the caller can report it.
  SchemaInfo& info = info_store_.emplace_back(
      SchemaInfo{&out_.interner->intern(p), &resource, resource.doc, shared || v.is_shared()});
  infos_.try_emplace(&v.held(), &info);
  return info;
}

// ---- nodes ----

const Node* Compiler::node_for(const json::Value& held_or_block, const std::string_view& pointer,
                               const SchemaInfo& context) {
  const json::Value& v = held_or_block.held();
  const SchemaInfo* info = &context;
  bool shared = context.shared || held_or_block.is_shared();
  const SchemaInfo* found = find_info(v);
  if (found != nullptr) {
    info = found;
    shared = info->shared;
  }
  const bool in_session = session_ != nullptr && shared;
  if (in_session) {
    used_session_ = true;
    if (Node** made = made_.find(&v)) return *made;
    if (Node* published = session_->node(v)) return published;
    // Another compile is making it: its nodes are as good as ours, once published.
    Session::Making* other = session_->maker(v);
    if (other != nullptr && other != making_ && (making_ == nullptr || other->order() < making_->order())) {
      other->await();
      if (Node* published = session_->node(v)) return published;
    }
  } else {
    // A shared part that refers to a part of this schema's own cannot serve the others.
    if (compiling_shared_) violation_ = true;
    if (Node** made = nodes_by_value_.find(&v)) return *made;
  }
  if (!is_schema(v)) {
    fail("Invalid schema at \"" + std::string(pointer) + "\": expected an object or a boolean", pointer);
    // A placeholder keeps the caller's pointer valid; the build fails anyway.
  }
  // The text the index interned for the value, when the caller's pointer is that one (as it
  // mostly is), or the caller's.
  const bool indexed_text = info->pointer != nullptr && (info->pointer == &pointer || *info->pointer == pointer);
  auto location_of = [&](bool session_node) {
    return indexed_text ? pooled_location(*info->pointer, session_node) : shared_location(pointer, session_node);
  };
  Node* node;
  if (in_session) {
    SharedLocation location = location_of(true);
    node = &part_->nodes.emplace_back(std::move(location), session_->resource());
    made_.try_emplace(&v, node);
    made_list_.emplace_back(&v, node);
    if (making_ == nullptr) making_ = &session_->begin_making();
    session_->announce(v, *making_);
  } else {
    node = &out_.nodes.emplace_back(location_of(false), info->resource->runtime);
    nodes_by_value_.try_emplace(&v, node);
  }
  pending_.push_back({node, &v, info, in_session, found != nullptr});
  return node;
}

const Node* Compiler::subschema(const json::Value& held_or_block, const std::string_view& pointer,
                                const SchemaInfo& parent) {
  const json::Value& v = held_or_block.held();
  if (find_info(v) == nullptr && is_schema(v)) index_at(held_or_block, pointer, parent.resource, parent.doc, parent.shared);
  return node_for(held_or_block, pointer, parent);
}

namespace {

// Whether `text` is the pointer `parent` followed by the segment of `key`, escaped.
bool is_child_text(std::string_view text, std::string_view parent, std::string_view key) {
  if (text.size() < parent.size() + 1 + key.size() || text.compare(0, parent.size(), parent) != 0 ||
      text[parent.size()] != '/') {
    return false;
  }
  const std::string_view segment = text.substr(parent.size() + 1);
  // A key with nothing to escape (nearly every one) is its own segment.
  if (segment.size() == key.size()) {
    return std::memcmp(segment.data(), key.data(), key.size()) == 0 && json::next_to_escape(key) == key.size();
  }
  std::size_t at = 0;
  for (const char c : key) {
    if (c == '~' || c == '/') {
      if (at + 2 > segment.size() || segment[at] != '~' || segment[at + 1] != (c == '~' ? '0' : '1')) return false;
      at += 2;
    } else {
      if (at >= segment.size() || segment[at] != c) return false;
      ++at;
    }
  }
  return at == segment.size();
}

}  // namespace

const Node* Compiler::child_subschema(const json::Value& held_or_block, std::string_view parent, std::string_view key,
                                      const SchemaInfo& info) {
  if (const SchemaInfo* found = find_info(held_or_block.held());
      found != nullptr && found->pointer != nullptr && is_child_text(*found->pointer, parent, key)) {
    return node_for(held_or_block, *found->pointer, info);
  }
  return subschema(held_or_block, child_path(parent, key), info);
}

const Node* Compiler::child_subschema(const json::Value& held_or_block, std::string_view parent, std::size_t index,
                                      const SchemaInfo& info) {
  char digits[std::numeric_limits<std::size_t>::digits10 + 2];
  const auto written = std::to_chars(digits, digits + sizeof digits, index);
  // An index's segment is its decimal digits, which escape nothing.
  return child_subschema(held_or_block, parent, std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)),
                         info);
}

void Compiler::drain() {
  while (next_pending_ < pending_.size() && !error_) {
    Pending p = pending_[next_pending_++];
    compiling_shared_ = p.shared;
    // The keywords live where their node does.
    KeywordArena::Use keywords(p.shared ? &part_->keywords : &out_.keywords);
    compile_node(*p.node, *p.value, *p.info, p.own_info ? p.info->words : kNoWords);
    compiling_shared_ = false;
  }
}

ResourceEntry* Compiler::resource_for_uri(std::string_view uri) {
  if (ResourceEntry* r = find_resource(uri)) return r;
  // The embedded meta-schemas are the only documents known besides the schema itself.
  const EmbeddedDocument* embedded = find_embedded_metaschema(uri);
  if (!embedded) return nullptr;
  Document* doc = add_document(&embedded->root, embedded->draft);
  ResourceEntry* r = add_resource(std::string(uri), doc->root, "", doc);
  index_at(*doc->root, "", r, doc);
  return r;
}

bool Compiler::resolve(std::string_view reference, const SchemaInfo& from, std::string_view loc, Target& t) {
  ResourceEntry* resource = nullptr;
  std::string_view fragment;
  if (!reference.empty() && reference[0] == '#') {
    // A fragment alone (most references) stays in the resource it is read in: the base URI in
    // effect is that resource's, and no other one has its URI.
    resource = from.resource;
    fragment = reference.substr(1);
  } else {
    std::string uri = resolve_uri(from.base(), reference);
    SplitUri split = split_fragment(uri);
    resource = resource_for_uri(split.absolute);
    if (!resource) {
      fail("Unresolvable reference \"" + std::string(reference) + "\": no retriever for other documents", loc);
      return false;
    }
    // The fragment of the resolved URI is the reference's own.
    fragment = split_fragment(reference).fragment;
  }
  t.resource = resource;
  if (fragment.empty()) {
    t.value = resource->root;
    t.pointer = resource->root_pointer;
  } else if (fragment[0] == '/') {
    // The pointer inside the resource, after the resource's own pointer.
    std::string_view inside = fragment;
    if (resource->root_pointer.empty() && fragment.find('%') == std::string_view::npos) {
      t.pointer = fragment;
    } else {
      t.built = resource->root_pointer;
      if (fragment.find('%') == std::string_view::npos) {
        t.built.append(fragment);
      } else {
        t.built.append(url::percent_decode(fragment));
      }
      t.pointer = t.built;
      inside = t.pointer.substr(resource->root_pointer.size());
    }
    const json::Value* block = nullptr;
    t.value = json::resolve_pointer(*resource->root, inside, &block);
    if (block != nullptr) {
      hold(*block);
      t.shared = true;
    }
  } else {
    t.value = resource->anchor(url::percent_decode(fragment));
    if (t.value) t.pointer = *info_for(*t.value, *resource).pointer;
  }
  if (!t.value) {
    fail("Unresolvable reference \"" + std::string(reference) + "\"", loc);
    return false;
  }
  return true;
}

const Node* Compiler::target_node(const Target& t) {
  const SchemaInfo& info = info_for(*t.value, *t.resource, &t.pointer, t.shared);
  return node_for(*t.value, *info.pointer, info);
}

const KeywordFactory* Compiler::custom_keyword(std::string_view name) const {
  const CustomKeyword* found = custom_keywords_.find(name);
  return found != nullptr ? &found->make : nullptr;
}

bool Compiler::admits_null(const json::Value& schema) const {
  for (const std::string& name : options_.null_admitting_keywords) {
    const json::Value* flag = schema.find(name);
    if (flag != nullptr && flag->is_bool() && flag->as_bool()) return true;
  }
  return false;
}

std::optional<FormatCheck> Compiler::format_check(const std::string& name, Draft draft) const {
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

SharedRegex Compiler::compile_regex(const std::string& pattern, std::string_view loc) {
  auto compiled = regex::Regex::compile(pattern);
  if (!compiled) {
    fail("Invalid regular expression \"" + pattern + "\": " + compiled.message(), loc);
    return nullptr;
  }
  return std::make_shared<const regex::Regex>(std::move(compiled).value());
}

void Compiler::compile_node(Node& node, const json::Value& v, const SchemaInfo& info, std::uint32_t words) {
  const std::string_view at = *node.location();
  if (v.is_bool()) {
    if (!v.as_bool()) node.add(make_false(node.location()));
    return;
  }
  if (!v.is_object()) return;
  Draft draft = info.doc->draft;
  bool d4 = draft == Draft::draft4;
  // The index noted whether an object it walked holds "$ref".
  if (const json::Value* ref = d4 && (words == kNoWords || info.draft4_ref) ? v.find("$ref") : nullptr) {
    compile_keyword(node, v, info, "$ref", *ref, find_keyword("$ref"));
    return;
  }
  // What each member is, found once for both passes (for the first members; a larger schema
  // object looks the rest up again).
  struct Member {
    const KeywordFactory* factory;
    const KeywordInfo* word;
  };
  constexpr std::size_t kKeptMembers = 32;
  std::array<Member, kKeptMembers> kept;
  auto member_of = [&](std::size_t at, std::string_view key) {
    const KeywordFactory* factory = custom_keyword(key);
    if (factory != nullptr) return Member{factory, nullptr};
    return Member{nullptr, words != kNoWords ? words_[words + at] : find_keyword(key)};
  };
  // At most one keyword validator per member: one allocation for the node's list.
  std::size_t expected = 0;
  std::size_t at_member = 0;
  for (const auto& member : v.as_object()) {
    const Member m = member_of(at_member, member.first);
    if (m.factory != nullptr) {
      ++expected;
    } else if (m.word != nullptr) {
      if (m.word->compile != nullptr && m.word->asserts && knows(m.word->drafts, draft)) ++expected;
    }
    if (at_member < kKeptMembers) kept[at_member] = m;
    ++at_member;
  }
  node.reserve(expected);
  at_member = 0;
  for (const auto& [key, value] : v.as_object()) {
    if (error_) return;
    const Member m = at_member < kKeptMembers ? kept[at_member] : member_of(at_member, key);
    ++at_member;
    if (m.factory != nullptr) {
      SharedLocation here = shared_child(at, key);
      auto made = (*m.factory)(value, *here);
      if (!made) return fail(made.message(), *here);
      if (made.value()) node.add(make_custom(std::move(here), std::move(made).value()));
      continue;
    }
    compile_keyword(node, v, info, key, value, m.word);
  }
}

KeywordList<const Node*> Compiler::subschema_list(const json::Value& list, std::string_view loc,
                                                  const SchemaInfo& info) {
  KeywordList<const Node*> nodes(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) nodes.emplace_back(child_subschema(list.as_array()[i], loc, i, info));
  return nodes;
}

// The compiled regular expressions of a node's "patternProperties", shared with its
// "additionalProperties".
std::vector<std::pair<SharedRegex, std::string>> Compiler::pattern_regexes(const json::Value& schema,
                                                                           std::string_view at) {
  std::vector<std::pair<SharedRegex, std::string>> out;
  const json::Value* pp = schema.find("patternProperties");
  if (!pp || !pp->is_object()) return out;
  auto cached = regex_cache_.find(pp);
  if (cached != regex_cache_.end()) return cached->second;
  std::string loc = child_pointer(at, "patternProperties");
  for (const auto& [pattern, sub] : pp->as_object()) {
    SharedRegex r = compile_regex(pattern, child_pointer(loc, pattern));
    if (!r) return {};
    out.emplace_back(std::move(r), pattern);
  }
  regex_cache_.emplace(pp, out);
  return out;
}

void Compiler::compile_keyword(Node& node, const json::Value& schema, const SchemaInfo& info, const std::string& key,
                               const json::Value& value, const KeywordInfo* word) {
  // Annotations and unknown words compile to nothing and need no location.
  if (word == nullptr || word->compile == nullptr || !knows(word->drafts, info.doc->draft)) return;
  const std::string_view at = *node.location();
  // One pooled text is the keyword's location and the prefix of its subschemas' locations.
  SharedLocation here = word->asserts ? shared_word(at, key) : SharedLocation();
  const std::string_view& loc = word->asserts ? *here : kNoLocation;
  KeywordSite site{*this, node, schema, info, key, value, at, std::move(here), loc, info.doc->draft == Draft::draft4};
  word->compile(site);
}

Session::Session(std::shared_ptr<LocationInterner> interner) : interner_(std::move(interner)) {
  resource_.uri = std::string(kDefaultBaseUri);
}

bool Session::serves(const Options& options) {
  const Options* bound = nullptr;
  return options_.compare_exchange_strong(bound, &options, std::memory_order_acq_rel) || bound == &options;
}

Session::Making& Session::begin_making() {
  std::lock_guard lock(making_mutex_);
  return makings_.emplace_back(makings_.size());
}

void Session::announce(const json::Value& value, Making& maker) {
  std::lock_guard lock(making_mutex_);
  makers_.add(&value, &maker);
}

bool Session::publish(std::unique_ptr<SessionPart>& part, std::span<const std::pair<const json::Value*, Node*>> made,
                      std::span<const json::Value* const> blocks, bool keep_copies) {
  std::lock_guard lock(mutex_);
  // Room for the first few parts and blocks at once.
  constexpr std::size_t kFirstParts = 8;
  if (parts_.empty()) {
    parts_.reserve(kFirstParts);
    holds_.reserve(kFirstParts);
  }
  if (!keep_copies) {
    for (const auto& [value, node] : made) {
      if (nodes_.find(value, nullptr) != nullptr) return false;
    }
  }
  hold_blocks(blocks);
  if (part->left_out_patterns) left_out_patterns_.store(true, std::memory_order_release);
  // The numbers before the nodes: a compile that finds a node here finds its locations' numbers.
  for (const PooledLocation& record : part->locations) numbers_.add(record.text, record.number);
  for (const auto& [value, node] : made) {
    if (nodes_.find(value, nullptr) == nullptr) nodes_.add(value, node);
  }
  parts_.push_back(std::move(part));
  return true;
}

void Session::hold_blocks(std::span<const json::Value* const> blocks) {
  for (const json::Value* block : blocks) {
    if (held_blocks_.try_emplace(&block->held(), true).second) holds_.push_back(*block);
  }
}

void Session::note_sound(std::span<const std::pair<const json::Value*, std::uint32_t>> values,
                         std::span<const json::Value* const> blocks) {
  std::lock_guard lock(mutex_);
  hold_blocks(blocks);
  for (const auto& [value, height] : values) {
    if (sound_.find(value, 0) == 0) sound_.add(value, height);
  }
}

std::size_t Session::nesting(const json::Value& value) {
  constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  std::size_t known = nestings_.find(&value, kUnknown);
  if (known != kUnknown) return known;
  std::size_t deepest = 0;
  // Most parts are small: their walk needs no allocation.
  constexpr std::size_t kInlineStack = 64;
  std::pair<const json::Value*, std::size_t> inline_stack[kInlineStack];
  std::vector<std::pair<const json::Value*, std::size_t>> spilled;
  std::size_t size = 0;
  auto push = [&](const json::Value* at, std::size_t level) {
    if (size < kInlineStack) {
      inline_stack[size++] = {at, level};
    } else {
      spilled.emplace_back(at, level);
    }
  };
  push(&value, 0);
  while (size > 0 || !spilled.empty()) {
    std::pair<const json::Value*, std::size_t> top;
    if (!spilled.empty()) {
      top = spilled.back();
      spilled.pop_back();
    } else {
      top = inline_stack[--size];
    }
    auto [at, level] = top;
    const json::Value& v = at->held();
    if (v.is_array()) {
      deepest = std::max(deepest, level + 1);
      for (const json::Value& item : v.as_array()) push(&item, level + 1);
    } else if (v.is_object()) {
      deepest = std::max(deepest, level + 1);
      for (const auto& member : v.as_object()) push(&member.second, level + 1);
    }
  }
  std::lock_guard lock(nesting_mutex_);
  if (nestings_.find(&value, kUnknown) == kUnknown) nestings_.add(&value, deepest);
  return deepest;
}

void Session::for_each_number(const std::string_view& text, const std::function<void(std::uint32_t)>& each) const {
  numbers_.for_each(&text, each);
}

KeywordPtr Compiler::wrap_reference(KeywordPtr ref, const Node* target, const std::string* anchor) {
  if (!memo_root_references_ || target == nullptr) return ref;
  bool to_root = target == out_.root;
  if (anchor != nullptr) {
    // Found at both ends: the outermost resource of the dynamic scope that declares the anchor
    // decides, and a run starting at the root has the root's resource outermost.
    const json::Value* declared = out_.schema->is_object() ? out_.schema->find("$dynamicAnchor") : nullptr;
    to_root = declared != nullptr && declared->is_string() && declared->as_string() == *anchor;
  }
  return to_root ? make_memo_ref(std::move(ref), out_.root) : std::move(ref);
}

namespace {

Result<std::shared_ptr<const Compiled>, BuildError> compile_with(std::shared_ptr<const json::Value> copy,
                                                                 const Options& options,
                                                                 std::shared_ptr<LocationInterner> interner,
                                                                 const std::shared_ptr<Session>& session,
                                                                 bool memo_root_references) {
  Session* shared = session.get();
  if (shared != nullptr && (!shared->serves(options) || shared->interner() != interner)) shared = nullptr;
  for (int attempt = 1;; ++attempt) {
    auto compiled = std::make_shared<Compiled>();
    compiled->interner = interner;
    compiled->draft = options.draft;
    compiled->schema = copy;
    // Past a few compiles that found their new shared parts published by another thread
    // meanwhile, the session keeps both copies rather than compiling once more.
    Compiler compiler(options, *compiled, shared, attempt >= kMaxSessionAttempts, memo_root_references);
    std::optional<BuildError> error = compiler.run();
    if (compiler.violated()) {
      // Compiled alone, without the session.
      shared = nullptr;
      continue;
    }
    if (compiler.overtaken()) continue;
    if (error) return std::move(*error);
    if (compiler.used_session()) {
      compiled->session = session;
      compiled->left_out_patterns = compiled->left_out_patterns || session->left_out_patterns();
    }
    return std::shared_ptr<const Compiled>(std::move(compiled));
  }
}

}  // namespace

Result<std::shared_ptr<const Compiled>, BuildError> compile_schema(std::shared_ptr<const json::Value> schema,
                                                                   const Options& options,
                                                                   std::shared_ptr<LocationInterner> interner,
                                                                   const std::shared_ptr<Session>& session) {
  return compile_with(std::move(schema), options, std::move(interner), session, false);
}

Result<std::shared_ptr<const Compiled>, BuildError> compile_metaschema(const json::Value& schema, const Options& options) {
  return compile_with(std::make_shared<const json::Value>(schema), options, std::make_shared<LocationInterner>(),
                      nullptr, true);
}

}  // namespace vt::jsonschema::internal
