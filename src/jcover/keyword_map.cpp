#include "jcover/keyword_map.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jcover/internal/text.h"
#include "json/pointer.h"
#include "jsonschema/vocabulary.h"

namespace vt::jcover {

const char* untraceable_reason_word(UntraceableReason reason) {
  return reason == UntraceableReason::invalid_pattern ? "invalid_pattern" : "untraceable_media_type";
}

std::uint8_t fill_needs(EntryKind kind, std::uint8_t polarity) {
  switch (kind) {
    case EntryKind::keyword:
    case EntryKind::alternative:
    case EntryKind::schema_node:
      if (polarity == static_cast<std::uint8_t>(Polarity::valid_only)) return kNeedsValid;
      if (polarity == static_cast<std::uint8_t>(Polarity::invalid_only)) return kNeedsInvalid;
      return kNeedsValid | kNeedsInvalid;
    case EntryKind::example:
      return kNeedsValid | kNeedsInvalid;
    default:
      return kNeverFull;
  }
}

bool entry_is_full(const KeywordEntry& entry) {
  return needs_met(fill_needs(entry.kind, entry.polarity),
                   KeywordCounters{entry.valid, entry.invalid, entry.not_applicable, entry.covered_at});
}

namespace {

// Session numbers are dense above their top bit: Fibonacci hashing spreads them.
std::size_t session_slot(std::uint32_t number) {
  return static_cast<std::size_t>((std::uint64_t{number} * 0x9E3779B97F4A7C15ULL) >> 32);
}

std::size_t table_size(std::size_t count) {
  std::size_t capacity = 16;
  while (capacity < count * 2) capacity *= 2;
  return capacity;
}

// Whether a segment "$dynamicRef" or "$recursiveRef" has more below it. Both start with '$',
// which most locations lack altogether.
bool passes_dynamic_reference(std::string_view location) {
  for (std::size_t at = location.find('$'); at != std::string_view::npos; at = location.find('$', at + 1)) {
    if (at == 0 || location[at - 1] != '/') continue;
    const std::string_view rest = location.substr(at);
    if (rest.starts_with("$dynamicRef/") || rest.starts_with("$recursiveRef/")) return true;
  }
  return false;
}

const KeywordCounters kZeroCounters{};

}  // namespace

std::shared_ptr<const KeywordLayout> KeywordLayout::build(KeywordEntries entries, util::Shared<json::Value> schema,
                                                          const jsonschema::Validator* validator) {
  auto layout = std::make_shared<KeywordLayout>();
  layout->schema_ = std::move(schema);
  if (validator != nullptr) layout->interner_ = validator->location_interner();
  layout->take(entries);
  if (validator != nullptr) layout->bind(*validator);
  return layout;
}

std::shared_ptr<const KeywordLayout> KeywordLayout::build_part(const KeywordEntries& entries, const json::Value& part,
                                                               std::string_view base,
                                                               std::shared_ptr<jsonschema::LocationInterner> interner) {
  auto layout = std::make_shared<KeywordLayout>();
  // The layout holds the part (a shared block: its members' arrays stay where they are).
  layout->schema_ = util::Shared<json::Value>(json::Value(part));
  layout->interner_ = std::move(interner);
  layout->base_ = base;
  layout->base_hash_ = static_cast<std::size_t>(json::hash_text(base));
  layout->take(entries);
  return layout;
}

std::shared_ptr<const LayoutParts> KeywordLayout::gather(std::vector<const KeywordLayout*> parts,
                                                         std::shared_ptr<const void> keeper) {
  if (parts.empty()) return nullptr;
  // Each part's entries follow the ones before it; the part keeps them. A text of a part is found
  // in the part's own table.
  auto gathered = std::make_shared<LayoutParts>();
  gathered->offsets.reserve(parts.size());
  std::vector<std::uint32_t>& slots = gathered->root_slots;
  slots.assign(table_size(parts.size()), 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const KeywordLayout& part = *parts[p];
    gathered->offsets.push_back(static_cast<std::uint32_t>(gathered->size));
    gathered->size += part.size();
    gathered->keyword_count += part.keyword_count_;
    std::size_t slot = part.base_hash_ & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = static_cast<std::uint32_t>(p + 1);
  }
  gathered->layouts = std::move(parts);
  gathered->keeper = std::move(keeper);
  return gathered;
}

std::shared_ptr<const KeywordLayout> KeywordLayout::compose(const KeywordEntries& own, util::Shared<json::Value> schema,
                                                            const jsonschema::Validator& validator,
                                                            std::shared_ptr<const LayoutParts> parts) {
  auto layout = std::make_shared<KeywordLayout>();
  layout->schema_ = std::move(schema);
  layout->interner_ = validator.location_interner();
  layout->take(own);
  if (parts != nullptr) {
    layout->size_ += parts->size;
    layout->keyword_count_ += parts->keyword_count;
    layout->parts_ = std::move(parts);
  }
  layout->bind(validator);
  return layout;
}

void KeywordLayout::join_tables() const {
  // The shapes as they are, then the few with links pointed at their links' new places.
  Tables& joined = joined_tables_;
  joined.shapes.reserve(size_);
  joined.shapes.assign(own_.shapes.begin(), own_.shapes.end());
  joined.links = own_.links;
  joined.companion_list = own_.companion_list;
  joined.member_list = own_.member_list;
  for (std::size_t p = 0; p < parts_->layouts.size(); ++p) {
    const Tables& part = parts_->layouts[p]->own_;
    const std::uint32_t offset = parts_->offsets[p] + static_cast<std::uint32_t>(own_count_);
    const auto links_offset = static_cast<std::uint32_t>(joined.links.size());
    const auto companions_offset = static_cast<std::uint32_t>(joined.companion_list.size());
    const auto members_offset = static_cast<std::uint32_t>(joined.member_list.size());
    joined.shapes.insert(joined.shapes.end(), part.shapes.begin(), part.shapes.end());
    for (Links links : part.links) {
      joined.shapes[offset + links.entry].links += links_offset;
      links.entry += offset;
      links.companions_begin += companions_offset;
      links.companions_end += companions_offset;
      links.members_begin += members_offset;
      links.members_end += members_offset;
      joined.links.push_back(links);
    }
    for (std::uint32_t entry : part.companion_list) joined.companion_list.push_back(entry + offset);
    for (std::uint32_t entry : part.member_list) joined.member_list.push_back(entry == kNone ? kNone : entry + offset);
  }
  joined_.store(&joined, std::memory_order_release);
}

void KeywordLayout::place_in_table(std::size_t entry, std::size_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = static_cast<std::uint32_t>(entry + 1);
}

void KeywordLayout::take(const KeywordEntries& entries) {
  // What a load needs of a layout is its size and kinds; the rest waits for its first use (most
  // schemas of a large document are never traced). The texts are copied out of the entries'
  // blocks into one buffer of their exact size.
  const std::size_t count = entries.size();
  std::vector<Shape>& shapes = own_.shapes;
  shapes.reserve(count);
  std::size_t total = 0;
  for (const auto& [text, entry] : entries) {
    Shape shape;
    shape.kind = entry.kind;
    shape.polarity = entry.polarity;
    shape.needs = fill_needs(shape.kind, shape.polarity);
    shapes.push_back(shape);
    if (shape.kind == EntryKind::keyword) ++keyword_count_;
    total += text.size();
  }
  own_count_ = size_ = count;
  if (count == 0) return;
  pending_.spans = std::make_unique_for_overwrite<Span[]>(count + (total + sizeof(Span) - 1) / sizeof(Span));
  Span* spans = pending_.spans.get();
  char* out = reinterpret_cast<char*>(spans + count);
  pending_.texts = out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view text = (entries.begin() + static_cast<std::ptrdiff_t>(i))->first;
    if (!text.empty()) std::memcpy(out + at, text.data(), text.size());
    spans[i] = Span{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(text.size())};
    at += text.size();
  }
}

