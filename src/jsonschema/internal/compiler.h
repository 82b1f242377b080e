// Schema JSON to compiled nodes.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "json/value.h"
#include "jsonschema/internal/node.h"
#include "jsonschema/validator.h"

namespace vt::jsonschema::internal {

// What the compiles of a CompileSession share: the nodes of the shared schema parts, keyed by the
// address of the part's value inside its shared block (the same for every schema holding the
// block), their pooled locations (numbered from kSessionLocation) and the blocks themselves, held
// so those addresses stay theirs.
struct Session final : SessionLocations {
  const Options* options = nullptr;  // of the first compile; compiles with other options go alone
  Resource resource;                 // every shared node's: the default base URI, no anchors
  std::deque<Node> nodes;
  std::unordered_map<const json::Value*, Node*> nodes_by_value;
  std::unordered_set<const json::Value*> held_blocks;
  std::vector<json::Value> holds;
  std::shared_ptr<LocationInterner> interner;  // holds the texts of every compile of the session
  LocationPool locations;
  bool left_out_patterns = false;  // some shared node compiled without its refused "pattern"

  // The number of a shared location, by the address of its interned text (a text may have several).
  void add_number(const std::string* text, std::uint32_t number);
  void for_each_number(const std::string& text, const std::function<void(std::uint32_t)>& each) const override;

 private:
  // Open addressing by text address, at most half full: every layout of the load looks up each of
  // its texts here, so the lookups stay within one flat array.
  struct NumberSlot {
    const std::string* text = nullptr;  // null: empty
    std::uint32_t number = 0;
  };
  std::size_t slot_of(const std::string* text) const;
  std::vector<NumberSlot> number_slots_;
  std::size_t number_count_ = 0;
};

struct Compiled {
  Draft draft = Draft::draft2020_12;
  std::shared_ptr<const json::Value> schema;  // nodes point into it
  std::vector<std::unique_ptr<Resource>> resources;
  std::deque<Node> nodes;  // a deque: nodes point at each other, so they never move
  const Node* root = nullptr;
  bool track_scope = false;  // some "$dynamicRef" needs the dynamic scope
  // Every location the nodes report (the nodes' handles point into it), its texts held by the
  // interner.
  std::shared_ptr<LocationInterner> interner;
  LocationPool locations;
  // The session whose shared nodes this schema uses, if it uses any.
  std::shared_ptr<const Session> session;
  bool left_out_patterns = false;  // see Validator::left_out_patterns
};

// Compiles without the meta-schema check (the caller runs it first). With a session, the shared
// parts of the schema are compiled into it, or taken from it, and the texts go to its interner.
Result<std::shared_ptr<const Compiled>, BuildError> compile_schema(const json::Value& schema, const Options& options,
                                                                   std::shared_ptr<LocationInterner> interner,
                                                                   const std::shared_ptr<Session>& session = nullptr);

}  // namespace vt::jsonschema::internal
