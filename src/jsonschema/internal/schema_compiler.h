// The compiler's working state, shared by its core (internal/compiler.cpp: documents, resources,
// the index of subschemas, nodes, references, dispatch by the vocabulary) and the keyword
// compilers, one file per family (internal/compile_*.cpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "json/pointer.h"
#include "json/value.h"
#include "jsonschema/internal/compiler.h"
#include "jsonschema/internal/keywords.h"
#include "jsonschema/internal/node.h"
#include "jsonschema/validator.h"
#include "util/flat_table.h"
#include "util/thread_scratch.h"

namespace vt::jsonschema {
struct KeywordInfo;
}  // namespace vt::jsonschema

namespace vt::jsonschema::internal {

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
  ResourceEntry* resource = nullptr;     // its URI is the base URI in effect inside this schema object
  const Document* doc = nullptr;
  bool shared = false;  // inside a shared block: the same part for every schema holding it
  // For an object the index walked (`words` set), under draft 4: whether it holds "$ref".
  bool draft4_ref = false;
  // For an object the index walked, where the vocabulary's rows of its members start in the
  // compile's list of them (one per member, in order; null for a word the vocabulary lacks).
  std::uint32_t words = kNoWords;

  const std::string& base() const { return resource->runtime->uri; }
};

// Sized once, as the texts grow no further.
std::string child_pointer(std::string_view parent, std::string_view key);
std::string child_pointer(std::string_view parent, std::size_t index);

// A non-negative integer keyword value ("minLength": 2, or 2.0 where the draft allows it),
// saturating at the largest count.
std::optional<std::uint64_t> to_count(const json::Value& v);

// The bit of a type name (null 1 ... object 64), 0 for any other text.
std::uint8_t type_bit(std::string_view name);

class Compiler;

inline bool is_schema(const json::Value& v) { return v.is_object() || v.is_bool(); }

// The caller's keywords of some options, found by name: the last one registered under a name, as
// a later registration replaces an earlier one. Most names are told apart from them all by their
// length or first byte, without a comparison.
class CustomKeywords {
 public:
  explicit CustomKeywords(const Options& options) : options_(options) {
    for (const CustomKeyword& keyword : options.keywords) {
      lengths_ |= std::uint64_t{1} << std::min<std::size_t>(keyword.name.size(), 63);
      if (!keyword.name.empty()) firsts_ |= std::uint64_t{1} << (static_cast<unsigned char>(keyword.name[0]) & 63);
    }
  }

  const CustomKeyword* find(std::string_view name) const {
    if (((lengths_ >> std::min<std::size_t>(name.size(), 63)) & 1) == 0) return nullptr;
    if (!name.empty() && ((firsts_ >> (static_cast<unsigned char>(name[0]) & 63)) & 1) == 0) return nullptr;
    const CustomKeyword* found = nullptr;
    for (const CustomKeyword& keyword : options_.keywords) {
      if (keyword.name == name) found = &keyword;
    }
    return found;
  }

 private:
  const Options& options_;
  std::uint64_t lengths_ = 0;  // bit n: a name n bytes long (63: that long or longer)
  std::uint64_t firsts_ = 0;   // bit n: a name whose first byte's low six bits are n
};

// What one keyword's compiler works with. `here` is the keyword's pooled location, also the
// prefix of its subschemas' locations; `loc` reads it and stays valid after `here` is handed on.
// A word that does not assert gets no location (`here` null, `loc` empty).
struct KeywordSite {
  Compiler& compiler;
  Node& node;
  const json::Value& schema;
  const SchemaInfo& info;
  const std::string& key;
  const json::Value& value;
  std::string_view at;  // the schema's own location
  SharedLocation here;
  const std::string_view& loc;
  bool d4;
};

class Compiler {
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

  ~Compiler() {
    finish_making();
  }
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // ---- for the keyword compilers ----

  void fail(std::string message, std::string_view schema_location) {
    if (!error_) error_ = BuildError{std::move(message), "", std::string(schema_location)};
  }
  bool failed() const { return error_.has_value(); }
  // Ties the schema to this compile: nothing of it can be shared through the session.
  void tie_to_schema() {
    if (session_ != nullptr) violation_ = true;
  }

