// Records handed over by the Dravelkin API-testing tool, taken in as batches: traced at once
// against the operation they name (one case, see trace/dravelkin_case.h), then kept for transport
// when the map buffers.
#pragma once

#include <string_view>
#include <vector>

#include "core/interaction.h"
#include "core/trace/dravelkin_case.h"
#include "core/trace/state.h"
#include "http/methods.h"

namespace vt::core {

// What the binding layer hands back to the tool, one per counter that rose.
using KeywordHit = CoverageLine;

// Applies what is still pending, traces the interactions into the operation at `path` (the full
// path as registered, base path included) and `method`, in order, and returns their lines. With
// buffering on, the interactions are then kept for transport tagged with `path`, behind the
// applied cursor, since this map has counted them already. An unknown path or method records
// nothing and yields no lines, but the copies are kept all the same.
std::vector<KeywordHit> record_dravelkin_batch(CoverageState& state, http::Method method,
                                               std::string_view path, std::vector<Interaction> interactions);

}  // namespace vt::core
