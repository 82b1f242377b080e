// The keyword entries of the definitions that the schemas of one load hold shared: each one's
// entries are walked, propagated and frozen once, and every schema reaching it takes them as a
// piece of its layout (KeywordLayout::compose) instead of walking it again.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jcover/keyword_layout.h"
#include "jcover/reference_polarities.h"
#include "jcover/valid_only_propagation.h"
#include "json/value.h"
#include "jsonschema/location_interner.h"
#include "jsonschema/validator.h"
#include "util/flat_table.h"
#include "util/kept_by_address.h"

namespace vt::jcover {

// What a schema's builder does to every entry after propagation, parts included: a bit set of
// kAllValidOnly and kUntraceable, applied in that order.
using PartFinish = std::uint8_t;
inline constexpr PartFinish kAllValidOnly = 1, kUntraceable = 2;

// Every keyword, alternative and schema node valid only.
void mark_all_valid_only(KeywordEntries& entries);
// Every entry untraceable (an untraceable media type).
void mark_all_untraceable(KeywordEntries& entries);
void finish_entries(KeywordEntries& entries, PartFinish finish);

struct PartGroup;

// A definition that the schemas of a load hold shared (the target of their references), its
// entries walked, propagated and frozen once: every schema reaching it takes its layout as a
// piece of its own.
struct SharedPart {
  std::unique_ptr<char[]> texts;  // its references' pointers' texts
  std::string_view pointer;       // held by the parts' claim on it
  std::shared_ptr<const KeywordLayout> layout;
  KeywordSummary summary;  // its pointer views `pointer`
  std::size_t pointer_hash = 0;
  std::size_t parent_size = 0;  // of the text before its last segment, its "/" included
  // The shared targets its references lead to: their pointers, and the block each was found
  // holding (a schema whose pointer leads elsewhere cannot take this part).
  struct Reference {
    std::string_view pointer;  // in `texts`
    const json::Value* held;
    // Where its last segment starts, when that segment names a member of a container below the
    // root as it is written (no "~"); 0 otherwise. Then the container's pointer, held by the
    // parts' interner: one text for every reference into one container.
    std::size_t key_at = 0;
    const std::string_view* container = nullptr;
  };
  std::vector<Reference> references;
  // By reference, the part it leads to once a schema has taken it (a reference leads to one
  // block under one pointer, so always to the same part of this load): null until then.
  std::unique_ptr<std::atomic<const SharedPart*>[]> leads_to;
  // False when its walk failed or left the shared parts: a schema reaching it is walked whole.
  bool shareable = false;
  // Every part reached from this one, in the order a schema whose one shared target it is
  // reaches them (itself first), each with the reference that first led to it (none for
  // itself), and what they make together: found by the first such schema put together, kept
  // for the next ones, which only check that each reference leads where it led. Null until then.
  struct Reach {
    const SharedPart* part;
    const Reference* reference;
  };
  mutable std::atomic<const PartGroup*> reach{nullptr};

  SharedPart() = default;
  SharedPart(const SharedPart&) = delete;
  SharedPart& operator=(const SharedPart&) = delete;
  ~SharedPart();
};

// One load's shared parts, each built on first request, found by the block it holds, its
// pointer, the draft and the finish. Safe to use from several threads at once: a part once
// published is found without a lock.
class SharedPartCache {
 public:
  explicit SharedPartCache(std::shared_ptr<jsonschema::LocationInterner> interner);
  ~SharedPartCache();
  SharedPartCache(const SharedPartCache&) = delete;
  SharedPartCache& operator=(const SharedPartCache&) = delete;

  // Where the parts' texts are held.
  const std::shared_ptr<jsonschema::LocationInterner>& interner() const { return interner_; }
  // Whether a member named "propertyNames" is anywhere in `value` (at any depth, shared blocks
  // included). Each shared block is looked through once per load.
  bool holds_property_names(const json::Value& value);
  // The part of `target` (a shared value found at `pointer` in `root`), built on first request;
  // it lives as long as this object.
  const SharedPart& part(const json::Value& root, const json::Value& target, std::string_view pointer,
                         jsonschema::Draft draft, PartFinish finish);
  // The polarities references give the shared blocks they lead to, kept for the load's walks.
  ReferencePolarities& reference_polarities() { return reference_polarities_; }
  // How many parts are published so far (a bound on the parts one schema reaches, for room).
  std::size_t published_count() const { return published_count_.load(std::memory_order_relaxed); }
  // The members of `container`, an object that `holder` (a shared value) is or holds (most
  // schemas of a load hold one block where their shared targets lie), by the block each member
  // holds where it holds one: looked through once per load, whichever thread asks first.
  using MembersByHeld = util::FlatTable<const json::Value*, const json::Member*>;
  const MembersByHeld& members_by_held(const json::Value& container, const json::Value& holder);
  // What keeps every part's layout: held by the layouts taking them, it outlives this object.
  std::shared_ptr<const void> layout_keeper() const { return layouts_; }