  // Every location of one compiled schema has its record in the compiled form's pool, numbered
  // in the order of compiling, except those of a shared node (and of its keywords): theirs are in
  // the session's pool. The text itself is interned, as other schemas of the same load reach the
  // same locations.
  SharedLocation shared(std::string_view text) { return shared_location(text, compiling_shared_); }
  // The location below `parent`, built in scratch space: most texts are in the interner already.
  template <typename Key>
  SharedLocation shared_child(std::string_view parent, const Key& key) {
    scratch_.assign(parent);
    json::append_pointer_segment(scratch_, key);
    return shared(scratch_);
  }
  // The same for a word of the vocabulary, which has nothing to escape.
  SharedLocation shared_word(std::string_view parent, std::string_view word) {
    scratch_.assign(parent);
    scratch_.push_back('/');
    scratch_.append(word);
    return shared(scratch_);
  }

  const Node* subschema(const json::Value& held_or_block, const std::string_view& pointer, const SchemaInfo& parent);
  // The subschema that is member `key` (a name or an index) of the value at `parent`: its
  // pointer is put together only where the index has not interned that very text already.
  const Node* child_subschema(const json::Value& held_or_block, std::string_view parent, std::string_view key,
                              const SchemaInfo& info);
  const Node* child_subschema(const json::Value& held_or_block, std::string_view parent, std::size_t index,
                              const SchemaInfo& info);
  // The keyword's value as its one subschema, at the keyword's location.
  const Node* sub(const KeywordSite& k, const json::Value& s) { return subschema(s, k.loc, k.info); }
  KeywordList<const Node*> subschema_list(const json::Value& list, std::string_view loc, const SchemaInfo& info);
  // The pointer of `key` below `parent`, in a buffer of the compile's own, valid until the next
  // call (a subschema's pointer, which `subschema` copies where it keeps it).
  template <typename Key>
  const std::string& child_path(std::string_view parent, const Key& key) {
    child_path_.assign(parent);
    json::append_pointer_segment(child_path_, key);
    return child_path_;
  }

  // A reference's target as found from `from`.
  struct Target {
    const json::Value* value = nullptr;
    // Its pointer inside its document: a view of the reference itself, of an interned text or of
    // `built`, which holds it when it had to be put together.
    std::string_view pointer;
    std::string built;
    ResourceEntry* resource = nullptr;
    bool shared = false;  // reached through a shared block

    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
  };
  // False (the compile failed) when it cannot be found.
  bool resolve(std::string_view reference, const SchemaInfo& from, std::string_view loc, Target& t);
  const Node* target_node(const Target& t);
  // A "$dynamicRef" found this anchor at both ends: the anchors of that name are compiled too.
  void note_dynamic_anchor(std::string anchor) { dynamic_names_.insert(std::move(anchor)); }
  // `ref`, a reference that evaluates `target` (for a "$dynamicRef" found at both ends, the
  // compile-time one, and `anchor` its name), wrapped for the meta-schema check's memo when the
  // compile asked for it and the reference evaluates the root node in every run starting there.
  KeywordPtr wrap_reference(KeywordPtr ref, const Node* target, const std::string* anchor = nullptr);

  // Whether a "pattern" whose value the draft's meta-schema refuses compiles to nothing
  // (Options::skip_invalid_patterns).
  bool skips_invalid_patterns() const { return options_.skip_invalid_patterns; }
  // One did: the same for every compile reaching it, so a shared node stays shared, and the
  // session remembers that its nodes may lack patterns.
  void note_left_out_pattern() {
    out_.left_out_patterns = true;
    if (compiling_shared_) part_->left_out_patterns = true;
  }

  bool admits_null(const json::Value& schema) const;
  std::optional<FormatCheck> format_check(const std::string& name, Draft draft) const;
  SharedRegex compile_regex(const std::string& pattern, std::string_view loc);
  // The compiled regular expressions of a node's "patternProperties", shared with its
  // "additionalProperties".
  std::vector<std::pair<SharedRegex, std::string>> pattern_regexes(const json::Value& schema, std::string_view at);

