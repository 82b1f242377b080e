#include "jcover/tracing.h"

#include <algorithm>
#include <vector>

#include "jcover/internal/text.h"
#include "json/pointer.h"
#include "jsonschema/equality.h"
#include "util/invariant.h"

namespace vt::jcover {

namespace {

using json::Value;
using jsonschema::TraceOutcome;

[[noreturn]] void missing_entry(std::string_view location) {
  invariant_failed("Coverage entry missing for: " + std::string(location));
}

std::size_t member_entry(const KeywordMap& map, std::size_t entry, std::size_t member) {
  std::uint32_t index = map.layout().member_entries(entry)[member];
  if (index == KeywordLayout::kNone) {
    std::string location(map.pointer(entry));
    json::append_pointer_segment(location, member);
    missing_entry(location);
  }
  return index;
}

void credit_companion(TraceState& state, std::uint32_t companion) {
  KeywordCounters& counters = state.map.counters(companion);
  if (counters.valid != 0) return;
  bool was_full = state.map.is_full(companion);
  counters.valid = 1;
  counters.covered_at = state.timestamp;
  state.map.count_full(companion, was_full);
}

void credit_companions(TraceState& state, std::size_t entry) {
  for (std::uint32_t companion : state.map.layout().companions(entry)) credit_companion(state, companion);
}

const Value* value_at(const Value& instance, const jsonschema::InstanceLocation& location) {
  if (const Value* known = location.value()) return known;
  if (location.is_root()) return &instance;
  if (const Value* found = location.find_in(instance)) return found;
  return json::resolve_pointer(instance, location.to_pointer());
}

void raise_member(KeywordMap& map, std::size_t entry, bool invalid_too) {
  bool was_full = map.is_full(entry);
  KeywordCounters& counters = map.counters(entry);
  counters.valid += 1;
  if (invalid_too) counters.invalid += 1;
  map.count_full(entry, was_full);
}

}  // namespace

void record_enum_match(const jsonschema::InstanceLocation& instance_location, KeywordMap& map,
                       std::size_t entry, const Value& instance) {
  const json::Array* members = map.layout().members(entry);
  if (members == nullptr) return;
  const Value* value = value_at(instance, instance_location);
  if (!value) invariant_failed("Matched value not found");
  if (value->is_string()) {
    // The usual "enum": names, matched against a name (equal texts, as json_equal has it).
    const std::string& text = value->as_string();
    for (std::size_t i = 0; i < members->size(); ++i) {
      const Value& member = (*members)[i];
      if (!member.is_string() || member.as_string() != text) continue;
      raise_member(map, member_entry(map, entry, i), false);
      return;
    }
    invariant_failed("Matched value does not exist in `enum`");
  }
  for (std::size_t i = 0; i < members->size(); ++i) {
    if (!jsonschema::json_equal((*members)[i], *value)) continue;
    raise_member(map, member_entry(map, entry, i), false);
    return;
  }
  // A valid "enum" under "propertyNames" judged a name, while the location names its object.
  if (value->is_object()) return;
  invariant_failed("Matched value does not exist in `enum`");
}

void record_type_match(const jsonschema::InstanceLocation& instance_location, KeywordMap& map,
                       std::size_t entry, const Value& instance) {
  const json::Array* members = map.layout().members(entry);
  if (members == nullptr) return;
  const Value* value = value_at(instance, instance_location);
  if (!value) return;
  std::string_view names[2];
  std::size_t count = 1;
  switch (value->type()) {
    case json::Type::null:
      names[0] = "null";
      break;
    case json::Type::boolean:
      names[0] = "boolean";
      break;
    case json::Type::number:
      if (internal::is_64_bit_integer_text(value->number_text())) {
        names[0] = "integer";
        names[1] = "number";
        count = 2;
      } else {
        names[0] = "number";
      }
      break;
    case json::Type::string:
      names[0] = "string";
      break;
    case json::Type::array:
      names[0] = "array";
      break;
    case json::Type::object:
      names[0] = "object";
      break;
  }
  for (std::size_t n = 0; n < count; ++n) {
    for (std::size_t i = 0; i < members->size(); ++i) {
      const Value& member = (*members)[i];
      if (!member.is_string() || member.as_string() != names[n]) continue;
      raise_member(map, member_entry(map, entry, i), true);
      break;
    }
  }
}

void on_keyword_traced(TraceState& state, const TraceContext& context) {
  trace_entry(state, state.map.layout().entry_of_report(context.schema_location), context);
}

void trace_entry(TraceState& state, std::uint32_t entry, const TraceContext& context) {
  if (entry == KeywordLayout::kIgnored) return;
  if (entry == KeywordLayout::kNone) missing_entry(context.schema_location);
  KeywordMap& map = state.map;
  const KeywordLayout::TraceShape shape = map.layout().trace_shape(entry);
  if (!shape.linked) {
    // Most entries: no companions or members, so a count and its settling is all there is.
    KeywordCounters& counters = map.counters(entry);
    const bool was_full = needs_met(shape.needs, counters);
    switch (context.outcome) {
      case TraceOutcome::not_applicable:
        counters.not_applicable += 1;
        break;
      case TraceOutcome::invalid:
        counters.invalid += 1;
        break;
      case TraceOutcome::valid:
        counters.valid += 1;
        break;
    }
    map.settle(entry, was_full, state.timestamp, shape);
    map.update_all_covered();
    return;
  }
  bool was_full = map.is_full(entry);
  KeywordCounters& counters = map.counters(entry);
  switch (context.outcome) {
    case TraceOutcome::not_applicable:
      counters.not_applicable += 1;
      break;
    case TraceOutcome::invalid:
      counters.invalid += 1;
      break;
    case TraceOutcome::valid:
      counters.valid += 1;
      if (map.layout().members(entry) != nullptr) {
        if (map.layout().is_enum(entry)) {
          record_enum_match(context.instance_location, map, entry, state.instance);
        } else {
          record_type_match(context.instance_location, map, entry, state.instance);
        }
      }
      credit_companions(state, entry);
      break;
  }
  map.settle(entry, was_full, state.timestamp);
  map.update_all_covered();
}

// Counts of one entry held back, by outcome (`TraceOutcome`'s values index them).
struct KeywordTraceSink::Counts {
  std::uint32_t of[3] = {0, 0, 0};
  std::uint32_t& operator[](TraceOutcome outcome) { return of[static_cast<std::size_t>(outcome)]; }
  bool any() const { return (of[0] | of[1] | of[2]) != 0; }
};
static_assert(static_cast<int>(TraceOutcome::valid) == 0 && static_cast<int>(TraceOutcome::invalid) == 1 &&
              static_cast<int>(TraceOutcome::not_applicable) == 2);

// The counts of an entry held by entry.
struct KeywordTraceSink::Pending {
  std::uint32_t stamp = 0;
  std::uint32_t key = 0;  // the entry
  Counts counts;
  bool linked = false;  // has companions or members: a valid report needs more than a count
};

// A location met, by number: its entry, and the entry's counts held right here when nothing
// reads them while the trace runs (the entry is no companion, and has no companions or members
// of its own), else where the held table keeps them.
struct KeywordTraceSink::Recent {
  std::uint32_t stamp = 0;
  std::uint32_t key = 0;  // the location's number
  std::uint32_t entry = 0;
  std::uint32_t held = 0;  // the slot of the held table that kept the entry's counts last
  Counts counts;
  bool here = false;
};

namespace {

// Open addressing by a 32-bit key, linear probing. A slot is taken when it carries the table's
// current stamp, so emptying the table is taking a new stamp. Its owner grows it while it may
// when half the slots are taken, and beyond that empties it.
template <typename Slot>
class StampedTable {
 public:
  static constexpr std::size_t kFirstSlots = 4096, kMostSlots = std::size_t{1} << 16;