void KeywordLayout::fill_once() const {
  std::call_once(fill_flag_, [this] {
    // Made as a layout that is not const (make_shared), handed out as const: what the first use
    // fills is its own.
    auto& self = const_cast<KeywordLayout&>(*this);
    self.fill();
    if (parts_ != nullptr) {
      for (const auto& part : parts_->layouts) part->ensure_filled();
    }
    filled_.store(true, std::memory_order_release);
    // A layout without parts is read through its own tables from now on; a composed one through
    // the tables its first trace joins.
    if (parts_ == nullptr) joined_.store(&own_, std::memory_order_release);
  });
}

void KeywordLayout::fill() {
  // In the entries' order. The texts go where the validator holds its own (the other schemas of
  // its load have many of them too, and its locations are among them), or without a validator
  // stay with the layout; each text's hash places it here and in the interner.
  const std::size_t count = own_count_;
  const json::Value* node = &schema_.get();
  const std::string_view base = base_;
  std::vector<Shape>& shapes = own_.shapes;
  pointers_.reserve(count);
  if (!interner_) own_texts_ = std::make_unique<std::string_view[]>(count);
  slots_.assign(table_size(count), 0);
  for (std::size_t i = 0; i < count; ++i) {
    const Span span = pending_.spans[i];
    const std::string_view text(pending_.texts + span.start, span.size);
    const std::size_t hash = static_cast<std::size_t>(json::hash_text(text));
    if (interner_) {
      pointers_.push_back(&interner_->intern_hashed(text, hash));
    } else {
      own_texts_[i] = text;
      pointers_.push_back(&own_texts_[i]);
    }
    place_in_table(i, hash);
  }
  // Without an interner the texts stay where the build wrote them.
  if (interner_) pending_ = Pending{};

  // Companions: a valid-only keyword that the vocabulary calls a companion is credited through
  // the entry of the location it sits in.
  struct Companion {
    std::uint32_t holder;
    std::uint32_t rank;  // its row in the vocabulary: a holder's companions are credited in that order
    std::uint32_t entry;
  };
  const std::span<const jsonschema::KeywordInfo> vocabulary = jsonschema::keyword_vocabulary();
  std::vector<Companion> companions;
  for (std::size_t i = 0; i < count; ++i) {
    const Shape& shape = shapes[i];
    if (shape.kind != EntryKind::keyword || shape.polarity != static_cast<std::uint8_t>(Polarity::valid_only)) continue;
    std::string_view pointer = *pointers_[i];
    std::size_t slash = pointer.rfind('/');
    if (slash == std::string_view::npos) continue;
    const jsonschema::KeywordInfo* word = jsonschema::find_keyword(pointer.substr(slash + 1));
    if (word == nullptr || !word->companion) continue;
    const auto rank = static_cast<std::uint32_t>(word - vocabulary.data());
    std::uint32_t holder = find_own(pointer.substr(0, slash));
    if (holder == kNone) continue;
    companions.push_back(Companion{holder, rank, static_cast<std::uint32_t>(i)});
  }
  std::sort(companions.begin(), companions.end(), [](const Companion& a, const Companion& b) {
    return a.holder != b.holder ? a.holder < b.holder : a.rank < b.rank;
  });
  std::vector<std::uint32_t>& companion_list = own_.companion_list;
  companion_list.reserve(companions.size());
  for (const Companion& companion : companions) {
    Links& holder = links_of(companion.holder);
    if (holder.companions_begin == holder.companions_end) {
      holder.companions_begin = static_cast<std::uint32_t>(companion_list.size());
    }
    companion_list.push_back(companion.entry);
    holder.companions_end = static_cast<std::uint32_t>(companion_list.size());
  }

  // Arrays of alternatives ("enum", "type"): their members and the entry of each. The schema
  // node holding one is found from the nearest node above it found before (most nodes have a
  // "type", and nodes nest), not from the top each time; the views point into the layout's own
  // texts. Above a part's base there is nothing.
  std::unordered_map<std::string_view, const json::Value*> nodes{{base, node}};
  if (!base.empty()) nodes.emplace(std::string_view(), nullptr);
  std::vector<std::string_view> unresolved;
  auto node_at = [&](std::string_view pointer) -> const json::Value* {
    unresolved.clear();
    std::string_view known = pointer;
    auto found = nodes.find(known);
    while (found == nodes.end()) {
      unresolved.push_back(known);
      const std::size_t cut = known.rfind('/');
      known = known.substr(0, cut == std::string_view::npos ? 0 : cut);
      found = nodes.find(known);
    }
    const json::Value* at = found->second;
    for (auto it = unresolved.rbegin(); it != unresolved.rend(); ++it) {
      // Pointers compose: the rest of the way is a pointer of its own below the node.
      at = at == nullptr ? nullptr : json::resolve_pointer(*at, it->substr(known.size()));
      nodes.emplace(*it, at);
      known = *it;
    }
    return at;
  };
  std::string member_pointer;
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view pointer = *pointers_[i];
    std::size_t slash = pointer.rfind('/');
    if (slash == std::string_view::npos) continue;
    std::string_view last = pointer.substr(slash + 1);
    const jsonschema::KeywordInfo* word = jsonschema::find_keyword(last);
    if (word == nullptr || word->coverage != jsonschema::Coverage::alternatives) continue;
    const json::Value* holder = node_at(pointer.substr(0, slash));
    const json::Value* members = holder == nullptr ? nullptr : json::resolve_pointer(*holder, pointer.substr(slash));
    if (members == nullptr || !members->is_array()) continue;
    shapes[i].is_enum = last == "enum";
    Links& links = links_of(i);
    std::vector<std::uint32_t>& member_list = own_.member_list;
    links.members = &members->as_array();
    links.members_begin = static_cast<std::uint32_t>(member_list.size());
    // The walk places an array's members just before the array itself; elsewhere (a builder's
    // mark came first) they are looked up.
    const std::size_t first = i >= members->size() ? i - members->size() : count;
    for (std::size_t m = 0; m < members->size(); ++m) {
      member_pointer.assign(pointer);
      json::append_pointer_segment(member_pointer, m);
      const bool beside = first < count && *pointers_[first + m] == member_pointer;
      member_list.push_back(beside ? static_cast<std::uint32_t>(first + m) : find_own(member_pointer));
    }
    links.members_end = static_cast<std::uint32_t>(member_list.size());
  }
}

