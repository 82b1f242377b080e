#include "core/load/validator_cache.h"

#include <optional>
#include <string_view>

#include "json/hash.h"
#include "util/invariant.h"

namespace vt::core {

ValidatorCache::State::State(std::shared_ptr<jsonschema::LocationInterner> interner)
    : locations(std::move(interner)),
      shared_parts(std::make_shared<jcover::SharedPartCache>(locations)),
      sessions{jsonschema::CompileSession(locations), jsonschema::CompileSession(locations)} {}

ValidatorCache::ValidatorCache() : ValidatorCache(std::make_shared<jsonschema::LocationInterner>()) {}

ValidatorCache::ValidatorCache(std::shared_ptr<jsonschema::LocationInterner> locations)
    : state_(std::make_shared<State>(std::move(locations))) {}

namespace {

// The combining step of boost::hash_combine, widened to 64 bits.
constexpr std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
  return hash ^ (word + 0x9e3779b97f4a7c15ULL + (hash << 12) + (hash >> 4));
}

// The most frames a thread keeps room for between hashes.
constexpr std::size_t kKeptFrames = 1024;

// What a shared part's address is mixed with.
constexpr std::uint64_t kSharedWord = 0x5348415245440000ULL;

// What a container's hash starts from, and what a scalar's hash is made of: its kind and its
// text (a text's hash already depends on its length).
constexpr std::uint64_t kind_word(json::Type type) { return mix(0, static_cast<std::uint64_t>(type)); }

// The hash of a scalar `held` (not a shared block) of kind `type`.
std::uint64_t scalar_hash(const json::Value& held, json::Type type) {
  switch (type) {
    case json::Type::boolean:
      return mix(kind_word(json::Type::boolean), held.as_bool() ? 1 : 0);
    case json::Type::number:
      return mix(kind_word(json::Type::number), json::hash_text(held.number_text()));
    case json::Type::string:
      return mix(kind_word(json::Type::string), json::hash_text(held.as_string()));
    default:
      return kind_word(type);
  }
}

}  // namespace

// Each container's hash is made of its type, its size, and its keys and children's hashes in
// order. A part the schema holds shared below its root (a definition its references reach, the
// member holding its targets) counts by its block: hydration gives a load's equal targets one
// block, so schemas equal but for where their parts lie are rare, and hashing every definition's
// text once per load cost more than the builds those schemas would share. The root counts by
// its content, held in place or not, so equal schemas written out in several places are found.
// Walked with a stack of its own: nesting depth costs no recursion.
std::optional<std::size_t> ValidatorCache::hash(const json::Value& prepared,
                                                std::size_t most_own_nodes) const {
  struct Frame {
    const json::Value* value;  // an array or object
    std::size_t next;
    std::uint64_t hash;
  };
  // Kept by the thread from one hash to the next (a hash calls out to nothing that hashes), its
  // room let go after a deeply nested schema.
  thread_local std::vector<Frame> stack;
  struct Release {
    std::vector<Frame>& stack;
    ~Release() {
      stack.clear();
      if (stack.capacity() > kKeptFrames) stack.shrink_to_fit();
    }
  } release{stack};
  // The nodes of the schema's own part met so far.
  std::size_t own_nodes = 0;
  // The hash of `value` when it is known at once; else a frame is pushed for it.
  auto open = [&](const json::Value& held) __attribute__((always_inline))->std::optional<std::uint64_t> {
    ++own_nodes;
    const json::Type type = held.type();
    if (type != json::Type::array && type != json::Type::object) return scalar_hash(held, type);
    const std::size_t size = type == json::Type::array ? held.as_array().size() : held.as_object().size();
    stack.push_back(Frame{&held, 0, mix(kind_word(type), size)});
    return std::nullopt;
  };
  auto open_child = [&](const json::Value& child) __attribute__((always_inline))
                        ->std::optional<std::uint64_t> {
    if (child.is_shared()) return mix(kSharedWord, reinterpret_cast<std::uintptr_t>(&child.held()));
    return open(child);
  };
  if (auto done = open(prepared.held())) {
    if (own_nodes > most_own_nodes) return std::nullopt;
    return static_cast<std::size_t>(*done);
  }
  while (true) {
    if (own_nodes > most_own_nodes) return std::nullopt;
    // A container's children are taken one after the other until one needs a frame of its own.
    Frame& frame = stack.back();
    bool pushed = false;  // then `frame` may have moved, and is not touched again
    if (frame.value->is_array()) {
      const json::Array& items = frame.value->as_array();
      while (frame.next < items.size()) {
        const json::Value& child = items[frame.next++];
        if (auto done = open_child(child)) {
          frame.hash = mix(frame.hash, *done);
        } else {
          pushed = true;
          break;
        }
      }
    } else {
      const json::Object& members = frame.value->as_object();
      while (frame.next < members.size()) {
        const json::Member& member = members[frame.next++];
        frame.hash = mix(frame.hash, json::hash_text(member.first));
        if (auto done = open_child(member.second)) {
          frame.hash = mix(frame.hash, *done);
        } else {
          pushed = true;
          break;
        }
      }
    }
    if (pushed) continue;
    const std::uint64_t done = frame.hash;
    stack.pop_back();
    if (stack.empty()) {
      if (own_nodes > most_own_nodes) return std::nullopt;
      return static_cast<std::size_t>(done);
    }
    stack.back().hash = mix(stack.back().hash, done);
  }
}

namespace {

// A hash as the key of an address table, whose empty slots hold null: 0 shares the key of 1
// (the builds under a key are told apart by comparing them).
const void* hash_key(std::size_t hash) {
  return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(hash | 1));
}

}  // namespace

const ValidatorBuild* ValidatorCache::find(const json::Value& prepared, jsonschema::Draft draft,
                                           std::size_t hash) const {
  // A kept build never changes, and the table is read without a lock.
  const ValidatorBuild* found = nullptr;
  state_->by_hash.for_each(hash_key(hash), [&](const ValidatorBuild* build) {
    if (found == nullptr && build->validator.draft() == draft && build->validator.schema() == prepared)
      found = build;
  });
  return found;
}

void ValidatorCache::add(std::size_t hash, const ValidatorBuild& build) {
  if (!build.removed_patterns.empty()) invariant_failed("Only builds that removed nothing are kept");
  std::lock_guard lock(state_->mutex);
  state_->by_hash.add(hash_key(hash),
                      state_->builds.emplace_back(std::make_unique<ValidatorBuild>(build)).get());
}

jsonschema::CompileSession* ValidatorCache::session(jsonschema::Draft draft) {
  return &state_->sessions[draft == jsonschema::Draft::draft4 ? 0 : 1];
}

}  // namespace vt::core