 private:
  // A part claimed by the thread building it, found by the others without a lock from then on:
  // they wait for its build on `state` itself, woken only when someone waits.
  static constexpr std::uint32_t kBuilding = 0, kBuildingAwaited = 1, kReady = 2, kAbandoned = 3;
  struct Published {
    Published(const json::Value* part_held, jsonschema::Draft part_draft, PartFinish part_finish,
              std::size_t part_hash, std::string_view part_pointer)
        : held(part_held), draft(part_draft), finish(part_finish), hash(part_hash), pointer(part_pointer) {}
    const json::Value* held;
    jsonschema::Draft draft;
    PartFinish finish;
    std::size_t hash;
    std::string pointer;  // the part's pointer views it
    // kBuilding or kBuildingAwaited while its builder works; kReady once `part` is set; kAbandoned
    // when its build failed (the next thread asking builds it again).
    std::atomic<std::uint32_t> state{kBuilding};
    std::unique_ptr<const SharedPart> part;
    std::shared_ptr<const KeywordLayout>* kept_layout = nullptr;  // its slot in `layouts_`
  };
  // Open addressing over the claimed parts; a fuller table replaces it (the old ones stay until
  // the end, for readers still in them).
  struct Table {
    explicit Table(std::size_t size) : mask(size - 1), slots(new std::atomic<Published*>[size]) {
      for (std::size_t i = 0; i < size; ++i) slots[i].store(nullptr, std::memory_order_relaxed);
    }
    std::size_t mask;
    std::unique_ptr<std::atomic<Published*>[]> slots;
  };
  static std::size_t hash_of(const json::Value* held, jsonschema::Draft draft, PartFinish finish);
  Published* find(const json::Value* held, std::string_view pointer, jsonschema::Draft draft,
                  PartFinish finish, std::size_t hash) const;
  void place(Table& table, Published* published);
  // Builds the part `claimed` stands for, by the thread that claimed it.
  const SharedPart& build(Published& claimed, const json::Value& root, const json::Value& target);

  // The parts' layouts, a slot for each claim (added under `mutex_`), filled by its builder: a
  // deque, so that adding leaves the slots being filled where they are.
  struct KeptLayouts {
    std::deque<std::shared_ptr<const KeywordLayout>> all;
  };
  // What every lookup reads, apart from what claims and builds write: a thread finding a part
  // does not wait for the line another thread has just written.
  static constexpr std::size_t kLine = 64;
  std::shared_ptr<jsonschema::LocationInterner> interner_;
  std::atomic<const Table*> current_{nullptr};
  std::shared_ptr<KeptLayouts> layouts_ = std::make_shared<KeptLayouts>();
  alignas(kLine) std::mutex mutex_;  // claiming parts
  std::vector<std::unique_ptr<Table>> tables_;
  std::vector<std::unique_ptr<Published>> published_;
  std::atomic<std::size_t> published_count_{0};
  alignas(kLine) std::mutex
      property_names_mutex_;  // held to add to `property_names_`, which is read without it
  // Shared blocks by their held value: whether one names "propertyNames", and the block itself
  // (held, so that its address stays its own).
  util::KeptByAddress<std::pair<bool, json::Value>> property_names_;
  alignas(kLine) ReferencePolarities reference_polarities_;
  // The containers looked through, by their held value (each keeps the block holding it, so
  // that its address stays its own).
  struct IndexedContainer {
    json::Value holder;
    MembersByHeld by_held;
  };
  alignas(kLine) std::mutex containers_mutex_;  // held to add to `containers_`, which is read without it
  util::KeptByAddress<IndexedContainer> containers_;
};

// The layout of a schema whose entries before the walk are `entries` (the builder's marks),
// with shared parts taken from `parts`: nullptr when the schema cannot be put together from
// them (its walk then runs whole, as without parts). `removed_patterns` are the locations the
// builder marks untraceable after propagation and before finishing.
std::shared_ptr<const KeywordLayout> compose_layout(SharedPartCache& parts, const KeywordEntries& entries,
                                                    const json::Value& schema, jsonschema::Draft draft,
                                                    std::span<const std::string_view> removed_patterns,
                                                    PartFinish finish, const util::Shared<json::Value>& kept,
                                                    const jsonschema::Validator& validator);

}  // namespace vt::jcover
