// Schema JSON to compiled nodes.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "json/value.h"
#include "jsonschema/internal/node.h"
#include "jsonschema/validator.h"

namespace vt::jsonschema::internal {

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
};

// Compiles without the meta-schema check (the caller runs it first).
Result<std::shared_ptr<const Compiled>, BuildError> compile_schema(const json::Value& schema, const Options& options,
                                                                   std::shared_ptr<LocationInterner> interner);

}  // namespace vt::jsonschema::internal
