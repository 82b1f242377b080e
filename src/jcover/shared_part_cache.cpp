#include "jcover/shared_part_cache.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <utility>

#include "jcover/keyword_walk.h"
#include "jcover/valid_only_propagation.h"
#include "json/hash.h"
#include "json/pointer.h"
#include "util/flat_table.h"
#include "util/inline_stack.h"
#include "util/thread_scratch.h"

namespace vt::jcover {

void mark_all_valid_only(KeywordEntries& entries) {
  for (auto& [pointer, entry] : entries) {
    if (entry.kind == EntryKind::keyword || entry.kind == EntryKind::alternative ||
        entry.kind == EntryKind::schema_node) {
      entry.polarity = static_cast<std::uint8_t>(Polarity::valid_only);
    }
  }
}

void mark_all_untraceable(KeywordEntries& entries) {
  for (auto& [pointer, entry] : entries) {
    entry = KeywordEntry{};
    entry.kind = EntryKind::untraceable;
    entry.polarity = static_cast<std::uint8_t>(UntraceableReason::untraceable_media_type);
  }
}

void finish_entries(KeywordEntries& entries, PartFinish finish) {
  if (finish & kAllValidOnly) mark_all_valid_only(entries);
  if (finish & kUntraceable) mark_all_untraceable(entries);
}

namespace {

// A part a schema reaches, through its own references or those of the parts it reaches.
struct Reached {
  const json::Value* target;
  std::string_view pointer;
  const SharedPart::Reference* by;           // the reference that led to it first, none for the schema's own
  std::atomic<const SharedPart*>* leads_to;  // where that reference keeps its part
};
// What the build of one layout (a schema's own entries, or a part's) fills before freezing it:
// the entries and the shared references its walk met. A thread builds many small layouts one
// after another, so it keeps their room for the next build; a build within a build (a part a
// schema reaches) takes a room of its own.
struct BuildRoom {
  KeywordEntries entries;
  SharedReferences references;
  // What finding the parts a schema reaches lists.
  std::vector<const SharedPart*> taken;
  std::vector<Reached> queue;
  util::FlatTable<const json::Value*, std::string_view> pointer_of;  // by held block
  // What gathering the parts lists: the containers they lie in, each part's, each container's
  // stand-in.
  std::vector<std::string_view> parents;
  std::vector<std::uint32_t> parent_of;
  std::vector<std::uint32_t> stand_in_of;

  void give_back();
};
// The members of the object `container` that hold a shared block, by that block.
void index_members_by_held(const json::Value& container, SharedPartCache::MembersByHeld& by_held) {
  by_held.reserve(container.size());
  for (const json::Member& member : container.as_object()) {
    if (member.second.is_shared()) by_held.try_emplace(&member.second.held(), &member);
  }
}

constexpr std::size_t kKeptRooms = 2;  // a schema's build and a part's within it
constexpr std::size_t kKeptReferences = 256;
constexpr std::size_t kKeptReach = 1024;

void BuildRoom::give_back() {
  entries.clear_keeping_room();
  util::empty_keeping_room(references.targets, kKeptReferences);
  references.seen.clear(2 * kKeptReferences);
  references.followed_unshared = false;
  references.two_pointers = false;
  util::empty_keeping_room(taken, kKeptReach);
  util::empty_keeping_room(queue, kKeptReach);
  pointer_of.clear(2 * kKeptReach);
  util::empty_keeping_room(parents, kKeptReach);
  util::empty_keeping_room(parent_of, kKeptReach);
  util::empty_keeping_room(stand_in_of, kKeptReach);
}

using BuildScratch = util::ThreadScratch<BuildRoom, kKeptRooms>;

}  // namespace

SharedPartCache::SharedPartCache(std::shared_ptr<jsonschema::LocationInterner> interner)
    : interner_(std::move(interner)) {}

SharedPartCache::~SharedPartCache() = default;

std::size_t SharedPartCache::hash_of(const json::Value* held, jsonschema::Draft draft, PartFinish finish) {
  // A block is almost always reached under one pointer: the pointer's text is compared, not hashed.
  const std::uint64_t key =
      reinterpret_cast<std::uintptr_t>(held) ^ (static_cast<std::uint64_t>(draft) << 8 | finish);
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 16);
}