void KeywordLayout::bind(const jsonschema::Validator& validator) {
  // Only the validator is kept here: the tables by number are filled when the layout is first
  // traced (most of a large document's schemas never are), and a validator compiled when first
  // used is compiled only then.
  bound_.emplace(validator);
}

void KeywordLayout::fill_bound_tables() const {
  if (parts_ != nullptr) join_tables();
  const std::shared_ptr<const jsonschema::LocationPool> pool = bound_->report_locations();
  entry_by_number_.reserve(pool->size());
  for (const jsonschema::PooledLocation& location : *pool) {
    entry_by_number_.push_back(entry_of_report(*location.text));
  }
  // The parts shared with the other schemas of the validator's session report their own
  // locations; every one with an entry's text names that entry. The session holds its texts in
  // the same interner, so they are found by address. A composed layout's parts were bound once
  // for the session; their numbers come renumbered by the entries before them.
  const std::shared_ptr<const jsonschema::SessionLocations> session_locations = bound_->session_locations();
  if (const jsonschema::SessionLocations* session = session_locations.get()) {
    std::vector<SessionBinding> bound;
    const std::size_t own_count = own_count_;
    for (std::size_t i = 0; i < own_count; ++i) {
      const std::string_view& text = *pointers_[i];
      const std::uint32_t entry = passes_dynamic_reference(text) ? kIgnored : static_cast<std::uint32_t>(i);
      session->for_each_number(text, [&](std::uint32_t number) { bound.push_back(SessionBinding{number, entry}); });
    }
    std::size_t offset = own_count;
    std::size_t total = bound.size();
    std::vector<const std::vector<SessionBinding>*> part_bindings;
    const std::vector<const KeywordLayout*> none;
    const auto& parts = parts_ != nullptr ? parts_->layouts : none;
    part_bindings.reserve(parts.size());
    for (const auto& part : parts) {
      part_bindings.push_back(part->session_binding(*session));
      if (part_bindings.back() != nullptr) total += part_bindings.back()->size();
    }
    session_slots_.assign(table_size(total), SessionSlot{});
    const std::size_t mask = session_slots_.size() - 1;
    auto place = [&](std::uint32_t number, std::uint32_t entry) {
      std::size_t slot = session_slot(number) & mask;
      while (session_slots_[slot].number != 0 && session_slots_[slot].number != number) {
        slot = (slot + 1) & mask;
      }
      session_slots_[slot] = SessionSlot{number, entry};
    };
    for (const SessionBinding& binding : bound) place(binding.number, binding.entry);
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const auto base = static_cast<std::uint32_t>(offset);
      if (part_bindings[p] != nullptr) {
        for (const SessionBinding& binding : *part_bindings[p]) {
          place(binding.number, binding.entry == kIgnored ? kIgnored : binding.entry + base);
        }
      } else {
        // Bound for another session: its texts are looked up here.
        bound.clear();
        parts[p]->bind_session(*session, base, bound);
        for (const SessionBinding& binding : bound) place(binding.number, binding.entry);
      }
      offset += parts[p]->size();
    }
  }
}

