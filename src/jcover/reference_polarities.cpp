/*
 * Keeps the first polarity given for each shared block, checking again under the lock so a
 * polarity kept meanwhile stays.
 */
#include "jcover/reference_polarities.h"

#include <memory>

namespace vt::jcover {

void ReferencePolarities::keep(const json::Value& target, Polarity polarity) {
  std::lock_guard lock(mutex_);
  if (kept_.find(&target.held()) != nullptr) return;
  kept_.add(&target.held(), std::make_unique<std::pair<Polarity, json::Value>>(polarity, target));
}

}  // namespace vt::jcover