  void clear() {
    taken_ = 0;
    if (++stamp_ == 0) {  // the stamps went round: no old slot may look taken
      std::fill(slots_.begin(), slots_.end(), Slot{});
      stamp_ = 1;
    }
  }
  static constexpr std::size_t kAbsent = ~std::size_t{0};
  std::size_t find_index(std::uint32_t key) const {
    if (slots_.empty()) return kAbsent;
    for (std::size_t at = home(key);; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.stamp != stamp_) return kAbsent;
      if (slot.key == key) return at;
    }
  }
  Slot* find(std::uint32_t key) {
    const std::size_t at = find_index(key);
    return at == kAbsent ? nullptr : &slots_[at];
  }
  bool has_room() const { return (taken_ + 1) * 2 <= slots_.size(); }
  bool can_grow() const { return slots_.size() < kMostSlots; }
  // Twice the slots (kFirstSlots at first), all free.
  void grow() {
    slots_.assign(slots_.empty() ? kFirstSlots : slots_.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    taken_ = 0;
    stamp_ = 1;
  }
  // The index of a free slot for `key` (which the table does not hold), stamped and keyed.
  std::size_t take(std::uint32_t key) {
    std::size_t at = home(key);
    while (slots_[at].stamp == stamp_) at = (at + 1) & mask_;
    ++taken_;
    slots_[at] = Slot{};
    slots_[at].stamp = stamp_;
    slots_[at].key = key;
    return at;
  }
  Slot& operator[](std::size_t index) { return slots_[index]; }
  // The slot at `index` when it is taken and holds `key`, else null.
  Slot* holding(std::size_t index, std::uint32_t key) {
    if (index >= slots_.size()) return nullptr;
    Slot& slot = slots_[index];
    return slot.stamp == stamp_ && slot.key == key ? &slot : nullptr;
  }
  std::size_t size() const { return slots_.size(); }

 private:
  std::size_t home(std::uint32_t key) const {
    return static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ULL) >> 32) & mask_;
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t taken_ = 0;
  std::uint32_t stamp_ = 1;
};

// A Recent whose entry's counts the held table has not kept yet.
constexpr std::uint32_t kNoHeld = 0xFFFFFFFFu;

// A count held back reaches the map before it could overflow.
constexpr std::uint32_t kMostPending = 0xFFFFFFFFu;

}  // namespace

