// What a load will build, announced and built ahead on a few threads.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/load/ref_resolver.h"

namespace vt::core {

// Runs `build_operations` (which builds the operations of the resolver's document through its
// memos) on the calling thread. Unless the load may take one thread only (`threads` 1, or 0 with
// one processor to use), it first announces to the resolver's memos every parameter, request body
// and response media type build the operations will ask for (so each outcome is kept only while
// copies of it are still needed, and its last use takes it over; inputs reached through
// references to other files are not counted, and are kept to the end of the load, as every build
// is on one thread). Then, while `build_operations` runs, it
// builds every distinct parameter, request body and response media type that the operations name
// (through references into the document too) on up to `threads` threads, the calling one
// included: the memos hand each outcome to the operation builders as if they had built it
// themselves, made by the calling thread when it asks first, else awaited. A build is a pure
// function of the document and its inputs, so the model is the same whichever thread built what;
// whatever this walk does not foresee, or a build that stopped with an exception, is built by the
// operation builders as before. `threads` 0 lets the work decide (threads_for_builds, within
// load_threads()), told from the builds of the first operations spread over all of them: a
// document whose work would not repay a second thread, or one of few operations, is built as on
// one thread, its uses unannounced. With fewer than two threads or two builds nothing is built
// ahead.
void prebuild_schemas(RefResolver& resolver, const std::optional<std::string>& location, unsigned threads,
                      const std::function<void()>& build_operations);

// The most threads a load builds on: the processors this thread may run on, at most eight.
unsigned load_threads();

// How many of at most `cores` threads share `builds` distinct builds (a body, whose schema usually
// reaches into the document's definitions, counted twice): one for a small document, another for
// a second one once the builds repay its own costs, at most two.
unsigned threads_for_builds(std::size_t builds, unsigned cores);

}  // namespace vt::core
