// What a keyword family's compile step works with: the word's place (KeywordSite) and the
// compiler's services behind `KeywordCompiler` (subschemas, references, locations, formats,
// regular expressions, failures). The compiler (compiler.h) implements them; the families sit
// below it, and it finds their rows through the vocabulary.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/pointer.h"
#include "json/value.h"
#include "jsonschema/internal/node.h"
#include "jsonschema/keyword_info.h"
#include "jsonschema/options.h"
#include "jsonschema/trace.h"
#include "regex/regex.h"
#include "util/result.h"

namespace vt::jsonschema::internal {

using SharedRegex = std::shared_ptr<const regex::Regex>;

// Where a subschema sits in its document, as the compiler indexed it (the compiler's own).
struct SchemaInfo;
struct ResourceEntry;

inline bool is_schema(const json::Value& v) { return v.is_object() || v.is_bool(); }

// Sized once, as the texts grow no further.
std::string child_pointer(std::string_view parent, std::string_view key);
std::string child_pointer(std::string_view parent, std::size_t index);

// A non-negative integer keyword value ("minLength": 2, or 2.0 where the draft allows it),
// saturating at the largest count.
std::optional<std::uint64_t> to_count(const json::Value& v);

// The bit of a type name (null 1 ... object 64), 0 for any other text.
std::uint8_t type_bit(std::string_view name);

// A check's refusal of `word`'s value: `message` at `location` (see CheckEntry).
inline Verdict refuse(Refusal* why, std::string message, std::string location) {
  if (why != nullptr) *why = Refusal{std::move(message), std::move(location)};
  return Verdict::refused;
}
// The same at the word's own location.
inline Verdict refuse(const WordValue& word, Refusal* why, std::string message) {
  return refuse(why, std::move(message), std::string(word.location));
}

// A message about a word: the word quoted, then `rest` ("\"enum\" must be an array").
std::string word_message(std::string_view word, std::string_view rest);

// The message of a subschema that is neither an object nor a boolean, at `pointer`.
std::string not_a_schema(std::string_view pointer);

// The message of a pattern that does not compile, as a build error gives it.
std::string regex_failure(std::string_view pattern, const std::string& reason);

// `pattern` compiled, or why it does not compile. A word's check compiles the patterns that its
// compile step then takes: the thread keeps the last few made, so each is compiled once.
Result<SharedRegex> compiled_regex(std::string_view pattern);

class KeywordCompiler {
 public:
  // A failure of the build at `schema_location` (the first one is kept).
  virtual void fail(std::string message, std::string_view schema_location) = 0;
  virtual bool failed() const = 0;
  // Ties the schema to this compile: nothing of it can be shared through a session.
  virtual void tie_to_schema() = 0;

  // A location the compiled form reports (see Compiler::shared).
  virtual SharedLocation shared(std::string_view text) = 0;
  // The location of member `key` (a name or an index) below `parent`.
  virtual SharedLocation shared_child(std::string_view parent, std::string_view key) = 0;
  virtual SharedLocation shared_child(std::string_view parent, std::size_t index) = 0;

  // The node of the subschema at `pointer`.
  virtual const Node* subschema(const json::Value& held_or_block, const std::string_view& pointer,
                                const SchemaInfo& parent) = 0;
  // The subschema that is member `key` (a name or an index) of the value at `parent`: its
  // pointer is put together only where the index has not interned that very text already.
  virtual const Node* child_subschema(const json::Value& held_or_block, std::string_view parent,
                                      std::string_view key, const SchemaInfo& info) = 0;
  const Node* child_subschema(const json::Value& held_or_block, std::string_view parent, std::size_t index,
                              const SchemaInfo& info);
  // The members of an array of subschemas at `loc`.
  KeywordList<const Node*> subschema_list(const json::Value& list, std::string_view loc,
                                          const SchemaInfo& info);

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
  virtual bool resolve(std::string_view reference, const SchemaInfo& from, std::string_view loc,
                       Target& t) = 0;
  virtual const Node* target_node(const Target& t) = 0;
  // A "$dynamicRef" found this anchor at both ends: the anchors of that name are compiled too.
  virtual void note_dynamic_anchor(std::string anchor) = 0;
  // `ref`, a reference that evaluates `target` (for a "$dynamicRef" found at both ends, the
  // compile-time one, and `anchor` its name), wrapped for the meta-schema check's memo when the
  // compile asked for it and the reference evaluates the root node in every run starting there.
  virtual KeywordPtr wrap_reference(KeywordPtr ref, const Node* target,
                                    const std::string* anchor = nullptr) = 0;

  // Whether one of the options' null-admitting keywords holds true in `schema`.
  virtual bool admits_null(const json::Value& schema) const = 0;
  // The check of a format name: registered, or built in (when formats are validated).
  virtual std::optional<FormatCheck> format_check(const std::string& name, Draft draft) const = 0;
  // The compiled regular expressions of a node's "patternProperties" (which its check accepted),
  // shared with its "additionalProperties".
  virtual const std::vector<std::pair<SharedRegex, std::string>>& pattern_regexes(const json::Value& schema,
                                                                                  std::string_view at) = 0;

 protected:
  KeywordCompiler() = default;
  ~KeywordCompiler() = default;
  KeywordCompiler(const KeywordCompiler&) = delete;
  KeywordCompiler& operator=(const KeywordCompiler&) = delete;
};

// What one keyword's compile step works with. `here` is the keyword's pooled location, also the
// prefix of its subschemas' locations; `loc` reads it and stays valid after `here` is handed on.
struct KeywordSite {
  KeywordCompiler& compiler;
  Node& node;
  const json::Value& schema;  // the schema object holding the word
  const SchemaInfo& info;
  const std::string& key;
  const json::Value& value;
  std::string_view at;  // the schema's own location
  SharedLocation here;
  const std::string_view& loc;
  Draft draft;  // of the schema's document
  bool d4;

  // The keyword's value as its one subschema, at the keyword's location.
  const Node* sub(const json::Value& s) { return compiler.subschema(s, loc, info); }
};

}  // namespace vt::jsonschema::internal