SharedPartCache::Published* SharedPartCache::find(const json::Value* held, std::string_view pointer,
                                                  jsonschema::Draft draft, PartFinish finish,
                                                  std::size_t hash) const {
  const Table* table = current_.load(std::memory_order_acquire);
  if (table == nullptr) return nullptr;
  for (std::size_t at = hash & table->mask;; at = (at + 1) & table->mask) {
    Published* published = table->slots[at].load(std::memory_order_acquire);
    if (published == nullptr) return nullptr;
    if (published->hash == hash && published->held == held && published->draft == draft &&
        published->finish == finish && published->pointer == pointer) {
      return published;
    }
  }
}

void SharedPartCache::place(Table& table, Published* published) {
  std::size_t at = published->hash & table.mask;
  while (table.slots[at].load(std::memory_order_relaxed) != nullptr) at = (at + 1) & table.mask;
  table.slots[at].store(published, std::memory_order_release);
}

const SharedPart& SharedPartCache::part(const json::Value& root, const json::Value& target,
                                        std::string_view pointer, jsonschema::Draft draft,
                                        PartFinish finish) {
  const json::Value* held = &target.held();
  const std::size_t hash = hash_of(held, draft, finish);
  Published* claimed = find(held, pointer, draft, finish, hash);
  if (claimed == nullptr) {
    // One thread claims a part and builds it; another that needs it meanwhile waits for it
    // rather than building it too (a build asks for no other part).
    std::unique_lock lock(mutex_);
    claimed = find(held, pointer, draft, finish, hash);
    if (claimed == nullptr) {
      const Table* current = current_.load(std::memory_order_relaxed);
      if (current == nullptr || (published_.size() + 1) * 2 > current->mask + 1) {
        auto grown = std::make_unique<Table>(current == nullptr ? 64 : (current->mask + 1) * 2);
        for (const auto& each : published_) place(*grown, each.get());
        tables_.push_back(std::move(grown));
        current_.store(tables_.back().get(), std::memory_order_release);
      }
      Published& fresh =
          *published_.emplace_back(std::make_unique<Published>(held, draft, finish, hash, pointer));
      fresh.kept_layout = &layouts_->all.emplace_back();
      place(*tables_.back(), &fresh);
      lock.unlock();
      return build(fresh, root, target);
    }
  }
  for (;;) {
    std::uint32_t state = claimed->state.load(std::memory_order_acquire);
    if (state == kReady) return *claimed->part;
    if (state == kAbandoned) {
      if (claimed->state.compare_exchange_strong(state, kBuilding, std::memory_order_acquire)) {
        return build(*claimed, root, target);
      }
      continue;
    }
    if (state == kBuilding &&
        !claimed->state.compare_exchange_strong(state, kBuildingAwaited, std::memory_order_acquire)) {
      continue;
    }
    claimed->state.wait(kBuildingAwaited, std::memory_order_acquire);
  }
}

const SharedPart& SharedPartCache::build(Published& claimed, const json::Value& root,
                                         const json::Value& target) {
  // The claim ends with the build: the part published, or left for the next thread to build
  // again when this one fails. Its waiters, if any, are woken.
  struct Release {
    Published& claimed;
    std::uint32_t ending = kAbandoned;
    ~Release() {
      if (claimed.state.exchange(ending, std::memory_order_acq_rel) == kBuildingAwaited)
        claimed.state.notify_all();
    }
  } release{claimed};

  const std::string_view pointer = claimed.pointer;
  const jsonschema::Draft draft = claimed.draft;
  const PartFinish finish = claimed.finish;
  auto part = std::make_unique<SharedPart>();
  BuildScratch room;
  KeywordEntries& entries = room->entries;
  SharedReferences& references = room->references;
  const bool walked =
      !build_part_keyword_entries(root, target, pointer, draft, entries, references, &reference_polarities_);
  part->shareable = walked && !references.followed_unshared && !references.two_pointers;
  part->pointer = pointer;
  if (part->shareable) {
    // Its references' pointers, in one allocation.
    std::size_t total = 0;
    for (const SharedTarget& reference : references.targets) total += reference.pointer.size();
    part->texts = std::make_unique_for_overwrite<char[]>(total == 0 ? 1 : total);
    char* room_left = part->texts.get();
    auto keep = [&room_left](std::string_view text) {
      if (!text.empty()) std::memcpy(room_left, text.data(), text.size());
      room_left += text.size();
      return std::string_view(room_left - text.size(), text.size());
    };
    propagate_valid_only(entries);
    part->summary = summarize_keywords(part->pointer, entries);
    part->pointer_hash = static_cast<std::size_t>(json::hash_text(part->pointer));
    part->parent_size = part->pointer.rfind('/') + 1;
    finish_entries(entries, finish);
    part->references.reserve(references.targets.size());
    for (const SharedTarget& reference : references.targets) {
      SharedPart::Reference& kept = part->references.emplace_back(
          SharedPart::Reference{keep(reference.pointer), &reference.target->held()});
      const std::size_t cut = kept.pointer.rfind('/');
      if (cut != std::string_view::npos && cut != 0 &&
          kept.pointer.find('~', cut) == std::string_view::npos) {
        kept.key_at = cut + 1;
        kept.container = &interner_->intern(kept.pointer.substr(0, cut));
      }
    }
    if (!part->references.empty()) {
      part->leads_to = std::make_unique<std::atomic<const SharedPart*>[]>(part->references.size());
      for (std::size_t i = 0; i < part->references.size(); ++i) {
        part->leads_to[i].store(nullptr, std::memory_order_relaxed);
      }
    }
    // The layout keeps a copy of the target: the block it shares keeps the held address taken.
    part->layout = KeywordLayout::build_part(entries, target, part->pointer, interner_);
  } else {
    part->layout = KeywordLayout::build_part({}, target, part->pointer, interner_);
  }

  *claimed.kept_layout = part->layout;
  claimed.part = std::move(part);
  published_count_.fetch_add(1, std::memory_order_relaxed);
  release.ending = kReady;
  return *claimed.part;
}

