/*
 * Keeps the coverage model with its buffering state and sends each recorded interaction one of
 * three ways: straight into tracing, into a short deferred batch, or into the pending queue that
 * apply_pending_interactions drains later. Whether buffering is on is fixed by new_coverage_state
 * through the presence of `pending`, and every function here branches on that. Readers of the
 * model call apply_pending_interactions first, so deferred and queued interactions are traced, in
 * recording order, before anything is read.
 */
#include "core/trace/state.h"

#include <utility>

#include "core/trace/dravelkin_case.h"
#include "core/trace/tracing.h"

namespace vt::core {

namespace {

// The two fixed names are added even when no operation declares a header parameter. The rest come
// from the header parameters of every operation on every path, and a repeated name is added again
// for each operation that declares it.
http::HeaderNameSet header_names_traced(CoverageModel& model) {
  http::HeaderNameSet names;
  names.add("content-type");
  names.add("cookie");
  for (PathItem& item : model.paths) {
    std::size_t position = 0;
    while (auto next = next_method_operation(item.methods, position)) {
      for (const Parameter& parameter : next->second->parameters) {
        if (parameter.location == ParameterLocation::header) names.add(parameter.name);
      }
    }
  }
  return names;
}

}  // namespace

CoverageState new_coverage_state(CoverageModel model, bool buffering, CoverageOptions options) {
  CoverageState state{std::move(model), BufferState{}, std::nullopt};
  // With buffering off, the options' base path, location and document are dropped: only the
  // buffering branch keeps them.
  if (!buffering) state.traced_headers = header_names_traced(state.model);
  if (buffering) {
    state.buffer.pending.emplace();
    state.buffer.base_path = std::move(options.base_path);
    state.buffer.location = std::move(options.location);
    state.buffer.document = std::move(options.document);
  }
  return state;
}

void record_interaction(CoverageState& state, Interaction&& interaction) {
  if (!state.buffer.pending) {
    trace_interaction(state.model, interaction);
    return;
  }
  // The operation path is left empty, so apply_pending_interactions traces the entry as an
  // ordinary interaction instead of replaying it as a testing-tool case.
  state.buffer.pending->push_back(BufferedInteraction{std::move(interaction), std::nullopt});
}

namespace {

// A missing request body, response or response body adds zero.
std::size_t body_bytes(const Interaction& interaction) {
  std::size_t bytes = interaction.request.body ? interaction.request.body->size() : 0;
  if (interaction.response && interaction.response->body) bytes += interaction.response->body->size();
  return bytes;
}

void trace_deferred(CoverageState& state) {
  // Taken first, so an interaction whose tracing stops on a broken invariant is never traced again.
  std::vector<Interaction> deferred = std::exchange(state.buffer.deferred, {});
  state.buffer.deferred_bytes = 0;
  for (const Interaction& interaction : deferred) trace_interaction(state.model, interaction);
  // The list's room is kept for the next ones.
  deferred.clear();
  // The emptied vector's capacity is handed back only when nothing refilled the state's list
  // during tracing, so a newly deferred interaction is never overwritten.
  if (state.buffer.deferred.empty()) state.buffer.deferred = std::move(deferred);
}

}  // namespace

void defer_interaction(CoverageState& state, Interaction&& interaction) {
  // With buffering on there is no deferral; the interaction joins the pending queue instead.
  if (state.buffer.pending) return record_interaction(state, std::move(interaction));
  state.buffer.deferred_bytes += body_bytes(interaction);
  state.buffer.deferred.push_back(std::move(interaction));
  // Either limit starts the batch. The 64th small interaction triggers it, and so does a single
  // interaction whose bodies reach 256 KiB; in both cases everything kept so far is traced, that
  // interaction included.
  if (state.buffer.deferred.size() >= kDeferredInteractions ||
      state.buffer.deferred_bytes >= kDeferredBodyBytes) {
    trace_deferred(state);
  }
}

void apply_pending_interactions(CoverageState& state) {
  // Deferred interactions are traced before queued ones. With buffering on the deferred list stays
  // empty, because defer_interaction queues instead.
  if (!state.buffer.deferred.empty()) trace_deferred(state);
  if (!state.buffer.pending) return;
  std::vector<BufferedInteraction>& pending = *state.buffer.pending;
  while (state.buffer.applied < pending.size()) {
    // Moved first, so an entry whose tracing stops on a broken invariant is never traced again.
    const BufferedInteraction& entry = pending[state.buffer.applied++];
    if (!entry.operation_path) {
      trace_interaction(state.model, entry.interaction);
    } else {
      // A testing-tool record recorded by another process: replayed against the operation it
      // names; its lines were for the recording process.
      record_dravelkin_case(state.model, entry.interaction.request.method, *entry.operation_path,
                            std::span<const Interaction>(&entry.interaction, 1));
    }
  }
}

void record_operation_error(CoverageState& state, http::Method method, std::string_view path,
                            std::string message) {
  // The error is buffered with a copy of the message before the message is moved into the
  // operation below. It is buffered even when the path matches no operation.
  if (state.buffer.pending) state.buffer.errors.push_back(BufferedError{std::string(path), message, method});
  // The model's base path is put in front: base path "/v1" and path "/pets" look up "/v1/pets".
  // Without a base path, the path is used as given.
  std::string full_path =
      state.model.base_path ? *state.model.base_path + std::string(path) : std::string(path);
  PathItem* item = state.model.find_path(full_path);
  if (item == nullptr) return;
  if (Operation* operation = operation_for_method(item->methods, method))
    operation->errors.insert(std::move(message));
}

}  // namespace vt::core
