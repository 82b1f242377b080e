#include "core/load/validator_cache.h"

#include "util/invariant.h"

namespace vt::core {

const ValidatorBuild* ValidatorCache::find(const json::Value& prepared, jsonschema::Draft draft, std::size_t hash) const {
  auto [first, last] = builds_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const jsonschema::Validator& validator = it->second.validator;
    if (validator.draft() == draft && validator.schema() == prepared) return &it->second;
  }
  return nullptr;
}

void ValidatorCache::add(std::size_t hash, const ValidatorBuild& build) {
  if (!build.removed_patterns.empty()) invariant_failed("Only builds that removed nothing are kept");
  builds_.emplace(hash, build);
}

jsonschema::CompileSession* ValidatorCache::session(jsonschema::Draft draft) {
  auto& session = sessions_[draft == jsonschema::Draft::draft4 ? 0 : 1];
  if (session == nullptr) session = std::make_unique<jsonschema::CompileSession>(locations_);
  return session.get();
}

}  // namespace vt::core