void KeywordLayout::bind_session(const jsonschema::SessionLocations& session, std::uint32_t offset,
                                 std::vector<SessionBinding>& bound) const {
  for (std::size_t i = 0; i < own_count_; ++i) {
    const std::string_view& text = *pointers_[i];
    const std::uint32_t entry = passes_dynamic_reference(text) ? kIgnored : static_cast<std::uint32_t>(i) + offset;
    session.for_each_number(text, [&](std::uint32_t number) { bound.push_back(SessionBinding{number, entry}); });
  }
}

const std::vector<KeywordLayout::SessionBinding>* KeywordLayout::session_binding(
    const jsonschema::SessionLocations& session) const {
  ensure_filled();
  std::call_once(session_bound_, [&] {
    binding_session_ = &session;
    bind_session(session, 0, session_binding_);
  });
  return binding_session_ == &session ? &session_binding_ : nullptr;
}

KeywordLayout::Links& KeywordLayout::links_of(std::size_t entry) {
  Shape& shape = own_.shapes[entry];
  if (shape.links == kNone) {
    shape.links = static_cast<std::uint32_t>(own_.links.size());
    own_.links.emplace_back().entry = static_cast<std::uint32_t>(entry);
  }
  return own_.links[shape.links];
}

std::uint32_t KeywordLayout::find_own(std::string_view pointer) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = static_cast<std::size_t>(json::hash_text(pointer)) & mask; slots_[slot] != 0;
       slot = (slot + 1) & mask) {
    if (*pointers_[slots_[slot] - 1] == pointer) return slots_[slot] - 1;
  }
  return kNone;
}

std::uint32_t KeywordLayout::find(std::string_view pointer) const {
  ensure_filled();
  if (const std::uint32_t own = find_own(pointer); own != kNone || parts_ == nullptr) return own;
  const std::vector<std::uint32_t>& slots = parts_->root_slots;
  const std::size_t mask = slots.size() - 1;
  const auto& layouts = parts_->layouts;
  // Not the composed layout's own: the part at the pointer or above it has it, if any (no two
  // parts share a pointer).
  for (std::string_view above = pointer;;) {
    const std::size_t hash = static_cast<std::size_t>(json::hash_text(above));
    for (std::size_t slot = hash & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
      const std::uint32_t part = slots[slot] - 1;
      if (layouts[part]->base_hash_ != hash || layouts[part]->base_ != above) continue;
      const std::uint32_t entry = layouts[part]->find(pointer);
      return entry == kNone ? kNone : entry + parts_->offsets[part] + static_cast<std::uint32_t>(own_count_);
    }
    const std::size_t cut = above.rfind('/');
    if (cut == std::string_view::npos) return kNone;
    above = above.substr(0, cut);
  }
}

std::uint32_t KeywordLayout::entry_of_session_number(std::uint32_t number) const {
  if (session_slots_.empty()) return kNone;
  const std::size_t mask = session_slots_.size() - 1;
  for (std::size_t slot = session_slot(number) & mask; session_slots_[slot].number != 0; slot = (slot + 1) & mask) {
    if (session_slots_[slot].number == number) return session_slots_[slot].entry;
  }
  return kNone;
}

std::uint32_t KeywordLayout::entry_of_report(std::string_view location) const {
  if (passes_dynamic_reference(location)) return kIgnored;
  return find(location);
}

bool KeywordLayout::bound_to(const jsonschema::Validator& validator) const {
  if (!bound_ || bound_->report_location_pool() != validator.report_location_pool()) return false;
  // Published once; every trace after the first reads the flag alone.
  if (bound_filled_.load(std::memory_order_acquire)) return true;
  ensure_filled();
  std::call_once(bound_tables_, [this] {
    fill_bound_tables();
    bound_filled_.store(true, std::memory_order_release);
  });
  return true;
}

const KeywordLayout::Links* KeywordLayout::piece_links_at(std::size_t entry, const Tables*& tables,
                                                           std::uint32_t& offset) const {
  const Piece piece = piece_of(entry);
  const Tables& own = piece.layout->own_;
  const std::uint32_t at = own.shapes[entry - piece.offset].links;
  tables = &own;
  offset = piece.offset;
  return at == kNone ? nullptr : &own.links[at];
}