struct KeywordTraceSink::Scratch {
  bool busy = false;
  StampedTable<Recent> recent;
  StampedTable<Pending> pending;
  std::vector<std::uint32_t> recent_here;  // the taken slots of `recent` that hold counts
  std::vector<std::uint32_t> used;         // the taken slots of `pending`
};

namespace {

KeywordTraceSink::Scratch& thread_scratch() {
  thread_local KeywordTraceSink::Scratch scratch;
  return scratch;
}

}  // namespace

KeywordTraceSink::KeywordTraceSink(TraceState& state) : state_(state) {}

void KeywordTraceSink::start_holding() {
  holding_ = true;
  Scratch& scratch = thread_scratch();
  if (scratch.busy) return;  // a trace inside another goes on counting directly
  // The counters exist before anything is held back, so applying held counts allocates nothing
  // (the last ones are applied on the way out, an exception's way too).
  if (!state_.map.empty()) state_.map.counters(0);
  scratch_ = &scratch;
  scratch_->busy = true;
  scratch_->recent.clear();
  scratch_->pending.clear();
  scratch_->recent_here.clear();
  scratch_->used.clear();
}

KeywordTraceSink::~KeywordTraceSink() {
  if (scratch_ == nullptr) return;
  flush();
  scratch_->busy = false;
}

KeywordTraceSink::Recent& KeywordTraceSink::recent_of(const jsonschema::SharedLocation& location) {
  if (Recent* known = scratch_->recent.find(location.number())) return *known;
  return meet(location);
}

