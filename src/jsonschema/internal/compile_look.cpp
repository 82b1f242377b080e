// Belongs to the compiler unit (compiler.h).
#include "jsonschema/internal/compile_look.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "json/pointer.h"
#include "jsonschema/internal/compiler.h"
#include "jsonschema/internal/schema_compiler.h"
#include "jsonschema/vocabulary.h"
#include "regex/regex.h"
#include "util/flat_table.h"
#include "util/thread_scratch.h"

namespace vt::jsonschema::internal {
namespace {

// The words' compilers whose failures the look knows: each of them fails only where a rule below
// says. A word compiled by any other one (a new word, or "$dynamicRef", which ties the schema to
// its compile) is left to the compiler.
constexpr std::array<CompileEntry, 29> kKnownCompilers = {
    compile_ref,
    compile_type,
    compile_enum,
    compile_const,
    compile_bound,
    compile_exclusive_bound,
    compile_multiple_of,
    compile_string_length,
    compile_pattern,
    compile_format,
    compile_items,
    compile_additional_items,
    compile_prefix_items,
    compile_contains,
    compile_item_count,
    compile_unique_items,
    compile_unevaluated_items,
    compile_properties,
    compile_pattern_properties,
    compile_additional_properties,
    compile_unevaluated_properties,
    compile_required,
    compile_property_count,
    compile_dependencies,
    compile_property_names,
    compile_combinator,
    compile_not,
    compile_if,
    nullptr,  // a word that compiles to nothing by itself
};

// Whether the look knows the failures of a row's compiler, by the row's place in the vocabulary.
bool known_compiler(const KeywordInfo& word) {
  static const std::vector<bool> known = [] {
    std::vector<bool> rows;
    for (const KeywordInfo& row : keyword_vocabulary()) {
      rows.push_back(std::find(kKnownCompilers.begin(), kKnownCompilers.end(), row.compile) != kKnownCompilers.end());
    }
    return rows;
  }();
  const std::span<const KeywordInfo> rows = keyword_vocabulary();
  const auto at = static_cast<std::size_t>(&word - rows.data());
  return at < known.size() && known[at];
}

bool all_strings(const json::Value& list) {
  const json::Array& items = list.as_array();
  return std::all_of(items.begin(), items.end(), [](const json::Value& item) { return item.is_string(); });
}

bool regex_compiles(std::string_view pattern) { return regex::Regex::compile(pattern).ok(); }

// Room a thread keeps from one look to the next: a larger schema's is let go.
constexpr std::size_t kKeptSlots = 1024;
constexpr std::size_t kKeptEntries = 256;

struct LookRoom {
  util::FlatTable<const void*, std::uint32_t> heights;  // every schema object looked at: its height
  std::vector<std::pair<const json::Value*, std::uint32_t>> sound;  // the shared ones among them
  std::vector<const json::Value*> blocks;                            // the shared blocks met
  std::vector<std::pair<const json::Value*, bool>> targets;          // references' targets, shared or not

  void give_back() {
    heights.clear(kKeptSlots);
    util::empty_keeping_room(sound, kKeptEntries);
    util::empty_keeping_room(blocks, kKeptEntries);
    util::empty_keeping_room(targets, kKeptEntries);
  }
};

class Look {
 public:
  Look(const json::Value& root, const Options& options, Session& session)
      : root_(root), options_(options), session_(session), d4_(options.draft == Draft::draft4), custom_keywords_(options) {}
  Look(const Look&) = delete;
  Look& operator=(const Look&) = delete;

  bool run() {
    if (height(root_, false, 0) == 0) return false;
    // By number: following a target may add more.
    for (std::size_t i = 0; i < room_.targets.size(); ++i) {
      const auto [target, shared] = room_.targets[i];
      if (height(*target, shared, 0) == 0) return false;
    }
    session_.note_sound(room_.sound, room_.blocks);
    return true;
  }

 private:
  // The height of the subschema at `held_or_block` (1 without subschemas below it), `depth`
  // levels below where the compiler starts counting; 0 when compiling it might fail.
  std::uint32_t height(const json::Value& held_or_block, bool shared, std::uint32_t depth) {
    shared = shared || held_or_block.is_shared();
    const json::Value& value = held_or_block.held();
    if (value.is_bool()) return 1;
    if (!value.is_object()) return 0;
    std::uint32_t known = 0;
    if (const std::uint32_t* looked = room_.heights.find(&value)) {
      known = *looked;
    } else if (shared) {
      known = session_.sound_height(value);
    }
    if (known == 0) {
      if (depth >= kMostSoundHeight) return 0;
      // What is found sound below a block stays where it is as long as the session holds it.
      if (held_or_block.is_shared()) room_.blocks.push_back(&held_or_block);
      known = object_height(value, shared, depth);
      if (known == 0) return 0;
      room_.heights.try_emplace(&value, known);
      if (shared) room_.sound.emplace_back(&value, known);
    }
    return depth + known <= kMostSoundHeight ? known : 0;
  }