namespace {

constexpr std::string_view kPropertyNames = "propertyNames";

// Looks through `value` and everything below it; a shared block below it is asked of `shared`
// (nullptr: looked through as well).
template <typename Shared>
bool names_property_names(const json::Value& value, const Shared* shared) {
  // Room for a few levels of wide objects inside the stack itself.
  util::InlineStack<const json::Value*, 64> stack;
  stack.push(&value);
  while (!stack.empty()) {
    const json::Value* at = stack.pop();
    if (shared != nullptr && at != &value && at->is_shared()) {
      if ((*shared)(*at)) return true;
      continue;
    }
    if (at->is_object()) {
      for (const auto& [key, member] : at->as_object()) {
        if (key == kPropertyNames) return true;
        if (member.is_object() || member.is_array()) stack.push(&member);
      }
    } else if (at->is_array()) {
      for (const json::Value& item : at->as_array()) {
        if (item.is_object() || item.is_array()) stack.push(&item);
      }
    }
  }
  return false;
}

}  // namespace

const SharedPartCache::MembersByHeld& SharedPartCache::members_by_held(const json::Value& container,
                                                                       const json::Value& holder) {
  const json::Value* held = &container.held();
  if (const IndexedContainer* found = containers_.find(held)) return found->by_held;
  auto indexed = std::make_unique<IndexedContainer>(IndexedContainer{holder, {}});
  index_members_by_held(container, indexed->by_held);
  std::lock_guard lock(containers_mutex_);
  if (const IndexedContainer* found = containers_.find(held)) return found->by_held;
  return containers_.add(held, std::move(indexed))->by_held;
}

bool SharedPartCache::holds_property_names(const json::Value& value) {
  // A block holding other blocks asks for each of those in turn.
  struct Ask {
    SharedPartCache& parts;
    bool operator()(const json::Value& block) const {
      if (const auto* found = parts.property_names_.find(&block.held())) return found->first;
      const bool holds = names_property_names(block, this);
      std::lock_guard lock(parts.property_names_mutex_);
      if (const auto* found = parts.property_names_.find(&block.held())) return found->first;
      parts.property_names_.add(&block.held(), std::make_unique<std::pair<bool, json::Value>>(holds, block));
      return holds;
    }
  };
  const Ask shared{*this};
  return names_property_names(value, &shared);
}

namespace {

constexpr std::uint32_t kNoStandIn = 0xFFFFFFFFu;

// A text with its hash, found without hashing it again.
struct HashedText {
  std::size_t hash = 0;
  std::string_view text;
  bool operator==(const HashedText& other) const { return hash == other.hash && text == other.text; }
};

struct HashedTextHash {
  std::uint64_t operator()(const HashedText& key) const {
    return std::uint64_t{key.hash} * 0x9E3779B97F4A7C15ULL;
  }
};

}  // namespace