namespace {

const std::shared_ptr<const KeywordLayout>& empty_layout() {
  static const std::shared_ptr<const KeywordLayout> layout = KeywordLayout::build({}, {}, nullptr);
  return layout;
}

}  // namespace

KeywordMap::KeywordMap() : layout_(empty_layout()) {}

KeywordMap::KeywordMap(std::shared_ptr<const KeywordLayout> layout) : layout_(std::move(layout)) {
  if (!layout_) layout_ = empty_layout();
}

KeywordMap::KeywordMap(std::shared_ptr<DeferredLayout> deferred) : deferred_(std::move(deferred)) {
  if (!deferred_) layout_ = empty_layout();
}

const KeywordLayout& DeferredLayout::make_once() {
  std::lock_guard lock(mutex_);
  if (const KeywordLayout* made = made_.load(std::memory_order_relaxed)) return *made;
  layout_ = make();
  if (!layout_) layout_ = empty_layout();
  made_.store(layout_.get(), std::memory_order_release);
  return *layout_;
}

KeywordMap::KeywordMap(const KeywordEntries& entries) : layout_(KeywordLayout::build(entries, {}, nullptr)) {
  bool any = false;
  for (const auto& [pointer, entry] : entries) {
    any = any || entry.valid != 0 || entry.invalid != 0 || entry.not_applicable != 0 || entry.covered_at != 0.0;
  }
  if (!any) return;
  counters_.resize(layout_->size());
  for (const auto& [pointer, entry] : entries) {
    counters_[layout_->find(pointer)] =
        KeywordCounters{entry.valid, entry.invalid, entry.not_applicable, entry.covered_at};
    if (entry.kind == EntryKind::keyword && entry_is_full(entry)) ++full_keywords_;
  }
}

KeywordEntry KeywordMap::entry(std::size_t index) const {
  const KeywordCounters& c = counters_.empty() ? kZeroCounters : counters_[index];
  KeywordEntry e;
  e.valid = c.valid;
  e.invalid = c.invalid;
  e.not_applicable = c.not_applicable;
  e.covered_at = c.covered_at;
  const KeywordLayout& shape = layout();
  e.kind = shape.kind(index);
  e.polarity = shape.polarity(index);
  return e;
}

KeywordEntry KeywordMap::at(std::string_view pointer) const {
  std::uint32_t index = layout().find(pointer);
  if (index == KeywordLayout::kNone) throw std::out_of_range("no keyword entry at " + std::string(pointer));
  return entry(index);
}

void insert_keyword_entry(KeywordEntries& entries, std::string_view pointer, EntryKind kind, Polarity polarity) {
  KeywordEntry entry;
  entry.kind = kind;
  entry.polarity = static_cast<std::uint8_t>(polarity);
  entries.try_emplace(pointer, entry);
}

void mark_entry(KeywordEntries& entries, std::string_view pointer, EntryKind kind, std::uint8_t second_byte) {
  KeywordEntry entry;
  entry.kind = kind;
  entry.polarity = second_byte;
  entries.insert_or_assign(pointer, entry);
}

std::string join_pointer(std::string_view prefix, std::string_view key) {
  std::string out;
  out.reserve(prefix.size() + key.size() + 1);
  out.append(prefix);
  json::append_pointer_segment(out, key);
  return out;
}

std::vector<std::string> collect_map_keys(const KeywordEntries& entries) {
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const auto& [key, entry] : entries) keys.emplace_back(key);
  return keys;
}

bool pointer_depth_order(std::string_view a, std::string_view b) {
  const std::size_t depth_a = internal::slash_count(a);
  const std::size_t depth_b = internal::slash_count(b);
  if (depth_a != depth_b) return depth_a > depth_b;
  return a.size() > b.size();
}

PartKeywords part_keywords(std::string_view pointer, const KeywordEntries& entries) {
  PartKeywords summary{pointer, internal::slash_count(pointer), false, true};
  for (const auto& [key, entry] : entries) {
    if (entry.kind != EntryKind::keyword) continue;
    summary.any_keyword = true;
    summary.all_valid_only = summary.all_valid_only && entry.polarity == static_cast<std::uint8_t>(Polarity::valid_only);
  }
  return summary;
}

namespace {

bool is_candidate(const KeywordEntry& e) {
  return (e.kind == EntryKind::keyword || e.kind == EntryKind::schema_node) &&
         e.polarity == static_cast<std::uint8_t>(Polarity::both);
}

constexpr std::size_t kNoNumber = static_cast<std::size_t>(-1);

struct Item {
  std::string_view key;
  KeywordEntry* entry;
  std::size_t depth;  // number of "/"
  std::size_t number;  // of its entry, kNoNumber for a part's stand-in
  bool any_keyword = false;      // some keyword entry below
  bool all_valid_only = true;    // and every keyword entry below is valid only
};

// The pointer's nearest ancestor: the text before its last "/", and "" above a pointer without
// one; nullopt for "".
std::optional<std::string_view> parent_pointer(std::string_view pointer) {
  if (pointer.empty()) return std::nullopt;
  std::size_t slash = pointer.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : pointer.substr(0, slash);
}

}  // namespace