NumberMemo::Known KeywordTraceSink::learn(const jsonschema::SharedLocation& location) {
  NumberMemo& memo = state_.map.number_memo();
  const std::uint32_t number = location.number();
  if (const NumberMemo::Known* known = memo.find(number)) return *known;
  const KeywordLayout& layout = state_.map.layout();
  NumberMemo::Known made;
  made.entry = layout.entry_of_location(location);
  // Companions are valid-only keywords: their counts are looked up by entry while the trace runs.
  made.here = made.entry < KeywordLayout::kIgnored && layout.members(made.entry) == nullptr &&
              layout.companions(made.entry).empty() &&
              (layout.kind(made.entry) != EntryKind::keyword ||
               layout.polarity(made.entry) != static_cast<std::uint8_t>(Polarity::valid_only));
  memo.add(number, made);
  return made;
}

KeywordTraceSink::Recent& KeywordTraceSink::meet(const jsonschema::SharedLocation& location) {
  const std::uint32_t number = location.number();
  StampedTable<Recent>& recent = scratch_->recent;
  const NumberMemo::Known known = learn(location);
  if (!recent.has_room()) {
    for (std::uint32_t index : scratch_->recent_here) apply(recent[index].entry, recent[index].counts);
    scratch_->recent_here.clear();
    if (recent.can_grow()) {
      recent.grow();
      scratch_->recent_here.reserve(recent.size() / 2);  // each taken slot is listed once
    } else {
      recent.clear();
    }
  }
  const std::size_t index = recent.take(number);
  Recent& made = recent[index];
  made.entry = known.entry;
  made.held = kNoHeld;
  made.here = known.here;
  if (made.here) scratch_->recent_here.push_back(static_cast<std::uint32_t>(index));
  return made;
}

KeywordTraceSink::Pending& KeywordTraceSink::held_of(Recent& known) {
  StampedTable<Pending>& table = scratch_->pending;
  if (Pending* held = table.holding(known.held, known.entry)) return *held;
  // Several numbers may name one entry: its counts may be held already.
  std::size_t index = table.find_index(known.entry);
  if (index == StampedTable<Pending>::kAbsent) index = pending_index(known.entry);
  known.held = static_cast<std::uint32_t>(index);
  return table[index];
}

std::size_t KeywordTraceSink::pending_index(std::uint32_t entry) {
  StampedTable<Pending>& table = scratch_->pending;
  if (!table.has_room()) {
    flush();
    if (table.can_grow()) {
      table.grow();
      scratch_->used.reserve(table.size() / 2);  // each taken slot is listed once
    }
  }
  const std::size_t index = table.take(entry);
  scratch_->used.push_back(static_cast<std::uint32_t>(index));
  const KeywordLayout& layout = state_.map.layout();
  table[index].linked = layout.members(entry) != nullptr || !layout.companions(entry).empty();
  return index;
}

KeywordTraceSink::Pending& KeywordTraceSink::pending(std::uint32_t entry) {
  if (Pending* held = scratch_->pending.find(entry)) return *held;
  return scratch_->pending[pending_index(entry)];
}

void KeywordTraceSink::apply(std::uint32_t entry, Counts& held) {
  if (!held.any()) return;
  KeywordMap& map = state_.map;
  const KeywordLayout::TraceShape shape = map.layout().trace_shape(entry);
  KeywordCounters& counters = map.counters(entry);
  const bool was_full = needs_met(shape.needs, counters);
  counters.valid += held[TraceOutcome::valid];
  counters.invalid += held[TraceOutcome::invalid];
  counters.not_applicable += held[TraceOutcome::not_applicable];
  held = Counts{};
  map.settle(entry, was_full, state_.timestamp, shape);
  map.update_all_covered();
}

bool KeywordTraceSink::count(std::uint32_t entry, Counts& held, jsonschema::TraceOutcome outcome) {
  if (++held[outcome] == kMostPending) [[unlikely]]
    apply(entry, held);
  return outcome == TraceOutcome::valid;
}

void KeywordTraceSink::flush() {
  if (scratch_ == nullptr) return;
  StampedTable<Recent>& recent = scratch_->recent;
  // The slots of `recent` stay: their counts go on from zero.
  for (std::uint32_t index : scratch_->recent_here) apply(recent[index].entry, recent[index].counts);
  for (std::uint32_t index : scratch_->used)
    apply(scratch_->pending[index].key, scratch_->pending[index].counts);
  scratch_->used.clear();
  scratch_->pending.clear();
}

