#include "jcover/keyword_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/hash.h"
#include "json/pointer.h"
#include "jsonschema/vocabulary.h"

namespace vt::jcover {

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

}  // namespace

std::shared_ptr<const KeywordLayout> KeywordLayout::build(KeywordEntries entries,
                                                          util::Shared<json::Value> schema,
                                                          const jsonschema::Validator* validator) {
  auto layout = std::make_shared<KeywordLayout>();
  layout->schema_ = std::move(schema);
  if (validator != nullptr) layout->interner_ = validator->location_interner();
  layout->take(entries);
  if (validator != nullptr) layout->bind(*validator);
  return layout;
}

std::shared_ptr<const KeywordLayout> KeywordLayout::build_part(
    const KeywordEntries& entries, const json::Value& part, std::string_view base,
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

std::shared_ptr<const PartLayouts> KeywordLayout::gather(std::vector<const KeywordLayout*> parts,
                                                         std::shared_ptr<const void> keeper) {
  if (parts.empty()) return nullptr;
  // Each part's entries follow the ones before it; the part keeps them. A text of a part is found
  // in the part's own table.
  auto gathered = std::make_shared<PartLayouts>();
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

std::shared_ptr<const KeywordLayout> KeywordLayout::compose(const KeywordEntries& own,
                                                            util::Shared<json::Value> schema,
                                                            const jsonschema::Validator& validator,
                                                            std::shared_ptr<const PartLayouts> parts) {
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
    for (std::uint32_t entry : part.member_list)
      joined.member_list.push_back(entry == kNone ? kNone : entry + offset);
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
    if (shape.kind != EntryKind::keyword || shape.polarity != static_cast<std::uint8_t>(Polarity::valid_only))
      continue;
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
    const json::Value* members =
        holder == nullptr ? nullptr : json::resolve_pointer(*holder, pointer.substr(slash));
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
      session->for_each_number(text, [&](std::uint32_t number) {
        bound.push_back(SessionBinding{number, entry});
      });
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
    const std::uint32_t entry =
        passes_dynamic_reference(text) ? kIgnored : static_cast<std::uint32_t>(i) + offset;
    session.for_each_number(text, [&](std::uint32_t number) {
      bound.push_back(SessionBinding{number, entry});
    });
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
  for (std::size_t slot = session_slot(number) & mask; session_slots_[slot].number != 0;
       slot = (slot + 1) & mask) {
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

const std::shared_ptr<const KeywordLayout>& KeywordLayout::empty() {
  static const std::shared_ptr<const KeywordLayout> layout = KeywordLayout::build({}, {}, nullptr);
  return layout;
}

const KeywordLayout& DeferredLayout::make_once() {
  std::lock_guard lock(mutex_);
  if (const KeywordLayout* made = made_.load(std::memory_order_relaxed)) return *made;
  layout_ = make();
  if (!layout_) layout_ = KeywordLayout::empty();
  made_.store(layout_.get(), std::memory_order_release);
  return *layout_;
}

}  // namespace vt::jcover
