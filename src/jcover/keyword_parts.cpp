#include "jcover/keyword_parts.h"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <utility>

#include "jcover/keyword_walk.h"
#include "json/pointer.h"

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

std::size_t KeywordParts::KeyHash::operator()(const Key& key) const {
  std::size_t hash = std::hash<std::string_view>{}(key.pointer);
  hash ^= std::hash<const void*>{}(key.held) + 0x9E3779B97F4A7C15ULL + (hash << 6) + (hash >> 2);
  return hash ^ (static_cast<std::size_t>(key.draft) << 8 | key.finish);
}

std::shared_ptr<const KeywordPart> KeywordParts::part(const json::Value& root, const json::Value& target,
                                                      const std::string& pointer, jsonschema::Draft draft,
                                                      PartFinish finish) {
  Key key{&target.held(), pointer, draft, finish};
  {
    std::lock_guard lock(mutex_);
    if (auto found = parts_.find(key); found != parts_.end()) return found->second;
  }
  auto part = std::make_shared<KeywordPart>();
  part->pointer = pointer;
  KeywordEntries entries;
  SharedReferences references;
  const bool walked = !build_part_keyword_entries(root, target, pointer, draft, entries, references);
  part->shareable = walked && !references.followed_unshared && !references.two_pointers;
  if (part->shareable) {
    propagate_valid_only(entries);
    part->keywords = part_keywords(part->pointer, entries);
    finish_entries(entries, finish);
    part->references.reserve(references.targets.size());
    for (const SharedTarget& reference : references.targets) {
      part->references.push_back(KeywordPart::Reference{reference.pointer, &reference.target->held()});
    }
    // The layout keeps a copy of the target: the block it shares keeps the held address taken.
    part->layout = KeywordLayout::build_part(std::move(entries), target, part->pointer, interner_);
  } else {
    part->layout = KeywordLayout::build_part({}, target, part->pointer, interner_);
  }
  std::lock_guard lock(mutex_);
  // Another thread may have built it meanwhile: the first one stays (both are the same).
  return parts_.emplace(std::move(key), std::move(part)).first->second;
}

namespace {

constexpr std::string_view kPropertyNames = "propertyNames";

// Looks through `value` and everything below it; a shared block below it is asked of `shared`
// (nullptr: looked through as well).
bool names_property_names(const json::Value& value, const std::function<bool(const json::Value&)>* shared) {
  std::vector<const json::Value*> stack{&value};
  while (!stack.empty()) {
    const json::Value* at = stack.back();
    stack.pop_back();
    if (shared != nullptr && at != &value && at->is_shared()) {
      if ((*shared)(*at)) return true;
      continue;
    }
    if (at->is_object()) {
      for (const auto& [key, member] : at->as_object()) {
        if (key == kPropertyNames) return true;
        if (member.is_object() || member.is_array()) stack.push_back(&member);
      }
    } else if (at->is_array()) {
      for (const json::Value& item : at->as_array()) {
        if (item.is_object() || item.is_array()) stack.push_back(&item);
      }
    }
  }
  return false;
}

}  // namespace

bool KeywordParts::holds_property_names(const json::Value& value) {
  const std::function<bool(const json::Value&)> shared = [this](const json::Value& block) {
    {
      std::lock_guard lock(mutex_);
      if (auto found = property_names_.find(&block.held()); found != property_names_.end()) return found->second.first;
    }
    const bool holds = names_property_names(block, nullptr);
    std::lock_guard lock(mutex_);
    property_names_.try_emplace(&block.held(), holds, block);
    return holds;
  };
  return names_property_names(value, &shared);
}

std::shared_ptr<const KeywordLayout> compose_layout(KeywordParts& parts, const KeywordEntries& entries,
                                                    const json::Value& schema, jsonschema::Draft draft,
                                                    std::span<const std::string_view> removed_patterns,
                                                    PartFinish finish, const util::Shared<json::Value>& kept,
                                                    const jsonschema::Validator& validator) {
  // The session finds a text's locations by its address: the parts' texts must be the ones the
  // validator's locations are held as.
  if (validator.location_interner() != parts.interner()) return nullptr;
  KeywordEntries own = entries;
  SharedReferences references;
  if (build_own_keyword_entries(schema, draft, own, references)) return nullptr;
  if (references.two_pointers) return nullptr;

  // Every shared part the schema reaches, through the references of the parts as well. A part
  // serves only where each of its references leads to the very block it led to when it was
  // walked, and each block is reached under one pointer (as the whole walk would meet it).
  std::vector<std::shared_ptr<const KeywordPart>> taken;
  std::unordered_map<const json::Value*, std::string> pointer_of;  // by held block
  std::vector<SharedTarget> queue = std::move(references.targets);
  for (const SharedTarget& first : queue) {
    auto [at, fresh] = pointer_of.try_emplace(&first.target->held(), first.pointer);
    if (!fresh && at->second != first.pointer) return nullptr;
  }
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const json::Value* target = queue[i].target;
    const std::string pointer = queue[i].pointer;
    std::shared_ptr<const KeywordPart> part = parts.part(schema, *target, pointer, draft, finish);
    if (!part->shareable) return nullptr;
    for (const KeywordPart::Reference& reference : part->references) {
      auto [at, fresh] = pointer_of.try_emplace(reference.held, reference.pointer);
      if (!fresh) {
        if (at->second != reference.pointer) return nullptr;
        continue;
      }
      const json::Value* found = json::resolve_pointer(schema, reference.pointer);
      if (found == nullptr || !found->is_shared() || &found->held() != reference.held) return nullptr;
      queue.push_back(SharedTarget{found, reference.pointer});
    }
    taken.push_back(std::move(part));
  }

  // No piece may reach into another: no part at or below another part's pointer, no entry of
  // the schema's own (its marks included) at or below a part's pointer.
  std::unordered_set<std::string_view> roots;
  for (const auto& part : taken) {
    if (!roots.insert(part->pointer).second) return nullptr;
  }
  auto inside_a_part = [&](std::string_view pointer) {
    for (;;) {
      if (roots.contains(pointer)) return true;
      const std::size_t cut = pointer.rfind('/');
      if (cut == std::string_view::npos) return false;
      pointer = pointer.substr(0, cut);
    }
  };
  if (!roots.empty()) {
    for (const auto& [pointer, entry] : own) {
      if (inside_a_part(pointer)) return nullptr;
    }
    for (std::string_view location : removed_patterns) {
      if (inside_a_part(location)) return nullptr;
    }
    for (const auto& part : taken) {
      const std::string_view pointer = part->pointer;
      const std::size_t cut = pointer.rfind('/');
      if (cut != std::string_view::npos && inside_a_part(pointer.substr(0, cut))) return nullptr;
    }
  }

  std::vector<PartKeywords> below;
  below.reserve(taken.size());
  for (const auto& part : taken) below.push_back(part->keywords);
  propagate_valid_only(own, below);
  if (finish & kAllValidOnly) mark_all_valid_only(own);
  for (std::string_view location : removed_patterns) {
    mark_entry(own, location, EntryKind::untraceable, static_cast<std::uint8_t>(UntraceableReason::invalid_pattern));
  }
  if (finish & kUntraceable) mark_all_untraceable(own);

  std::vector<std::shared_ptr<const KeywordLayout>> layouts;
  layouts.reserve(taken.size());
  for (const auto& part : taken) layouts.push_back(part->layout);
  return KeywordLayout::compose(std::move(own), kept, validator, layouts);
}

}  // namespace vt::jcover
