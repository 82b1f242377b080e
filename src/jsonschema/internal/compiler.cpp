#include "jsonschema/internal/compiler.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/decimal.h"
#include "json/pointer.h"
#include "jsonschema/formats/builtin.h"
#include "jsonschema/internal/keyword_compiler.h"
#include "jsonschema/internal/metaschemas.h"
#include "jsonschema/internal/uri.h"
#include "jsonschema/vocabulary.h"
#include "url/percent.h"
#include "util/flat_table.h"
#include "util/stack.h"
#include "util/thread_scratch.h"

namespace vt::jsonschema::internal {

// ---- the compiler's working state ----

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

// No words kept for a schema (SchemaInfo::words).
inline constexpr std::uint32_t kNoWords = UINT32_MAX;

struct SchemaInfo {
  const std::string_view* pointer = nullptr;  // inside its document: the interner's text
  ResourceEntry* resource = nullptr;          // its URI is the base URI in effect inside this schema object
  const Document* doc = nullptr;
  bool shared = false;  // inside a shared block: the same part for every schema holding it
  // For an object the index walked (`words` set), under draft 4: whether it holds "$ref".
  bool draft4_ref = false;
  // For an object the index walked, where the vocabulary's rows of its members start in the
  // compile's list of them (one per member, in order; null for a word the vocabulary lacks).
  std::uint32_t words = kNoWords;

  const std::string& base() const { return resource->runtime->uri; }
};

class Compiler final : public KeywordCompiler {
 public:
  // `keep_copies`: what this compile makes of the shared parts goes to the session even where
  // another compile published the same parts meanwhile.
  Compiler(const Options& options, Compiled& out, Session* session, bool keep_copies = false,
           bool memo_root_references = false)
      : options_(options),
        custom_keywords_(options),
        out_(out),
        // A meta-schema is compiled once, and larger than most schemas: its bookkeeping would
        // leave the thread's tables larger than its later compiles need, each emptied whole.
        work_(memo_root_references ? *(own_work_ = std::make_unique<Work>()) : *taken_work_.emplace()),
        session_(session),
        keep_copies_(keep_copies),
        memo_root_references_(memo_root_references) {}

  // Something ties a shared part to this schema: the compile has to be done again without the
  // session. Nothing of it went to the session.
  bool violated() const { return violation_; }
  bool used_session() const { return used_session_; }
  // Another compile published some of the shared parts this one made first: nothing of this
  // compile went to the session, and it has to be done again.
  bool overtaken() const { return overtaken_; }

  std::optional<BuildError> run();

  ~Compiler() { finish_making(); }
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // ---- for the keyword families' compile steps (see KeywordCompiler) ----

  void fail(std::string message, std::string_view schema_location) override {
    if (!error_) error_ = BuildError{std::move(message), "", std::string(schema_location)};
  }
  bool failed() const override { return error_.has_value(); }
  void tie_to_schema() override {
    if (session_ != nullptr) violation_ = true;
  }

  // Every location of one compiled schema has its record in the compiled form's pool, numbered
  // in the order of compiling, except those of a shared node (and of its keywords): theirs are in
  // the session's pool. The text itself is interned, as other schemas of the same load reach the
  // same locations.
  SharedLocation shared(std::string_view text) override { return shared_location(text, compiling_shared_); }
  // Built in scratch space: most texts are in the interner already.
  SharedLocation shared_child(std::string_view parent, std::string_view key) override {
    return shared_child_of(parent, key);
  }
  SharedLocation shared_child(std::string_view parent, std::size_t index) override {
    return shared_child_of(parent, index);
  }
  // The location of a word of the vocabulary below `parent`, which has nothing to escape.
  SharedLocation shared_word(std::string_view parent, std::string_view word) {
    scratch_.assign(parent);
    scratch_.push_back('/');
    scratch_.append(word);
    return shared(scratch_);
  }

  const Node* subschema(const json::Value& held_or_block, const std::string_view& pointer,
                        const SchemaInfo& parent) override;
  using KeywordCompiler::child_subschema;
  const Node* child_subschema(const json::Value& held_or_block, std::string_view parent, std::string_view key,
                              const SchemaInfo& info) override;
  // The pointer of `key` below `parent`, in a buffer of the compile's own, valid until the next
  // call (a subschema's pointer, which `subschema` copies where it keeps it).
  template <typename Key>
  const std::string& child_path(std::string_view parent, const Key& key) {
    child_path_.assign(parent);
    json::append_pointer_segment(child_path_, key);
    return child_path_;
  }

  bool resolve(std::string_view reference, const SchemaInfo& from, std::string_view loc, Target& t) override;
  const Node* target_node(const Target& t) override;
  void note_dynamic_anchor(std::string anchor) override { dynamic_names_.insert(std::move(anchor)); }
  KeywordPtr wrap_reference(KeywordPtr ref, const Node* target, const std::string* anchor = nullptr) override;