  std::uint32_t object_height(const json::Value& object, bool shared, std::uint32_t depth) {
    std::uint32_t below = 0;
    for (const auto& [key, member] : object.as_object()) {
      const bool member_shared = shared || member.is_shared();
      if (member.is_shared()) room_.blocks.push_back(&member);
      const json::Value& value = member.held();
      if (const CustomKeyword* custom = custom_keywords_.find(key)) {
        if (!custom->accepts || !custom->accepts(value)) return 0;
      }
      // Under draft 4 "id" names a resource, as "$id", "$anchor" and "$dynamicAnchor" do under
      // draft 2020-12.
      if (d4_ && key == "id" && value.is_string()) return 0;
      const KeywordInfo* word = find_keyword(key);
      if (word == nullptr || !knows(word->drafts, options_.draft)) continue;
      if (key == "$id" || key == "$anchor" || key == "$dynamicAnchor") return 0;
      if (!known_compiler(*word) || !value_compiles(*word, key, value, shared)) return 0;
      const std::uint32_t children = subschemas_height(*word, key, member, member_shared, depth);
      if (children == 0) return 0;
      below = std::max(below, children);
    }
    return below + 1;
  }

  // Whether the word's own compiler accepts its value (its subschemas aside).
  bool value_compiles(const KeywordInfo& word, std::string_view key, const json::Value& value, bool shared) {
    const CompileEntry entry = word.compile;
    if (entry == compile_ref) return value.is_string() && follow(value.as_string(), shared);
    if (entry == compile_enum || entry == compile_combinator || entry == compile_prefix_items) return value.is_array();
    if (entry == compile_required) return value.is_array() && all_strings(value);
    // A "pattern" the draft's meta-schema refuses is left out (or fails): left to the compiler.
    if (entry == compile_pattern) {
      return value.is_string() && (!d4_ || regex::is_valid_ecma_regex(value.as_string())) &&
             regex_compiles(value.as_string());
    }
    if (entry == compile_pattern_properties) {
      if (!value.is_object()) return false;
      for (const auto& [pattern, schema] : value.as_object()) {
        if (!regex_compiles(pattern)) return false;
      }
      return true;
    }
    if (entry == compile_dependencies) {
      if (!value.is_object()) return false;
      const bool lists = key != "dependentSchemas";
      const bool schemas = key != "dependentRequired";
      for (const auto& [name, dependency] : value.as_object()) {
        if (dependency.is_array() && lists) {
          if (!all_strings(dependency)) return false;
        } else if (!schemas) {
          return false;
        }
      }
    }
    return true;
  }

  // The tallest subschema of the word's value plus nothing (1 and more), 1 when it holds none; 0
  // when one of them might fail.
  std::uint32_t subschemas_height(const KeywordInfo& word, std::string_view key, const json::Value& member,
                                  bool shared, std::uint32_t depth) {
    const json::Value& value = member.held();
    std::uint32_t tallest = 1;
    auto one = [&](const json::Value& schema) {
      if (!is_schema(schema)) return false;
      const std::uint32_t h = height(schema, shared, depth + 1);
      tallest = std::max(tallest, h);
      return h != 0;
    };
    auto list = [&](const json::Value& schemas) {
      if (!schemas.is_array()) return false;
      for (const json::Value& schema : schemas.as_array()) {
        if (!one(schema)) return false;
      }
      return true;
    };
    switch (word.shape) {
      case ValueShape::plain:
        return 1;
      case ValueShape::schema:
        return one(member) ? tallest : 0;
      case ValueShape::items:
        if (d4_ && value.is_array()) return list(value) ? tallest : 0;
        return one(member) ? tallest : 0;
      case ValueShape::schema_list:
        return list(value) ? tallest : 0;
      case ValueShape::schema_map:
      case ValueShape::dependency_map:
        if (!value.is_object()) return 0;
        for (const auto& [name, schema] : value.as_object()) {
          // A list of names under "dependencies" was checked with the word's value.
          if (word.shape == ValueShape::dependency_map && schema.is_array() && key != "dependentSchemas") continue;
          if (!one(schema)) return 0;
        }
        return tallest;
    }
    return 0;
  }

  // Notes the target of a reference for the look to follow, when it is one the compiler finds
  // the same way at any time: a JSON pointer fragment (no anchor, nothing percent-encoded)
  // naming a value inside the schema, and not a part of its own reached from a shared part.
  bool follow(std::string_view reference, bool shared) {
    if (reference.empty() || reference[0] != '#') return false;
    const std::string_view fragment = reference.substr(1);
    if (!fragment.empty() && fragment[0] != '/') return false;
    if (fragment.find('%') != std::string_view::npos) return false;
    const json::Value* block = nullptr;
    const json::Value* target = json::resolve_pointer(root_, fragment, &block);
    if (target == nullptr || !is_schema(*target)) return false;
    const bool target_shared = block != nullptr;
    if (target_shared && session_.sound_height(target->held()) == 0) room_.blocks.push_back(block);
    if (shared && !target_shared) return false;
    room_.targets.emplace_back(target, target_shared);
    return true;
  }

  const json::Value& root_;
  const Options& options_;
  Session& session_;
  const bool d4_;
  const CustomKeywords custom_keywords_;
  util::ThreadScratch<LookRoom> taken_;
  LookRoom& room_ = *taken_;
};

}  // namespace

bool surely_compiles(const json::Value& schema, const Options& options, Session& session) {
  return Look(schema, options, session).run();
}

}  // namespace vt::jsonschema::internal
