#include "core/load/validator_cache.h"

#include "util/invariant.h"

namespace vt::core {

ValidatorCache::State::State(std::shared_ptr<jsonschema::LocationInterner> interner)
    : locations(std::move(interner)),
      keyword_parts(std::make_shared<jcover::KeywordParts>(locations)),
      sessions{jsonschema::CompileSession(locations), jsonschema::CompileSession(locations)} {}

ValidatorCache::ValidatorCache() : ValidatorCache(std::make_shared<jsonschema::LocationInterner>()) {}

ValidatorCache::ValidatorCache(std::shared_ptr<jsonschema::LocationInterner> locations)
    : state_(std::make_shared<State>(std::move(locations))) {}

const ValidatorBuild* ValidatorCache::find(const json::Value& prepared, jsonschema::Draft draft, std::size_t hash) const {
  // The candidates are taken under the lock and compared without it: a kept build never changes.
  std::vector<const ValidatorBuild*> candidates;
  {
    std::lock_guard lock(state_->mutex);
    auto [first, last] = state_->builds.equal_range(hash);
    for (auto it = first; it != last; ++it) candidates.push_back(&it->second);
  }
  for (const ValidatorBuild* build : candidates) {
    if (build->validator.draft() == draft && build->validator.schema() == prepared) return build;
  }
  return nullptr;
}

void ValidatorCache::add(std::size_t hash, const ValidatorBuild& build) {
  if (!build.removed_patterns.empty()) invariant_failed("Only builds that removed nothing are kept");
  std::lock_guard lock(state_->mutex);
  state_->builds.emplace(hash, build);
}

jsonschema::CompileSession* ValidatorCache::session(jsonschema::Draft draft) {
  return &state_->sessions[draft == jsonschema::Draft::draft4 ? 0 : 1];
}

}  // namespace vt::core