  bool admits_null(const json::Value& schema) const override;
  std::optional<FormatCheck> format_check(const std::string& name, Draft draft) const override;
  const std::vector<std::pair<SharedRegex, std::string>>& pattern_regexes(const json::Value& schema,
                                                                          std::string_view at) override;

 private:
  template <typename Key>
  SharedLocation shared_child_of(std::string_view parent, const Key& key) {
    scratch_.assign(parent);
    json::append_pointer_segment(scratch_, key);
    return shared(scratch_);
  }

  struct Pending {
    Node* node;
    const json::Value* value;
    const SchemaInfo* info;
    bool shared;    // a session node
    bool own_info;  // `info` is the value's own entry (not the one of the schema reaching it)
  };

  // The compile's bookkeeping, kept by the thread between its compiles (util::ThreadScratch), so that
  // compiling one more small schema allocates none of it again.
  struct Work {
    std::deque<ResourceEntry> resources;  // in places that never move: entries point at theirs
    util::FlatTable<const void*, SchemaInfo*> infos;
    std::deque<SchemaInfo> info_store;
    util::FlatTable<const void*, Node*> nodes_by_value;
    std::vector<Pending> pending;
    std::string scratch;
    std::string index_path;
    std::string child_path;
    util::FlatTable<const void*, Node*> made;
    std::vector<std::pair<const json::Value*, Node*>> made_list;  // the same in the order made
    util::FlatTable<const void*, bool> met_blocks;
    std::vector<const json::Value*> blocks;
    std::vector<const KeywordInfo*> words;  // see SchemaInfo::words

    // Emptied for the thread's next compile, its room kept up to a bound.
    void give_back();
  };

  Document* add_document(const json::Value* root, Draft draft);
  ResourceEntry* add_resource(std::string uri, const json::Value* root, std::string pointer,
                              const Document* doc);
  ResourceEntry* find_resource(std::string_view uri);
  SharedLocation shared_location(std::string_view text, bool in_session);
  // The same for a text the interner holds already.
  SharedLocation pooled_location(const std::string_view& stored, bool in_session);
  void hold(const json::Value& block);
  // Indexes the value at `pointer` (copied into `index_path_`, which the walk extends and cuts
  // back for each subschema below).
  void index_at(const json::Value& held_or_block, std::string_view pointer, ResourceEntry* resource,
                const Document* doc, bool shared = false);
  void index(const json::Value& held_or_block, ResourceEntry* resource, const Document* doc,
             std::size_t depth, bool shared);
  void index_list(const json::Value& list, ResourceEntry* resource, const Document* doc, std::size_t depth,
                  bool shared);
  const SchemaInfo* find_info(const json::Value& v) {
    SchemaInfo** found = infos_.find(&v);
    return found != nullptr ? *found : nullptr;
  }
  const SchemaInfo& info_for(const json::Value& v, ResourceEntry& resource,
                             const std::string_view* pointer = nullptr, bool shared = false);
  const Node* node_for(const json::Value& held_or_block, const std::string_view& pointer,
                       const SchemaInfo& context);
  void drain();
  ResourceEntry* resource_for_uri(std::string_view uri);
  const KeywordFactory* custom_keyword(std::string_view name) const;
  // `words`: the value's own SchemaInfo::words, or kNoWords.
  void compile_node(Node& node, const json::Value& v, const SchemaInfo& info, std::uint32_t words);
  // `word`: the vocabulary's entry of `key` (null for a word it lacks).
  void compile_keyword(Node& node, const json::Value& schema, const SchemaInfo& info, const std::string& key,
                       const json::Value& value, const KeywordInfo* word);