// What a list of parts makes together, whichever schema takes them: their layouts gathered, the
// roots no entry of the schema may lie in, and what they hand the schema's entries above them.
struct PartGroup {
  std::vector<SharedPart::Reach> reach;  // kept for the schemas with one shared target
  // Where the references of the reach lead, when each of them leads into a container inside a
  // shared block: the containers' pointers and what the load keeps of them. A schema holding
  // the very same containers finds every reference where the first schema did.
  std::vector<std::pair<const std::string_view*, const SharedPartCache::MembersByHeld*>> containers;
  bool containers_decide = false;
  // False when the parts cannot serve together: one lies at or below another's pointer.
  bool usable = true;
  std::shared_ptr<const PartLayouts> layouts;
  util::FlatTable<HashedText, bool, HashedTextHash> roots;
  std::vector<bool> root_depths;  // the depths of the roots
  std::vector<KeywordSummary> below;

  // Whether the pointer or one above it, as deep as the deepest root at most, is a root.
  bool inside_a_part(std::string_view pointer) const {
    for (std::size_t depth = 0, at = 0;; ++depth) {
      const std::size_t slash = pointer.find('/', at);
      const std::string_view above = slash == std::string_view::npos ? pointer : pointer.substr(0, slash);
      if (root_depths[depth] &&
          roots.contains(HashedText{static_cast<std::size_t>(json::hash_text(above)), above})) {
        return true;
      }
      if (slash == std::string_view::npos || depth + 1 == root_depths.size()) return false;
      at = slash + 1;
    }
  }
};

SharedPart::~SharedPart() { delete reach.load(std::memory_order_acquire); }

namespace {

// The parts put together, in the order taken.
std::unique_ptr<PartGroup> gather_parts(const std::vector<const SharedPart*>& taken, BuildRoom& room,
                                        const SharedPartCache& parts) {
  auto gathered = std::make_unique<PartGroup>();
  gathered->roots.reserve(taken.size());
  // No part may lie at or below another part's pointer. Only the pointers above as deep as some
  // part's are looked up.
  for (const SharedPart* part : taken) {
    if (!gathered->roots.try_emplace(HashedText{part->pointer_hash, part->pointer}, true).second) {
      gathered->usable = false;
      return gathered;
    }
    const std::size_t depth = part->summary.depth;
    if (depth >= gathered->root_depths.size()) gathered->root_depths.resize(depth + 1, false);
    gathered->root_depths[depth] = true;
  }

  // The containers the parts lie in, each once (most lie side by side in one), with the index of
  // each part's; none of them may lie inside a part.
  std::vector<std::string_view>& parents = room.parents;
  std::vector<std::uint32_t>& parent_of = room.parent_of;
  parent_of.reserve(taken.size());
  for (const SharedPart* part : taken) {
    const std::string_view parent = std::string_view(part->pointer).substr(0, part->parent_size);
    std::size_t same = parents.size();
    while (same > 0 && parents[same - 1] != parent) --same;
    if (same == 0) {
      if (!gathered->roots.empty() && !parent.empty() &&
          gathered->inside_a_part(parent.substr(0, parent.size() - 1))) {
        gathered->usable = false;
        return gathered;
      }
      parents.push_back(parent);
      same = parents.size();
    }
    parent_of.push_back(static_cast<std::uint32_t>(same - 1));
  }

  // Parts side by side in one container hand their ancestors the same: one stand-in serves for
  // all of them, with a keyword when any has one, valid only when every one with one is.
  std::vector<KeywordSummary>& below = gathered->below;
  std::vector<std::uint32_t>& stand_in_of = room.stand_in_of;  // by container
  stand_in_of.assign(parents.size(), kNoStandIn);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const KeywordSummary& summary = taken[i]->summary;
    if (!summary.any_keyword) continue;
    std::uint32_t& stand_in = stand_in_of[parent_of[i]];
    if (stand_in == kNoStandIn) {
      stand_in = static_cast<std::uint32_t>(below.size());
      below.push_back(summary);
    } else {
      below[stand_in].all_valid_only = below[stand_in].all_valid_only && summary.all_valid_only;
    }
  }

  std::vector<const KeywordLayout*> layouts;
  layouts.reserve(taken.size());
  for (const SharedPart* part : taken) layouts.push_back(part->layout.get());
  gathered->layouts = KeywordLayout::gather(std::move(layouts), parts.layout_keeper());
  return gathered;
}

}  // namespace

