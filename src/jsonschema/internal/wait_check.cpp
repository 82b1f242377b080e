#include "jsonschema/internal/wait_check.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "json/pointer.h"
#include "jsonschema/internal/compiler.h"
#include "jsonschema/internal/keyword_compiler.h"
#include "jsonschema/vocabulary.h"
#include "util/flat_table.h"
#include "util/thread_scratch.h"

namespace vt::jsonschema::internal {
namespace {

// Room a thread keeps from one wait check to the next: a larger schema's is let go.
constexpr std::size_t kKeptSlots = 1024;
constexpr std::size_t kKeptEntries = 256;

struct WaitCheckRoom {
  util::FlatTable<const void*, std::uint32_t> nestings;  // every schema object met: its safe nesting
  std::vector<std::pair<const json::Value*, std::uint32_t>> safe;  // the shared ones among them
  std::vector<const json::Value*> blocks;                          // the shared blocks met
  std::vector<std::pair<const json::Value*, bool>> targets;        // references' targets, shared or not

  void give_back() {
    nestings.clear(kKeptSlots);
    util::empty_keeping_room(safe, kKeptEntries);
    util::empty_keeping_room(blocks, kKeptEntries);
    util::empty_keeping_room(targets, kKeptEntries);
  }
};

class WaitCheck {
 public:
  WaitCheck(const json::Value& root, const Options& options, Session& session)
      : root_(root),
        options_(options),
        session_(session),
        d4_(options.draft == Draft::draft4),
        custom_keywords_(options) {}
  WaitCheck(const WaitCheck&) = delete;
  WaitCheck& operator=(const WaitCheck&) = delete;

  bool run() {
    if (safe_nesting(root_, false, 0) == 0) return false;
    // By number: following a target may add more.
    for (std::size_t i = 0; i < room_.targets.size(); ++i) {
      const auto [target, shared] = room_.targets[i];
      if (safe_nesting(*target, shared, 0) == 0) return false;
    }
    session_.note_safe(room_.safe, room_.blocks);
    return true;
  }

 private:
  // How deep the subschema at `held_or_block` nests (1 without subschemas below it), `depth`
  // levels below where the compiler starts counting; 0 when compiling it might fail.
  std::uint32_t safe_nesting(const json::Value& held_or_block, bool shared, std::uint32_t depth) {
    shared = shared || held_or_block.is_shared();
    const json::Value& value = held_or_block.held();
    if (value.is_bool()) return 1;
    if (!value.is_object()) return 0;
    std::uint32_t known = 0;
    if (const std::uint32_t* met = room_.nestings.find(&value)) {
      known = *met;
    } else if (shared) {
      known = session_.safe_nesting(value);
    }
    if (known == 0) {
      if (depth >= kMostSafeNesting) return 0;
      // What is found safe below a block stays where it is as long as the session holds it.
      if (held_or_block.is_shared()) room_.blocks.push_back(&held_or_block);
      known = object_nesting(value, shared, depth);
      if (known == 0) return 0;
      room_.nestings.try_emplace(&value, known);
      if (shared) room_.safe.emplace_back(&value, known);
    }
    return depth + known <= kMostSafeNesting ? known : 0;
  }

  std::uint32_t object_nesting(const json::Value& object, bool shared, std::uint32_t depth) {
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
      // Identifiers and anchors name resources; a dynamic reference ties the schema to its compile.
      if (key == "$id" || key == "$anchor" || key == "$dynamicAnchor" || key == "$dynamicRef") return 0;
      if (word->check != nullptr &&
          word->check(WordValue{key, value, options_.draft, options_, {}}, nullptr) != Verdict::accepted) {
        return 0;
      }
      if (key == "$ref" && !follow(value.as_string(), shared)) return 0;
      const std::uint32_t children = subschemas_nesting(*word, key, member, member_shared, depth);
      if (children == 0) return 0;
      below = std::max(below, children);
    }
    return below + 1;
  }

  // The tallest subschema of the word's value plus nothing (1 and more), 1 when it holds none; 0
  // when one of them might fail.
  std::uint32_t subschemas_nesting(const KeywordInfo& word, std::string_view key, const json::Value& member,
                                   bool shared, std::uint32_t depth) {
    const json::Value& value = member.held();
    std::uint32_t tallest = 1;
    auto one = [&](const json::Value& schema) {
      if (!is_schema(schema)) return false;
      const std::uint32_t h = safe_nesting(schema, shared, depth + 1);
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
          if (word.shape == ValueShape::dependency_map && schema.is_array() && key != "dependentSchemas")
            continue;
          if (!one(schema)) return 0;
        }
        return tallest;
    }
    return 0;
  }

  // Notes the target of a reference for the check to follow, when it is one the compiler finds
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
    if (target_shared && session_.safe_nesting(target->held()) == 0) room_.blocks.push_back(block);
    if (shared && !target_shared) return false;
    room_.targets.emplace_back(target, target_shared);
    return true;
  }

  const json::Value& root_;
  const Options& options_;
  Session& session_;
  const bool d4_;
  const CustomKeywords custom_keywords_;
  util::ThreadScratch<WaitCheckRoom> taken_;
  WaitCheckRoom& room_ = *taken_;
};

}  // namespace

bool surely_compiles(const json::Value& schema, const Options& options, Session& session) {
  return WaitCheck(schema, options, session).run();
}

}  // namespace vt::jsonschema::internal