  const Options& options_;
  const CustomKeywords custom_keywords_;
  Compiled& out_;
  std::optional<BuildError> error_;
  // Texts looked up by view, no key built for a lookup.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  Document main_document_{};
  bool has_main_document_ = false;
  std::vector<std::unique_ptr<Document>> documents_;     // the embedded meta-schemas reached
  std::optional<util::ThreadScratch<Work>> taken_work_;  // the thread's, but for a meta-schema
  std::unique_ptr<Work> own_work_;                       // a meta-schema's
  Work& work_;
  std::deque<ResourceEntry>& resources_ = work_.resources;
  std::unordered_map<std::string, ResourceEntry*, TextHash, std::equal_to<>> resource_by_uri_;  // past a few
  // Every indexed subschema's entry, by its value; the entries themselves in places that never
  // move (the nodes to compile point at theirs).
  util::FlatTable<const void*, SchemaInfo*>& infos_ = work_.infos;
  std::deque<SchemaInfo>& info_store_ = work_.info_store;
  util::FlatTable<const void*, Node*>& nodes_by_value_ = work_.nodes_by_value;
  // By "patternProperties" value (the same for its "additionalProperties").
  std::unordered_map<const json::Value*, std::vector<std::pair<SharedRegex, std::string>>> regex_cache_;
  // The nodes to compile, in the order made: those before `next_pending_` are done.
  std::vector<Pending>& pending_ = work_.pending;
  std::size_t next_pending_ = 0;
  std::set<std::string> dynamic_names_;
  std::string& scratch_ = work_.scratch;        // shared_child's
  std::string& index_path_ = work_.index_path;  // the pointer of the value being indexed
  std::string& child_path_ = work_.child_path;  // child_path's
  Session* session_;
  bool compiling_shared_ = false;  // the node being compiled is a session node
  bool violation_ = false;
  bool used_session_ = false;
  bool keep_copies_;
  bool memo_root_references_;
  bool overtaken_ = false;
  // The shared nodes this compile made, published to the session when it succeeds.
  std::unique_ptr<SessionPart> part_;
  // Said of each of those as it is made; finished once they are published or the compile ends.
  Session::Making* making_ = nullptr;
  void finish_making() {
    if (making_ != nullptr) making_->finish();
    making_ = nullptr;
  }
  util::FlatTable<const void*, Node*>& made_ = work_.made;
  std::vector<std::pair<const json::Value*, Node*>>& made_list_ = work_.made_list;
  util::FlatTable<const void*, bool>& met_blocks_ = work_.met_blocks;
  std::vector<const json::Value*>& blocks_ = work_.blocks;  // the shared blocks met, in the order met
  std::vector<const KeywordInfo*>& words_ = work_.words;
};

namespace {

// Schemas nested deeper than this, or than the thread's stack allows, are refused: hostile
// documents must not exhaust the stack.
constexpr std::size_t kMaxSchemaDepth = 512;

// Compiles of one schema with a session, the last one keeping its shared parts even where another
// thread published the same parts first.
constexpr int kMaxSessionAttempts = 3;

bool is_string_value(const json::Value& v) { return v.is_string(); }

// The false schema.
class FalseKeyword final : public CheckKeyword {
 public:
  using CheckKeyword::CheckKeyword;
  TraceOutcome check(const json::Value&) const override { return TraceOutcome::invalid; }
  std::string describe(const json::Value& v) const override {
    return "False schema does not allow " + render(v);
  }
};

// A keyword of the caller's (Options::keywords).
class CallerKeyword final : public Keyword {
 public:
  CallerKeyword(SharedLocation loc, std::unique_ptr<KeywordValidator> validator)
      : Keyword(std::move(loc)), validator_(std::move(validator)) {}
  bool is_valid(const json::Value& v, EvalContext&) const override {
    return !validator_->asserts() || validator_->is_valid(v);
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    bool valid = validator_->is_valid(v);
    report(ctx, at, outcome_of(valid));
    return valid || !validator_->asserts();
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext&,
                   ValidationError& out) const override {
    if (!validator_->asserts()) return true;
    auto message = validator_->validate(v);
    if (!message) return true;
    out.message = std::move(*message);
    out.instance_location = at.to_pointer();
    out.schema_location = *location_;
    return false;
  }
  std::string describe(const json::Value& v) const override {
    return validator_->validate(v).value_or(std::string());
  }