void KeywordTraceSink::on_keyword(const jsonschema::InstanceLocation& instance_location,
                                  const jsonschema::SharedLocation& keyword_location,
                                  jsonschema::TraceOutcome outcome) {
  // Most reports of a body: a bound trace that holds its counts meets a location again whose
  // entry's counts sit beside it. One probe and one add, nothing else.
  if (scratch_ != nullptr && state_.bound) {
    Recent* known = scratch_->recent.find(keyword_location.number());
    if (known != nullptr && known->here) {
      if (++known->counts[outcome] == kMostPending) [[unlikely]]
        apply(known->entry, known->counts);
      return;
    }
    report(instance_location, keyword_location, outcome, known);
    return;
  }
  report(instance_location, keyword_location, outcome, nullptr);
}

void KeywordTraceSink::report(const jsonschema::InstanceLocation& instance_location,
                              const jsonschema::SharedLocation& keyword_location,
                              jsonschema::TraceOutcome outcome, Recent* met) {
  const KeywordLayout& layout = state_.map.layout();
  // The first reports are counted as they come: a small value meets each location about once,
  // and holding its counts would only add the tables' work. A use whose earlier traces met that
  // many locations already holds them from the first.
  if (!holding_ && (++direct_ == kDirectReports ||
                    (direct_ == 1 && state_.bound && state_.map.number_memo().size() >= kDirectReports))) {
    start_holding();
  }
  if (scratch_ == nullptr) {
    const std::uint32_t entry =
        state_.bound ? learn(keyword_location).entry : layout.entry_of_report(*keyword_location);
    trace_entry(state_, entry, TraceContext{instance_location, *keyword_location, outcome});
    return;
  }
  // Bound: the number leads to the entry, and most often to its counts, in one lookup.
  std::uint32_t entry;
  Pending* held = nullptr;
  if (state_.bound) {
    Recent& known = met != nullptr ? *met : recent_of(keyword_location);
    entry = known.entry;
    if (known.here) {
      count(entry, known.counts, outcome);
      return;
    }
    if (entry < KeywordLayout::kIgnored) held = &held_of(known);
  } else {
    entry = layout.entry_of_report(*keyword_location);
    if (entry < KeywordLayout::kIgnored) held = &pending(entry);
  }
  if (entry == KeywordLayout::kIgnored) return;
  if (entry == KeywordLayout::kNone) {
    flush();
    missing_entry(*keyword_location);
  }
  Pending& slot = *held;
  if (!slot.linked) {
    count(entry, slot.counts, outcome);
    return;
  }
  if (!count(entry, slot.counts, outcome)) return;
  // Members and companions are counted on the map at once, as `trace_entry` does; a companion's
  // valid count held back counts as already there. The entry's own counts stay held: nothing
  // reads them while the trace runs but the companion check above, which sees held counts too.
  KeywordMap& map = state_.map;
  if (layout.members(entry) != nullptr) {
    if (layout.is_enum(entry)) {
      record_enum_match(instance_location, map, entry, state_.instance);
    } else {
      record_type_match(instance_location, map, entry, state_.instance);
    }
  }
  for (std::uint32_t companion : layout.companions(entry)) {
    Pending* companion_held = scratch_->pending.find(companion);
    if (companion_held != nullptr && companion_held->counts[TraceOutcome::valid] != 0) continue;
    credit_companion(state_, companion);
  }
  map.update_all_covered();
}

void trace_value(KeywordMap& map, const Value& instance, const jsonschema::Validator& validator,
                 double timestamp) {
  TraceState state{map, instance, timestamp, map.layout().bound_to(validator)};
  bool valid;
  {
    KeywordTraceSink sink(state);
    valid = validator.trace(instance, sink);
  }
  static const std::string root_location;
  jsonschema::InstanceLocation root;
  trace_entry(state, map.root_entry(),
              TraceContext{root, root_location, valid ? TraceOutcome::valid : TraceOutcome::invalid});
}

}  // namespace vt::jcover
