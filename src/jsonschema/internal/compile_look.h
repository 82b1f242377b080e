// A look over a schema that tells, for much less than compiling it costs, whether compiling it
// with a session would surely succeed, and give the same validator whenever it is done. It walks
// what the compiler walks (the subschemas the vocabulary names, and the targets of references)
// and checks every value the compiler could refuse there.
#pragma once

#include <cstdint>

#include "json/value.h"
#include "jsonschema/options.h"

namespace vt::jsonschema::internal {

class Session;

// Schemas nesting deeper than this (subschema within subschema, from the root or from the target
// of a reference, where the compiler starts counting again) are never found sound: the
// compiler's own limit is far above, and so is what the stack of any thread compiling later
// needs.
inline constexpr std::uint32_t kMostSoundHeight = 64;

// True only when compiling `schema` with `options` in `session`:
// - cannot fail: every subschema is an object or a boolean, every word's value has the form its
//   compiler needs, every regular expression compiles, every reference is a JSON pointer naming
//   a schema inside the schema, every custom keyword says it accepts its value, and nothing
//   nests past kMostSoundHeight;
// - leaves no "pattern" out (Options::skip_invalid_patterns);
// - meets nothing that names a resource or makes the compile depend on its order among the
//   session's others: no identifier, anchor or dynamic reference, and no reference from a
//   shared part to a part of the schema's own.
// False when any of that may not hold: the compiler then has to tell. The shared values of a
// schema found sound are kept by the session (see Session::note_sound): later looks pass over
// them.
bool surely_compiles(const json::Value& schema, const Options& options, Session& session);

}  // namespace vt::jsonschema::internal