 private:
  std::unique_ptr<KeywordValidator> validator_;
};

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
  if (depth > kMaxSchemaDepth || util::stack_nearly_exhausted())
    return fail("Schema nesting is too deep", index_path_);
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
      if (absolute != resource->runtime->uri)
        resource = add_resource(absolute, &v, std::string(*pointer), doc);
      if (draft4 && !split.fragment.empty())
        resource->anchors.emplace_back(url::percent_decode(split.fragment), &v);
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
void Compiler::index_list(const json::Value& list, ResourceEntry* resource, const Document* doc,
                          std::size_t depth, bool shared) {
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
const SchemaInfo& Compiler::info_for(const json::Value& v, ResourceEntry& resource,
                                     const std::string_view* pointer, bool shared) {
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
    fail(not_a_schema(pointer), pointer);
    // A placeholder keeps the caller's pointer valid; the build fails anyway.
  }
  // The text the index interned for the value, when the caller's pointer is that one (as it
  // mostly is), or the caller's.
  const bool indexed_text =
      info->pointer != nullptr && (info->pointer == &pointer || *info->pointer == pointer);
  auto location_of = [&](bool session_node) {
    return indexed_text ? pooled_location(*info->pointer, session_node)
                        : shared_location(pointer, session_node);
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
  if (find_info(v) == nullptr && is_schema(v))
    index_at(held_or_block, pointer, parent.resource, parent.doc, parent.shared);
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
    return std::memcmp(segment.data(), key.data(), key.size()) == 0 &&
           json::next_to_escape(key) == key.size();
  }
  std::size_t at = 0;
  for (const char c : key) {
    if (c == '~' || c == '/') {
      if (at + 2 > segment.size() || segment[at] != '~' || segment[at + 1] != (c == '~' ? '0' : '1'))
        return false;
      at += 2;
    } else {
      if (at >= segment.size() || segment[at] != c) return false;
      ++at;
    }
  }
  return at == segment.size();
}

}  // namespace

const Node* Compiler::child_subschema(const json::Value& held_or_block, std::string_view parent,
                                      std::string_view key, const SchemaInfo& info) {
  if (const SchemaInfo* found = find_info(held_or_block.held());
      found != nullptr && found->pointer != nullptr && is_child_text(*found->pointer, parent, key)) {
    return node_for(held_or_block, *found->pointer, info);
  }
  return subschema(held_or_block, child_path(parent, key), info);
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
      fail("Unresolvable reference \"" + std::string(reference) + "\": no retriever for other documents",
           loc);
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

void Compiler::compile_node(Node& node, const json::Value& v, const SchemaInfo& info, std::uint32_t words) {
  const std::string_view at = *node.location();
  if (v.is_bool()) {
    if (!v.as_bool()) node.add(make_keyword<FalseKeyword>(node.location()));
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
      if (made.value()) node.add(make_keyword<CallerKeyword>(std::move(here), std::move(made).value()));
      continue;
    }
    compile_keyword(node, v, info, key, value, m.word);
  }
}

// The compiled regular expressions of a node's "patternProperties", shared with its
// "additionalProperties".
const std::vector<std::pair<SharedRegex, std::string>>& Compiler::pattern_regexes(const json::Value& schema,
                                                                                  std::string_view at) {
  static const std::vector<std::pair<SharedRegex, std::string>> kNone;
  const json::Value* pp = schema.find("patternProperties");
  if (!pp || !pp->is_object()) return kNone;
  auto cached = regex_cache_.find(pp);
  if (cached != regex_cache_.end()) return cached->second;
  std::vector<std::pair<SharedRegex, std::string>> out;
  std::string loc = child_pointer(at, "patternProperties");
  for (const auto& [pattern, sub] : pp->as_object()) {
    auto compiled = compiled_regex(pattern);
    if (!compiled) {
      fail(regex_failure(pattern, compiled.message()), child_pointer(loc, pattern));
      return kNone;
    }
    out.emplace_back(std::move(compiled).value(), pattern);
  }
  return regex_cache_.emplace(pp, std::move(out)).first->second;
}

void Compiler::compile_keyword(Node& node, const json::Value& schema, const SchemaInfo& info,
                               const std::string& key, const json::Value& value, const KeywordInfo* word) {
  // Annotations and unknown words compile to nothing and need no location.
  const Draft draft = info.doc->draft;
  if (word == nullptr || word->compile == nullptr || !knows(word->drafts, draft)) return;
  const std::string_view at = *node.location();
  // One pooled text is the keyword's location and the prefix of its subschemas' locations.
  SharedLocation here = word->asserts ? shared_word(at, key) : SharedLocation();
  const std::string_view& loc = word->asserts ? *here : kNoLocation;
  if (word->check != nullptr) {
    Refusal why;
    switch (word->check(WordValue{key, value, draft, options_, loc}, &why)) {
      case Verdict::accepted:
        break;
      case Verdict::refused:
        return fail(std::move(why.message), why.location);
      case Verdict::left_out:
        // The same for every compile reaching it, so a shared node stays shared, and the
        // session remembers that its nodes may lack patterns.
        out_.left_out_patterns = true;
        if (compiling_shared_) part_->left_out_patterns = true;
        return;
    }
  }
  KeywordSite site{
      *this, node, schema, info, key, value, at, std::move(here), loc, draft, draft == Draft::draft4};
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

bool Session::publish(std::unique_ptr<SessionPart>& part,
                      std::span<const std::pair<const json::Value*, Node*>> made,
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

void Session::note_safe(std::span<const std::pair<const json::Value*, std::uint32_t>> values,
                        std::span<const json::Value* const> blocks) {
  std::lock_guard lock(mutex_);
  hold_blocks(blocks);
  for (const auto& [value, nesting] : values) {
    if (safe_.find(value, 0) == 0) safe_.add(value, nesting);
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

void Session::for_each_number(const std::string_view& text,
                              const std::function<void(std::uint32_t)>& each) const {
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

Result<std::shared_ptr<const Compiled>, BuildError> compile_metaschema(const json::Value& schema,
                                                                       const Options& options) {
  return compile_with(std::make_shared<const json::Value>(schema), options,
                      std::make_shared<LocationInterner>(), nullptr, true);
}

}  // namespace vt::jsonschema::internal