std::shared_ptr<const KeywordLayout> compose_layout(SharedPartCache& parts, const KeywordEntries& entries,
                                                    const json::Value& schema, jsonschema::Draft draft,
                                                    std::span<const std::string_view> removed_patterns,
                                                    PartFinish finish, const util::Shared<json::Value>& kept,
                                                    const jsonschema::Validator& validator) {
  // The session finds a text's locations by its address: the parts' texts must be the ones the
  // validator's locations are held as.
  if (validator.location_interner() != parts.interner()) return nullptr;
  BuildScratch room;
  KeywordEntries& own = room->entries;
  own = entries;
  SharedReferences& references = room->references;
  if (build_own_keyword_entries(schema, draft, own, references, &parts.reference_polarities()))
    return nullptr;
  if (references.two_pointers) return nullptr;

  // Every shared part the schema reaches, through the references of the parts as well. A part
  // serves only where each of its references leads to the very block it led to when it was
  // walked, and each block is reached under one pointer (as the whole walk would meet it). The
  // pointers' texts are held by the schema's own references and by the parts.
  // The references of parts mostly lead into a few containers of definitions: each container is
  // found once, and the rest of the way from there: by the block a member holds, its members
  // looked through once (a reference leads where it should when the member holding its block
  // has its name), else by name.
  // A container inside a shared block (or one itself) is looked through once per load
  // (SharedPartCache keeps it), any other once here.
  struct Container {
    const std::string_view* pointer;  // the interner's
    const json::Value* value;
    const json::Value* holder;  // the outermost shared value at or above it, if any
    bool indexed = false;
    const SharedPartCache::MembersByHeld* shared = nullptr;
    SharedPartCache::MembersByHeld own;
  };
  std::vector<Container> containers;
  auto container_at = [&](const std::string_view* above) -> Container& {
    for (Container& each : containers) {
      if (each.pointer == above) return each;
    }
    const json::Value* holder = nullptr;
    const json::Value* value = json::resolve_pointer(schema, *above, &holder);
    return containers.emplace_back(Container{above, value, holder, false, nullptr, {}});
  };
  auto holding = [](const json::Value* found, const json::Value* held) {
    return found != nullptr && found->is_shared() && &found->held() == held ? found : nullptr;
  };
  // The members of a container (an object) by the block each holds, looked through the first time.
  auto index = [&](Container& container) -> const SharedPartCache::MembersByHeld& {
    if (!container.indexed) {
      if (container.holder != nullptr) {
        container.shared = &parts.members_by_held(*container.value, *container.holder);
      } else {
        index_members_by_held(*container.value, container.own);
      }
      container.indexed = true;
    }
    return container.shared != nullptr ? *container.shared : container.own;
  };
  // The shared block the schema holds where the reference leads, when it is the one the
  // reference led to as its part was walked; null otherwise.
  auto follow = [&](const SharedPart::Reference& reference) -> const json::Value* {
    const std::string_view pointer = reference.pointer;
    if (reference.container == nullptr)
      return holding(json::resolve_pointer(schema, pointer), reference.held);
    Container& container = container_at(reference.container);
    if (container.value == nullptr) return nullptr;
    if (!container.value->is_object()) {
      return holding(json::resolve_pointer(*container.value, pointer.substr(reference.key_at - 1)),
                     reference.held);
    }
    const SharedPartCache::MembersByHeld& by_held = index(container);
    const std::string_view key = pointer.substr(reference.key_at);
    if (const json::Member* const* member = by_held.find(reference.held); member && (*member)->first == key) {
      return &(*member)->second;
    }
    return holding(container.value->find(key), reference.held);
  };
  // Whether the schema holds the very containers the references of `reach` led into when it was
  // found: then each of them leads where it led.
  auto same_containers = [&](const PartGroup& reach) {
    if (!reach.containers_decide) return false;
    for (const auto& [pointer, kept] : reach.containers) {
      Container& container = container_at(pointer);
      if (container.value == nullptr || container.holder == nullptr || !container.value->is_object())
        return false;
      if (&index(container) != kept) return false;
    }
    return true;
  };
  // A schema with one shared target reaches what the first schema with that target reached, in
  // the same order: kept with the part, each reference checked here.
  const PartGroup* known = nullptr;
  if (references.targets.size() == 1) {
    const SharedTarget& only = references.targets.front();
    const SharedPart& part = parts.part(schema, *only.target, only.pointer, draft, finish);
    if (!part.shareable) return nullptr;
    known = part.reach.load(std::memory_order_acquire);
  }
  std::unique_ptr<PartGroup> made;
  static const PartGroup no_parts;
  if (references.targets.empty()) {
    known = &no_parts;
  } else if (known != nullptr) {
    if (!same_containers(*known)) {
      for (const SharedPart::Reach& each : known->reach) {
        if (each.reference != nullptr && follow(*each.reference) == nullptr) return nullptr;
      }
    }
  } else {
    // Most of the load's parts are reached by a schema that reaches any: room for them all.
    const std::size_t wanted =
        std::max(references.targets.size(), std::min<std::size_t>(parts.published_count(), 512));
    std::vector<const SharedPart*>& taken = room->taken;
    taken.reserve(wanted);
    std::vector<Reached>& queue = room->queue;
    queue.reserve(wanted);
    util::FlatTable<const json::Value*, std::string_view>& pointer_of = room->pointer_of;
    pointer_of.reserve(wanted);
    for (const SharedTarget& first : references.targets) {
      auto [at, fresh] = pointer_of.try_emplace(&first.target->held(), first.pointer);
      if (!fresh && *at != first.pointer) return nullptr;
      queue.push_back(Reached{first.target, first.pointer, nullptr, nullptr});
    }
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const Reached reached = queue[i];
      const SharedPart* known_part =
          reached.leads_to == nullptr ? nullptr : reached.leads_to->load(std::memory_order_acquire);
      if (known_part == nullptr) {
        known_part = &parts.part(schema, *reached.target, reached.pointer, draft, finish);
        if (reached.leads_to != nullptr) reached.leads_to->store(known_part, std::memory_order_release);
      }
      const SharedPart& part = *known_part;
      if (!part.shareable) return nullptr;
      for (std::size_t r = 0; r < part.references.size(); ++r) {
        const SharedPart::Reference& reference = part.references[r];
        auto [at, fresh] = pointer_of.try_emplace(reference.held, reference.pointer);
        if (!fresh) {
          if (*at != reference.pointer) return nullptr;
          continue;
        }
        const json::Value* found = follow(reference);
        if (found == nullptr) return nullptr;
        queue.push_back(Reached{found, reference.pointer, &reference, &part.leads_to[r]});
      }
      taken.push_back(&part);
    }
    made = gather_parts(taken, *room, parts);
    if (references.targets.size() == 1) {
      made->reach.reserve(taken.size());
      for (std::size_t i = 0; i < taken.size(); ++i)
        made->reach.push_back(SharedPart::Reach{taken[i], queue[i].by});
      // Every reference of the reach was followed above: into the containers indexed then.
      made->containers_decide = true;
      for (const SharedPart::Reach& each : made->reach) {
        if (each.reference == nullptr) continue;
        const std::string_view* above = each.reference->container;
        const Container* container = above == nullptr ? nullptr : &container_at(above);
        if (container == nullptr || container->shared == nullptr) {
          made->containers_decide = false;
          made->containers.clear();
          break;
        }
        const auto kept = std::make_pair(container->pointer, container->shared);
        if (std::find(made->containers.begin(), made->containers.end(), kept) == made->containers.end()) {
          made->containers.push_back(kept);
        }
      }
      const PartGroup* none = nullptr;
      if (taken.front()->reach.compare_exchange_strong(none, made.get(), std::memory_order_acq_rel)) {
        known = made.release();
      }
    }
    if (made != nullptr) known = made.get();
  }
  if (!known->usable) return nullptr;

  // No entry of the schema's own (its marks included) may lie at or below a part's pointer.
  if (!known->roots.empty()) {
    for (const auto& [pointer, entry] : own) {
      if (known->inside_a_part(pointer)) return nullptr;
    }
    for (std::string_view location : removed_patterns) {
      if (known->inside_a_part(location)) return nullptr;
    }
  }

  propagate_valid_only(own, known->below);
  if (finish & kAllValidOnly) mark_all_valid_only(own);
  for (std::string_view location : removed_patterns) {
    mark_entry(own, location, EntryKind::untraceable,
               static_cast<std::uint8_t>(UntraceableReason::invalid_pattern));
  }
  if (finish & kUntraceable) mark_all_untraceable(own);

  return KeywordLayout::compose(own, kept, validator, known->layouts);
}

}  // namespace vt::jcover
