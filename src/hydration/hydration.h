// Local reference hydration: a schema fragment cut out of an OpenAPI document still points at the
// rest of the document through references such as "#/components/schemas/Pet". Before the
// fragment is compiled or walked on its own, every local target it needs (transitively) is copied
// into it at the very pointer the target has in the document, so the "$ref" texts stay as written
// and resolve inside the fragment, and a target's keyword pointers are the same for the
// validator's trace and for the keyword map.
#pragma once

#include "hydration/reference_target.h"
#include "hydration/shared_targets.h"
#include "json/value.h"
#include "util/result.h"

namespace vt::hydration {

using Hydrated = Result<json::Value, HydrationError>;

// Copies every local reference target that `fragment` needs from `document` into the fragment,
// under the target's own top-level member name (usually "components" or "definitions"), replacing
// what the fragment held under that name. A target is copied as it is: a `false` schema stays
// `false`. A null fragment becomes an object first; an array fragment is checked the same way but
// cannot take the copies and comes back as it was. The first broken reference met ends the call.
//
// Work is bounded by the sizes of the fragment and the document plus the length of the
// reference texts: each document node is walked at most once and each distinct reference text is
// resolved once, whatever the nesting or the number of references. With `shared`, the targets
// are its shared copies rather than copies of their own.
//
// `fragile`, when given, tells on success whether a reference met might not resolve in the
// hydrated fragment once validator construction has prepared it: its pointer holds a "~" that
// escapes nothing (kept here, refused by a strict pointer) or passes through a member that
// preparation may take out ("xml", "properties", "required"). Otherwise every reference the
// fragment holds, its targets' included, resolves in it.
Hydrated hydrate(json::Value fragment, const json::Value& document, SharedTargets* shared = nullptr,
                 bool* fragile = nullptr);

// The same for a fragment the call leaves as it is (one inside the document): the result is a
// copy of it, made whole with the targets' members in one block (json::Value::copied_whole)
// rather than copied first and changed after. A fragment that takes no copies stands for itself
// where it lies in the document, when it lies in the document's arena (json::Value::whole_within);
// one that takes copies is copied, so that no node of the document is both the fragment's own
// and a copied target's. A fragment of a few nodes is copied first, as for hydrate.
Hydrated hydrate_copy(const json::Value& fragment, const json::Value& document,
                      SharedTargets* shared = nullptr, bool* fragile = nullptr);

}  // namespace vt::hydration
