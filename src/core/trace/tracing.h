// Tracing one recorded interaction into the model: routing, hit counting, parameters, response.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/interaction.h"
#include "core/model.h"

namespace vt::core {

// Routes the interaction to its operation and updates the counters; an interaction that reaches
// no documented operation changes nothing.
void trace_interaction(CoverageModel& model, const Interaction& interaction);

// The text the router sees: the URL path (with the fragment when the document has '#' paths),
// one trailing '/' dropped. `rewritten` holds the text when it had to be built.
std::string_view routing_text(const CoverageModel& model, const Interaction& interaction,
                              std::string& rewritten);

// The URL path with the fragment appended ("/docs#/pets/1"), or with "%23" turned into '#'.
std::string path_with_fragment(const Interaction& interaction);

}  // namespace vt::core
