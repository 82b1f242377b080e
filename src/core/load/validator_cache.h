// The successful validator builds of one load, kept for the schemas a document repeats.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/value.h"
#include "jsonschema/validator.h"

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
class ValidatorCache {
 public:
  ValidatorCache() : locations_(std::make_shared<jsonschema::LocationInterner>()) {}
  // Holds the location texts in `locations` (shared with other caches of the same load).
  explicit ValidatorCache(std::shared_ptr<jsonschema::LocationInterner> locations) : locations_(std::move(locations)) {}

  const ValidatorBuild* find(const json::Value& prepared, jsonschema::Draft draft, std::size_t hash) const;
  // `hash` is json::hash_value of the build's schema.
  void add(std::size_t hash, const ValidatorBuild& build);
  const std::shared_ptr<jsonschema::LocationInterner>& locations() const { return locations_; }
  // The compile session of the draft: the definitions the load's schemas share are compiled once.
  jsonschema::CompileSession* session(jsonschema::Draft draft);

 private:
  std::unordered_multimap<std::size_t, ValidatorBuild> builds_;
  std::shared_ptr<jsonschema::LocationInterner> locations_;
  std::unique_ptr<jsonschema::CompileSession> sessions_[2];
};

}  // namespace vt::core