void propagate_valid_only(KeywordEntries& entries, std::span<const PartKeywords> parts) {
  // Only keywords (they count for their ancestors) and candidates (they may be raised) take part.
  thread_local std::vector<Item> items;
  thread_local std::vector<std::size_t> order;
  thread_local std::vector<std::size_t> by_depth;
  thread_local std::vector<std::uint32_t> item_of;  // by entry, kNoItem for the others
  thread_local std::vector<KeywordEntry> stand_ins;
  constexpr std::uint32_t kNoItem = 0xFFFFFFFFu;
  // A candidate is raised only with every keyword below it valid only, so with one at least:
  // where there is none (a part's stand-in counts as its keyword), nothing changes.
  bool any_candidate = false;
  bool any_valid_only = false;
  for (const auto& [key, entry] : entries) {
    any_candidate = any_candidate || is_candidate(entry);
    any_valid_only = any_valid_only || (entry.kind == EntryKind::keyword &&
                                        entry.polarity == static_cast<std::uint8_t>(Polarity::valid_only));
  }
  for (const PartKeywords& part : parts) any_valid_only = any_valid_only || (part.any_keyword && part.all_valid_only);
  if (!any_candidate || !any_valid_only) return;
  items.clear();
  item_of.assign(entries.size(), kNoItem);
  std::size_t max_depth = 0;
  std::size_t at = 0;
  for (auto& [key, entry] : entries) {
    const std::size_t number = at++;
    if (!is_candidate(entry) && entry.kind != EntryKind::keyword) continue;
    const std::size_t depth = entries.depth_at(number);
    max_depth = std::max(max_depth, depth);
    item_of[number] = static_cast<std::uint32_t>(items.size());
    items.push_back(Item{key, &entry, depth, number});
  }
  // The item of the nearest entry above the item's that takes part. An entry keeps its holder's
  // hash, so the way up hashes no text while it passes entries.
  auto item_above = [&](const Item& item, std::string_view first_up) -> std::optional<std::size_t> {
    std::size_t below = item.number;
    std::optional<std::string_view> up = first_up;
    while (up) {
      const std::size_t number =
          below == kNoNumber ? entries.index_of(*up) : entries.index_of_hashed(*up, entries.up_hash_at(below));
      if (number == entries.size()) {
        below = kNoNumber;
        up = parent_pointer(*up);
        continue;
      }
      if (item_of[number] != kNoItem) return item_of[number];
      below = number;
      up = entries.holder_at(number);
    }
    return std::nullopt;
  };
  // A part with keywords hands its ancestors what one keyword at its place would: valid only
  // when every keyword of the part is. Nothing of the part lies between it and them, and nothing
  // lies below it: no one looks a part up.
  stand_ins.assign(parts.size(), KeywordEntry{});
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].any_keyword) continue;
    KeywordEntry& stand_in = stand_ins[i];
    stand_in.kind = EntryKind::keyword;
    stand_in.polarity = static_cast<std::uint8_t>(parts[i].all_valid_only ? Polarity::valid_only : Polarity::both);
    const std::size_t depth = parts[i].depth;
    max_depth = std::max(max_depth, depth);
    items.push_back(Item{parts[i].pointer, &stand_in, depth, kNoNumber});
  }

  // Deepest first: everything below a pointer has more "/", so when an item is settled all that
  // lies below it has been settled and handed upwards. Each item hands what it saw, and itself
  // when it is a keyword, to its nearest ancestor that takes part; that one passes it on in turn.
  order.assign(max_depth + 2, 0);
  for (const Item& item : items) ++order[max_depth - item.depth + 1];
  for (std::size_t d = 1; d < order.size(); ++d) order[d] += order[d - 1];
  by_depth.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) by_depth[order[max_depth - items[i].depth]++] = i;

  // Items of one depth often share their parent's text (the parts side by side in one container):
  // the last search is asked first.
  // An entry's holder's text and hash are kept beside it: texts whose hashes differ are not compared.
  std::optional<std::string_view> last_up;
  std::size_t last_up_hash = 0;
  bool last_hashed = false;
  std::optional<std::size_t> last_parent;
  for (std::size_t i : by_depth) {
    Item& item = items[i];
    KeywordEntry& entry = *item.entry;
    if (item.any_keyword && item.all_valid_only && is_candidate(entry)) {
      entry.polarity = static_cast<std::uint8_t>(Polarity::valid_only);
    }
    const bool hashed = item.number != kNoNumber;
    const std::optional<std::string_view> first_up =
        hashed ? entries.holder_at(item.number) : parent_pointer(item.key);
    const std::size_t up_hash = hashed ? entries.up_hash_at(item.number) : 0;
    std::optional<std::size_t> parent;
    if (first_up && last_up && !(hashed && last_hashed && up_hash != last_up_hash) && *first_up == *last_up) {
      parent = last_parent;
    } else {
      if (first_up) parent = item_above(item, *first_up);
      last_up = first_up;
      last_up_hash = up_hash;
      last_hashed = hashed;
      last_parent = parent;
    }
    if (!parent) continue;
    Item& above = items[*parent];
    above.any_keyword = above.any_keyword || item.any_keyword;
    above.all_valid_only = above.all_valid_only && item.all_valid_only;
    if (entry.kind == EntryKind::keyword) {
      above.any_keyword = true;
      above.all_valid_only = above.all_valid_only && entry.polarity == static_cast<std::uint8_t>(Polarity::valid_only);
    }
  }
}

}  // namespace vt::jcover

