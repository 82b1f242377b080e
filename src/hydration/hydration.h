// Local reference hydration: a schema fragment cut out of an OpenAPI document still points at the
// rest of the document through references such as "#/components/schemas/Pet". Before the
// fragment is compiled or walked on its own, every local target it needs (transitively) is copied
// into it at the very pointer the target has in the document, so the "$ref" texts stay as written
// and resolve inside the fragment, and a target's keyword pointers are the same for the
// validator's trace and for the keyword map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "json/value.h"
#include "util/kept_by_address.h"
#include "util/result.h"

namespace vt::hydration {

struct HydrationError {
  enum class Kind : std::uint8_t {
    // The pointer of a "$ref", once its %XX escapes are decoded, is not UTF-8.
    PointerNotUtf8 = 0,
    // The pointer names nothing in the document.
    TargetNotFound = 1,
    // Not "#/" followed by a pointer: "#", "#Pet", "other.json#/x", a URL.
    NotLocalReference = 2,
  };

  Kind kind = Kind::TargetNotFound;
  // The "$ref" text as written (every kind; the one payload of TargetNotFound and
  // NotLocalReference).
  std::string reference;
  // PointerNotUtf8: bytes of valid UTF-8 before the bad sequence, counted in the decoded
  // pointer (the text after "#"), and the length of the bad sequence; nullopt when the text
  // ends inside a sequence that was valid so far.
  std::size_t valid_up_to = 0;
  std::optional<std::size_t> error_length;

  // One line for error records, e.g. "Reference target not found: #/components/schemas/Missing".
  std::string message() const;
};

using Hydrated = Result<json::Value, HydrationError>;

// The copies of reference targets that the hydrations against one document share: a target is
// copied once, and every fragment that needs it holds that copy shared (see json::Value::shared).
// Safe to use from several threads at once; the document must outlive it.
//
// It also remembers, per target, every target the target reaches through its own references (its
// closure), so a definition behind many fragments has its chain of references walked once.
class SharedTargets {
 public:
  SharedTargets();
  ~SharedTargets();
  SharedTargets(const SharedTargets&) = delete;
  SharedTargets& operator=(const SharedTargets&) = delete;

  // The shared copy of the target of `document` (scalars are plain copies): where the target lies
  // in the document's arena, a block standing for it in place that holds the document.
  json::Value copy_of(const json::Value& document, const json::Value& target);

  // What a target reaches; defined where hydration reads it.
  struct Reach;
  // The reach kept for the target of `document`, or null.
  const Reach* reach_of(const json::Value& document, const json::Value& target);
  // Keeps `reach` unless one was kept meanwhile; the kept one.
  const Reach* keep_reach(const json::Value& target, std::unique_ptr<Reach> reach);

  // The members a fragment takes for the targets `nodes` (in the order they are placed), each
  // member held shared: fragments that take the same targets, whichever target led them there,
  // hold one block per member. Null when none is kept.
  const json::Value* mirror_of(const std::vector<const json::Value*>& nodes);
  // Keeps `mirror` for `nodes` unless one was kept meanwhile; the kept one.
  const json::Value* keep_mirror(std::vector<const json::Value*> nodes, json::Value mirror);

 private:
  struct Mirror;
  // Under `mutex_`.
  const json::Value* find_mirror(std::uint64_t hash, const std::vector<const json::Value*>& nodes) const;
  // The copies and the reaches, by target: each is kept once and never replaced or erased while
  // the targets live, so the loading threads find them without a lock; adding takes `mutex_`.
  std::mutex mutex_;
  util::KeptByAddress<json::Value> copies_;
  util::KeptByAddress<Reach> reaches_;
  // The mirrors by the hash of their targets; a kept one stays where it is while the targets live.
  std::unordered_multimap<std::uint64_t, std::unique_ptr<Mirror>> mirrors_;
};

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
Hydrated hydrate_copy(const json::Value& fragment, const json::Value& document, SharedTargets* shared = nullptr,
                      bool* fragile = nullptr);

}  // namespace vt::hydration
