// The wait check: whether a compile may wait for the validator's first use. It tells, for much
// less than compiling costs, whether compiling a schema with a session would surely succeed and
// give the same validator whenever it is done. It walks what the compiler walks (the subschemas
// the vocabulary names, and the targets of references) and asks each word's check of its value,
// as the compiler does.
#pragma once

#include <cstdint>

#include "json/value.h"
#include "jsonschema/options.h"

namespace vt::jsonschema::internal {

class Session;

// Schemas nesting deeper than this (subschema within subschema, from the root or from the target
// of a reference, where the compiler starts counting again) are never found safe: the
// compiler's own limit is far above, and so is what the stack of any thread compiling later
// needs.
inline constexpr std::uint32_t kMostSafeNesting = 64;

// True only when compiling `schema` with `options` in `session`:
// - cannot fail: every subschema is an object or a boolean, every word's value has the form its
//   compiler needs, every regular expression compiles, every reference is a JSON pointer naming
//   a schema inside the schema, every custom keyword says it accepts its value, and nothing
//   nests past kMostSafeNesting;
// - leaves no "pattern" out (Options::skip_invalid_patterns);
// - meets nothing that names a resource or makes the compile depend on its order among the
//   session's others: no identifier, anchor or dynamic reference, and no reference from a
//   shared part to a part of the schema's own.
// False when any of that may not hold: the compiler then has to tell. The shared values of a
// schema found safe are kept by the session (see Session::note_safe): later wait checks pass
// over them.
bool surely_compiles(const json::Value& schema, const Options& options, Session& session);

}  // namespace vt::jsonschema::internal
