// What a `CoverageMap` owns: the coverage model and its multi-process buffering state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/interaction.h"
#include "core/model.h"
#include "http/headers.h"
#include "http/methods.h"
#include "json/value.h"

namespace vt::core {

struct BufferedError {
  std::string path;
  std::string message;
  http::Method method;
};

struct CoverageOptions {
  std::optional<std::string> base_path;
  std::optional<std::string> location;
  json::Value document;
};

struct BufferState {
  // Absent: buffering off. Present (possibly empty): buffering on; fixed at construction.
  std::optional<std::vector<BufferedInteraction>> pending;
  std::size_t applied = 0;  // first pending entry not yet applied to the model
  std::vector<BufferedError> errors;
  std::optional<std::string> base_path;  // kept only with buffering on
  std::optional<std::string> location;
  std::optional<json::Value> document;
  // Buffering off: interactions recorded by defer_interaction and not traced yet, in recording
  // order, with the size of their bodies.
  std::vector<Interaction> deferred;
  std::size_t deferred_bytes = 0;
};

struct CoverageState {
  CoverageModel model;
  BufferState buffer;
  // With buffering off nothing but tracing ever reads a recorded header: the names it can look
  // up (Content-Type, Cookie and every header parameter's), so that the readers may leave the
  // others out. Fixed at construction; absent with buffering on, where every header is handed
  // on with its interaction.
  std::optional<http::HeaderNameSet> traced_headers;
};

CoverageState new_coverage_state(CoverageModel model, bool buffering, CoverageOptions options);

// Buffering off: traces the interaction at once. On: queues it for `apply_pending_interactions`.
void record_interaction(CoverageState& state, Interaction&& interaction);

// Buffering off: keeps the interaction to be traced with the next few, together (tracing one
// exchange between two of a test's requests finds the processor's caches cold; a few in a row
// share them), and traces them all once there are kDeferredInteractions of them or their
// bodies reach kDeferredBodyBytes. Every reader of the model applies them first
// (apply_pending_interactions), so what it reads is what record_interaction would have made.
// Buffering on: record_interaction.
inline constexpr std::size_t kDeferredInteractions = 64;
inline constexpr std::size_t kDeferredBodyBytes = 256 * 1024;
void defer_interaction(CoverageState& state, Interaction&& interaction);

// Traces the interactions defer_interaction kept, then the queued interactions not yet applied,
// in order; each is applied at most once (the cursor moves past an entry before it is traced).
void apply_pending_interactions(CoverageState& state);

// Buffers the error (buffering on), then adds the message to the operation at base path + path
// for the method, once. Unknown operations change nothing more. Never fails.
void record_operation_error(CoverageState& state, http::Method method, std::string_view path,
                            std::string message);

}  // namespace vt::core
