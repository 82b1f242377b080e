#include "core/trace/dravelkin_batch.h"

#include <string>
#include <utility>

namespace vt::core {

std::vector<KeywordHit> record_dravelkin_batch(CoverageState& state, http::Method method,
                                               std::string_view path, std::vector<Interaction> interactions) {
  // Earlier buffered exchanges reach the model first, so the lines reflect only this batch.
  apply_pending_interactions(state);
  std::vector<KeywordHit> lines = record_dravelkin_case(state.model, method, path, interactions);
  if (state.buffer.pending) {
    std::vector<BufferedInteraction>& pending = *state.buffer.pending;
    pending.reserve(pending.size() + interactions.size());
    for (Interaction& interaction : interactions) {
      pending.push_back(BufferedInteraction{std::move(interaction), std::string(path)});
    }
    // Traced above: transport still hands them out, this map never applies them again.
    state.buffer.applied = pending.size();
  }
  return lines;
}

}  // namespace vt::core