 private:
  struct Pending {
    Node* node;
    const json::Value* value;
    const SchemaInfo* info;
    bool shared;      // a session node
    bool own_info;    // `info` is the value's own entry (not the one of the schema reaching it)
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
  ResourceEntry* add_resource(std::string uri, const json::Value* root, std::string pointer, const Document* doc);
  ResourceEntry* find_resource(std::string_view uri);
  SharedLocation shared_location(std::string_view text, bool in_session);
  // The same for a text the interner holds already.
  SharedLocation pooled_location(const std::string_view& stored, bool in_session);
  void hold(const json::Value& block);
  // Indexes the value at `pointer` (copied into `index_path_`, which the walk extends and cuts
  // back for each subschema below).
  void index_at(const json::Value& held_or_block, std::string_view pointer, ResourceEntry* resource,
                const Document* doc, bool shared = false);
  void index(const json::Value& held_or_block, ResourceEntry* resource, const Document* doc, std::size_t depth,
             bool shared);
  void index_list(const json::Value& list, ResourceEntry* resource, const Document* doc, std::size_t depth,
                  bool shared);
  const SchemaInfo* find_info(const json::Value& v) {
    SchemaInfo** found = infos_.find(&v);
    return found != nullptr ? *found : nullptr;
  }
  const SchemaInfo& info_for(const json::Value& v, ResourceEntry& resource, const std::string_view* pointer = nullptr,
                             bool shared = false);
  const Node* node_for(const json::Value& held_or_block, const std::string_view& pointer, const SchemaInfo& context);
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
  std::vector<std::unique_ptr<Document>> documents_;  // the embedded meta-schemas reached
  std::optional<util::ThreadScratch<Work>> taken_work_;  // the thread's, but for a meta-schema
  std::unique_ptr<Work> own_work_;                    // a meta-schema's
  Work& work_;
  std::deque<ResourceEntry>& resources_ = work_.resources;
  std::unordered_map<std::string, ResourceEntry*, TextHash, std::equal_to<>> resource_by_uri_;  // past a few
  // Every indexed subschema's entry, by its value; the entries themselves in places that never
  // move (the nodes to compile point at theirs).
  util::FlatTable<const void*, SchemaInfo*>& infos_ = work_.infos;
  std::deque<SchemaInfo>& info_store_ = work_.info_store;
  util::FlatTable<const void*, Node*>& nodes_by_value_ = work_.nodes_by_value;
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

// The keyword compilers, by family. Each compiles one occurrence of its words into `k.node`.
// Where one can fail, the look that lets a compile wait (compile_look.cpp) has a rule for it.
// References and anchors (internal/compile_references.cpp).
void compile_ref(KeywordSite& k);
void compile_dynamic_ref(KeywordSite& k);
// Any instance, numbers and strings (internal/compile_basic.cpp).
void compile_type(KeywordSite& k);
void compile_enum(KeywordSite& k);
void compile_const(KeywordSite& k);
void compile_bound(KeywordSite& k);
void compile_exclusive_bound(KeywordSite& k);
void compile_multiple_of(KeywordSite& k);
void compile_string_length(KeywordSite& k);
void compile_pattern(KeywordSite& k);
void compile_format(KeywordSite& k);
// Arrays (internal/compile_array.cpp).
void compile_items(KeywordSite& k);
void compile_additional_items(KeywordSite& k);
void compile_prefix_items(KeywordSite& k);
void compile_contains(KeywordSite& k);
void compile_item_count(KeywordSite& k);
void compile_unique_items(KeywordSite& k);
void compile_unevaluated_items(KeywordSite& k);
// Objects (internal/compile_object.cpp).
void compile_properties(KeywordSite& k);
void compile_pattern_properties(KeywordSite& k);
void compile_additional_properties(KeywordSite& k);
void compile_required(KeywordSite& k);
void compile_property_count(KeywordSite& k);
void compile_dependencies(KeywordSite& k);
void compile_property_names(KeywordSite& k);
void compile_unevaluated_properties(KeywordSite& k);
// Combinators and conditionals (internal/compile_logic.cpp).
void compile_combinator(KeywordSite& k);
void compile_not(KeywordSite& k);
void compile_if(KeywordSite& k);

}  // namespace vt::jsonschema::internal
