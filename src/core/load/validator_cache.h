// The successful validator builds of one load, kept for the schemas a document repeats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/load/schema_preparation.h"
#include "jcover/shared_part_cache.h"
#include "json/value.h"
#include "jsonschema/validator.h"
#include "util/address_table.h"

namespace vt::core {

struct RemovedPattern {
  std::string location;  // JSON pointer of the member inside the schema, ending in "/pattern"
  json::Value value;     // what was removed (any JSON kind)
};

struct ValidatorBuild {
  jsonschema::Validator validator;
  std::vector<RemovedPattern> removed_patterns;  // in the order of removal
};

// The successful builds of one load, by draft and prepared schema. Documents repeat their
// schemas (one definition behind many parameters and bodies) and a build is a pure function of
// the two, so a repeat takes the earlier build: the validator is immutable and its copies share
// one compiled form. Only builds that compiled without removing a pattern are kept (the others
// are rare and simply run again), so the validator's own copy of the schema is the key.
//
// The builds also share where their location texts are held: the schemas of one document reach
// the same components, so most of their locations are the same texts.
//
// The loading threads of one load share one cache (see share): a schema that several of them
// meet is kept once, and the definitions behind the load's schemas are compiled once for all of
// them, whichever thread meets them first.
class ValidatorCache {
 public:
  ValidatorCache();
  // Holds the location texts in `locations` (shared with other caches of the same load).
  explicit ValidatorCache(std::shared_ptr<jsonschema::LocationInterner> locations);

  // Another handle on the same builds, sessions and texts, for another thread of the same load.
  // Safe to use from several threads at once.
  ValidatorCache share() const { return ValidatorCache(state_); }

  // A hash of `prepared`, equal for equal values that hold the same shared parts: the schema's
  // own part counts by its content (its root's too, held in place or not), each part held shared
  // below the root (json::Value::shared: the definitions the load's schemas reference, the member
  // holding a fragment's targets) by its block, so a hash walks the schema's own part only.
  // Nullopt, the walk given up, once its own part proves to have more than `most_own_nodes`
  // nodes.
  std::optional<std::size_t> hash(const json::Value& prepared,
                                  std::size_t most_own_nodes = static_cast<std::size_t>(-1)) const;
  // An equal build of the draft kept earlier, or null.
  const ValidatorBuild* find(const json::Value& prepared, jsonschema::Draft draft, std::size_t hash) const;
  // `hash` is the hash (above) of the build's schema.
  void add(std::size_t hash, const ValidatorBuild& build);
  const std::shared_ptr<jsonschema::LocationInterner>& locations() const { return state_->locations; }
  // The keyword entries of the definitions the load's schemas share, built once for all of them.
  const std::shared_ptr<jcover::SharedPartCache>& shared_parts() const { return state_->shared_parts; }
  // What the preparing walks learn about the parts the load's schemas hold shared.
  SharedPartChecks* part_checks() const { return &state_->part_checks; }
  // The compile session of the draft: the definitions the load's schemas share are compiled once.
  jsonschema::CompileSession* session(jsonschema::Draft draft);

 private:
  struct State {
    explicit State(std::shared_ptr<jsonschema::LocationInterner> interner);
    const std::shared_ptr<jsonschema::LocationInterner> locations;
    const std::shared_ptr<jcover::SharedPartCache> shared_parts;
    jsonschema::CompileSession sessions[2];  // draft 4, draft 2020-12
    std::mutex mutex;                        // held to add to `builds`
    // Never erased from, and an element's address stays put: a build found stays valid.
    std::vector<std::unique_ptr<const ValidatorBuild>> builds;
    // The builds by hash (the hash taken as the key word), read without a lock.
    util::AddressTable<const ValidatorBuild*> by_hash;
    SharedPartChecks part_checks;
  };
  explicit ValidatorCache(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace vt::core
