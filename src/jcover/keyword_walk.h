// The walker that turns a hydrated schema into keyword-map entries: which members are
// constraints, which can only be satisfied (or only violated), which array members are
// alternatives and which values are examples. Its pointers are exactly the schema locations the
// validator's trace reports for the same schema.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jcover/keyword_entries.h"
#include "jcover/reference_polarities.h"
#include "jcover/triviality.h"
#include "json/value.h"
#include "jsonschema/validator.h"
#include "util/flat_table.h"
#include "util/result.h"

namespace vt::jcover {

// Walks `node` (whose pointer in `root` is `prefix`) and inserts the entries of its keywords and
// subschemas, first insertion winning. "$ref" targets are resolved in `root` and walked once
// per map at their own pointer (`visited` holds the targets walked so far). Under draft 4 a
// "$ref" hides its siblings. The walk keeps its own stack, so nesting depth costs no recursion.
// Errors ("Invalid percent encoding", "Failed to resolve {pointer}") come only from references
// that hydration did not process, and end the walk.
[[nodiscard]] std::optional<Error> build_keyword_map(const json::Value& root, const json::Value& node,
                                                     jsonschema::Draft draft, NodeSet& visited,
                                                     std::string prefix, KeywordEntries& entries);

// The reference targets held shared (json::Value::shared) that a walk met and left to be walked
// on their own, each once, in the order met, at the pointer of the first reference to it.
struct SharedTarget {
  const json::Value* target;  // as found in the walk's root
  // Views the reference's own text in the walk's root, or a copy held by the walk's entries
  // where it was decoded: it lives as long as both.
  std::string_view pointer;
};
struct SharedReferences {
  std::vector<SharedTarget> targets;
  util::FlatTable<const json::Value*, std::size_t> seen;  // index in `targets`
  bool followed_unshared = false;  // a reference to a target that is not shared was followed
  bool two_pointers = false;       // one shared target was met under two pointers
};

// The walk of `build_keyword_map` from the root, except that references to shared targets are
// listed in `shared` rather than followed. With `polarities`, the polarity of a reference to a
// shared target is the one the load kept for that target, and one worked out here is kept there.
[[nodiscard]] std::optional<Error> build_own_keyword_entries(const json::Value& root, jsonschema::Draft draft,
                                                             KeywordEntries& entries,
                                                             SharedReferences& shared,
                                                             ReferencePolarities* polarities = nullptr);
// The same walk of one shared target `part` at `pointer` in `root`.
[[nodiscard]] std::optional<Error> build_part_keyword_entries(
    const json::Value& root, const json::Value& part, std::string_view pointer, jsonschema::Draft draft,
    KeywordEntries& entries, SharedReferences& shared, ReferencePolarities* polarities = nullptr);

// What a builder runs on a fresh map after placing its own marks: the walk over the whole
// schema, then `propagate_valid_only`.
[[nodiscard]] std::optional<Error> fill_keyword_map(const json::Value& schema, jsonschema::Draft draft,
                                                    KeywordEntries& entries);

}  // namespace vt::jcover