namespace vt::jcover {

namespace {

constexpr std::size_t kFirstItems = 16;

std::uint32_t hash_tag(std::size_t hash) { return static_cast<std::uint32_t>(std::uint64_t{hash} >> 32); }

// A text's hash goes one segment at a time: the hash so far taken with the segment's own.
constexpr std::uint64_t kTextSeed = 0x2d358dccaa6c78a5ULL;
constexpr std::uint64_t kStepKey = 0x9E3779B97F4A7C15ULL;
inline std::size_t step_hash(std::uint64_t up, std::string_view segment) {
  return static_cast<std::size_t>(json::hash_detail::fold_multiply(up ^ kStepKey, json::hash_text(segment)));
}

}  // namespace

KeywordEntries::TextHashes KeywordEntries::hashes_of(std::string_view text) {
  // The text before the first "/" (empty for a pointer) is the first segment; "" holds a text
  // without any "/".
  std::size_t slash = text.find('/');
  std::size_t hash = step_hash(kTextSeed, text.substr(0, slash));
  if (slash == std::string_view::npos) return TextHashes{hash, text.empty() ? hash : step_hash(kTextSeed, {}), 0};
  for (;;) {
    const std::size_t up = hash;
    const std::size_t next = text.find('/', slash + 1);
    const std::size_t end = next == std::string_view::npos ? text.size() : next;
    hash = step_hash(up, text.substr(slash + 1, end - slash - 1));
    if (next == std::string_view::npos) return TextHashes{hash, up, slash};
    slash = next;
  }
}

KeywordEntries::KeywordEntries(std::initializer_list<std::pair<const std::string, KeywordEntry>> entries) {
  for (const auto& item : entries) try_emplace(item.first, item.second);
}

KeywordEntries::KeywordEntries(const KeywordEntries& other) { *this = other; }

KeywordEntries& KeywordEntries::operator=(const KeywordEntries& other) {
  if (this == &other) return *this;
  // The texts are copied into blocks of these entries; the order, the hashes and the table stay.
  std::size_t total = 0;
  for (const auto& [pointer, entry] : other.items_) total += pointer.size();
  // What room these entries had is used again.
  clear_keeping_room();
  meta_ = other.meta_;
  slots_ = other.slots_;
  items_.reserve(other.items_.size());
  if (total > 0) room(total);
  for (const auto& [pointer, entry] : other.items_) items_.emplace_back(hold(pointer), entry);
  return *this;
}

namespace {
constexpr std::size_t kFirstBlock = 960;
// The most entries whose room `clear_keeping_room` keeps.
constexpr std::size_t kKeptEntries = 1024;
}  // namespace

void KeywordEntries::clear_keeping_room() {
  if (items_.capacity() > kKeptEntries || slots_.capacity() > 4 * kKeptEntries) {
    items_ = {};
    meta_ = {};
    slots_ = {};
  } else {
    items_.clear();
    meta_.clear();
    slots_.clear();
  }
  if (!blocks_.empty() && first_block_ > kFirstBlock) blocks_.clear();  // made for one long text
  if (blocks_.size() > 1) blocks_.resize(1);
  free_ = blocks_.empty() ? nullptr : blocks_.front().get();
  left_ = blocks_.empty() ? 0 : first_block_;
}

char* KeywordEntries::new_block(std::size_t size) {
  // Blocks twice the size of the one before, from under 1 KiB up to 256 KiB, or the text's
  // size. Most schemas' texts fit the first one, which the allocator serves from its small
  // bins without first merging the small blocks freed so far.
  const std::size_t next = std::min<std::size_t>(kFirstBlock << blocks_.size(), 262144);
  const std::size_t block = std::max(next, size);
  if (blocks_.empty()) first_block_ = block;
  blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
  free_ = blocks_.back().get();
  left_ = block;
  return free_;
}

std::string_view KeywordEntries::hold(std::string_view text) {
  if (text.empty()) return std::string_view();
  char* at = room(text.size());
  std::memcpy(at, text.data(), text.size());
  free_ += text.size();
  left_ -= text.size();
  return std::string_view(at, text.size());
}

std::string_view KeywordEntries::hold_joined(std::string_view prefix, std::string_view key) {
  std::size_t escapes = 0;
  if (json::next_to_escape(key) != key.size()) {
    for (char c : key) escapes += (c == '~' || c == '/') ? 1 : 0;
  }
  const std::size_t size = prefix.size() + 1 + key.size() + escapes;
  char* at = room(size);
  char* out = at;
  if (!prefix.empty()) std::memcpy(out, prefix.data(), prefix.size());
  out += prefix.size();
  *out++ = '/';
  if (escapes == 0) {
    if (!key.empty()) std::memcpy(out, key.data(), key.size());
  } else {
    for (char c : key) {
      if (c == '~') {
        *out++ = '~';
        *out++ = '0';
      } else if (c == '/') {
        *out++ = '~';
        *out++ = '1';
      } else {
        *out++ = c;
      }
    }
  }
  free_ += size;
  left_ -= size;
  return std::string_view(at, size);
}

std::string_view KeywordEntries::hold_joined(std::string_view prefix, std::size_t index) {
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + index % 10);
    index /= 10;
  } while (index != 0);
  const std::size_t size = prefix.size() + 1 + count;
  char* at = room(size);
  char* out = at;
  if (!prefix.empty()) std::memcpy(out, prefix.data(), prefix.size());
  out += prefix.size();
  *out++ = '/';
  while (count > 0) *out++ = digits[--count];
  free_ += size;
  left_ -= size;
  return std::string_view(at, size);
}

KeywordEntries::HeldText KeywordEntries::hold_text(std::string_view text) {
  const TextHashes hashes = hashes_of(text);
  return HeldText{hold(text), hashes.hash, hashes.up_hash, static_cast<std::uint32_t>(internal::slash_count(text)),
                  static_cast<std::uint32_t>(hashes.up_size)};
}

KeywordEntries::HeldText KeywordEntries::hold_joined(const HeldText& prefix, std::string_view key) {
  const std::string_view joined = hold_joined(prefix.text, key);
  return HeldText{joined, step_hash(prefix.hash, joined.substr(prefix.text.size() + 1)), prefix.hash, prefix.depth + 1,
                  static_cast<std::uint32_t>(prefix.text.size())};
}

KeywordEntries::HeldText KeywordEntries::hold_joined(const HeldText& prefix, std::size_t index) {
  const std::string_view joined = hold_joined(prefix.text, index);
  return HeldText{joined, step_hash(prefix.hash, joined.substr(prefix.text.size() + 1)), prefix.hash, prefix.depth + 1,
                  static_cast<std::uint32_t>(prefix.text.size())};
}

void KeywordEntries::rebuild(std::size_t slot_count) {
  slots_.assign(slot_count, Slot{});
  const std::size_t mask = slot_count - 1;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    std::size_t slot = meta_[i].hash & mask;
    while (slots_[slot].entry != 0) slot = (slot + 1) & mask;
    slots_[slot] = Slot{static_cast<std::uint32_t>(i + 1), hash_tag(meta_[i].hash)};
  }
}

std::size_t KeywordEntries::slot_of(std::string_view pointer, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t tag = hash_tag(hash);
  std::size_t slot = hash & mask;
  for (; slots_[slot].entry != 0; slot = (slot + 1) & mask) {
    if (slots_[slot].tag == tag && items_[slots_[slot].entry - 1].first == pointer) break;
  }
  return slot;
}

std::uint32_t KeywordEntries::index_of(std::string_view pointer, std::size_t hash) const {
  if (slots_.empty()) return kAbsent;
  const std::uint32_t entry = slots_[slot_of(pointer, hash)].entry;
  return entry == 0 ? kAbsent : entry - 1;
}

std::pair<KeywordEntries::iterator, bool> KeywordEntries::place(std::string_view pointer, bool held,
                                                                const KeywordEntry& entry, std::uint32_t depth) {
  return place_hashed(pointer, held, entry, hashes_of(pointer),
                      depth == kUncountedDepth ? static_cast<std::uint32_t>(internal::slash_count(pointer)) : depth);
}

std::pair<KeywordEntries::iterator, bool> KeywordEntries::place_hashed(std::string_view pointer, bool held,
                                                                       const KeywordEntry& entry, TextHashes hashes,
                                                                       std::uint32_t depth) {
  const std::size_t hash = hashes.hash;
  if ((items_.size() + 1) * 2 > slots_.size()) {
    // Room for the first entries from the start, each list small enough for the allocator to
    // serve from its per-thread cache: a schema made of shared parts walks a few entries of its own.
    // A full table grows fourfold, so a large walk places its entries again only a few times.
    if (slots_.empty()) {
      items_.reserve(kFirstItems);
      meta_.reserve(kFirstItems);
    }
    rebuild(slots_.empty() ? 2 * kFirstItems : slots_.size() * 4);
  }
  const std::size_t slot = slot_of(pointer, hash);
  if (slots_[slot].entry != 0) return {items_.begin() + (slots_[slot].entry - 1), false};
  items_.emplace_back(held ? pointer : hold(pointer), entry);
  meta_.push_back(Meta{hash, hashes.up_hash, depth, static_cast<std::uint32_t>(hashes.up_size)});
  slots_[slot] = Slot{static_cast<std::uint32_t>(items_.size()), hash_tag(hash)};
  return {items_.end() - 1, true};
}

std::pair<KeywordEntries::iterator, bool> KeywordEntries::try_emplace(std::string_view pointer,
                                                                      const KeywordEntry& entry) {
  return place(pointer, false, entry);
}

std::pair<KeywordEntries::iterator, bool> KeywordEntries::try_emplace_held(std::string_view held,
                                                                           const KeywordEntry& entry) {
  return place(held, true, entry);
}


std::pair<KeywordEntries::iterator, bool> KeywordEntries::try_emplace_held(const HeldText& held,
                                                                           const KeywordEntry& entry) {
  return place_hashed(held.text, true, entry, TextHashes{held.hash, held.up_hash, held.up_size}, held.depth);
}

std::pair<KeywordEntries::iterator, bool> KeywordEntries::insert_or_assign(std::string_view pointer,
                                                                           const KeywordEntry& entry) {
  auto placed = try_emplace(pointer, entry);
  if (!placed.second) placed.first->second = entry;
  return placed;
}

std::size_t KeywordEntries::erase(std::string_view pointer) {
  const std::uint32_t at = index_of(pointer, hash_of(pointer));
  if (at == kAbsent) return 0;
  items_.erase(items_.begin() + at);
  meta_.erase(meta_.begin() + at);
  rebuild(slots_.size());
  return 1;
}

KeywordEntry& KeywordEntries::at(std::string_view pointer) {
  const std::uint32_t at = index_of(pointer, hash_of(pointer));
  if (at == kAbsent) throw std::out_of_range("no keyword entry at " + std::string(pointer));
  return items_[at].second;
}

const KeywordEntry& KeywordEntries::at(std::string_view pointer) const {
  return const_cast<KeywordEntries&>(*this).at(pointer);
}

}  // namespace vt::jcover
