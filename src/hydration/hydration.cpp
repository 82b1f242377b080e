#include "hydration/hydration.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "json/hash.h"
#include "util/flat_table.h"
#include "util/inline_stack.h"
#include "util/invariant.h"
#include "util/thread_scratch.h"

namespace vt::hydration {
namespace {

using json::Value;

bool is_container(const Value& v) { return v.is_object() || v.is_array(); }

// Stands in for a document node on the way to a copied target; it takes the node's kind so that a
// later pointer through the same spot finds the container it expects.
Value placeholder_for(const Value& document_node) {
  return document_node.is_array() ? Value::array() : Value::object();
}

constexpr std::size_t kMaxReachTokens = 3;
// The fewest targets a closure keeps its members shared for.
constexpr std::size_t kFewestSharedTargets = 4;

// A set of node addresses (a hydration meets a few hundred nodes, most of them once).
class NodeSet {
 public:
  // Whether `node` was added now (false: it was there).
  bool insert(const Value* node) { return nodes_.try_emplace(node, true).second; }
  bool contains(const Value* node) const { return nodes_.contains(node); }
  bool empty() const { return nodes_.empty(); }
  void clear(std::size_t kept) { nodes_.clear(kept); }

 private:
  util::FlatTable<const Value*, bool> nodes_;
};

// A set of texts (the "$ref" texts a hydration met), hashed as the keyword parts hash theirs.
struct TextHash {
  std::uint64_t operator()(std::string_view text) const noexcept {
    return json::hash_text(text) * 0x9E3779B97F4A7C15ULL;
  }
};
class TextSet {
 public:
  // Whether `text` was added now (false: it was there). The text must outlive the set.
  bool insert(std::string_view text) { return texts_.try_emplace(text, true).second; }
  bool contains(std::string_view text) const { return texts_.contains(text); }
  void clear(std::size_t kept) { texts_.clear(kept); }

 private:
  util::FlatTable<std::string_view, bool, TextHash> texts_;
};

// The one walk of a hydration, over the containers at and below `root` (arrays looked through):
// each object's "$ref", when it is a string, goes to `on_reference` before the object's members
// are walked, so a node `on_reference` puts on `stack` is walked after them. `enter` tells
// whether a node is walked (false for one met before). It stops, false, where `on_reference`
// returns false.
template <typename Enter, typename OnReference>
bool walk_references(const Value& root, std::vector<const Value*>& stack, Enter enter,
                     OnReference on_reference) {
  stack.assign(1, &root);
  while (!stack.empty()) {
    const Value* node = stack.back();
    stack.pop_back();
    if (!enter(*node)) continue;
    if (node->is_array()) {
      for (const Value& element : node->as_array()) {
        if (is_container(element)) stack.push_back(&element);
      }
      continue;
    }
    if (node->size() == 0) continue;
    const Value* ref = node->find("$ref");
    if (ref != nullptr && ref->is_string() && !on_reference(ref->as_string())) return false;
    for (const auto& member : node->as_object()) {
      if (is_container(member.second)) stack.push_back(&member.second);
    }
  }
  return true;
}

// What one hydration keeps while it runs, kept by the thread from one hydration to the next with
// its room (a load hydrates every parameter, body and response schema, most of them small), up
// to a bound.
struct Scratch {
  static constexpr std::size_t kKeptItems = 4096;
  static constexpr std::size_t kKeptPaths = 256;
  static constexpr std::size_t kKeptTokens = 64;  // of a path

  std::vector<const Value*> stack;  // the walk over the fragment (and the targets it walks into)
  std::vector<const Value*> walk;   // the walk over a target whose reach is read
  std::vector<Target> pending;
  std::vector<Target> targets;
  NodeSet processed;
  NodeSet target_nodes;
  NodeSet reach_nodes;
  TextSet visited;
  TextSet reach_references;
  std::deque<TargetPath> paths;  // the first `paths_used` are this hydration's
  std::size_t paths_used = 0;
  std::vector<Value*> mirror_path;
  ReferenceLocator locator;

  TargetPath& next_path() {
    if (paths_used == paths.size()) paths.emplace_back();
    return paths[paths_used++];
  }

  // Emptied for the next hydration, its room kept up to the bounds.
  void give_back() {
    util::empty_keeping_room(stack, kKeptItems);
    util::empty_keeping_room(walk, kKeptItems);
    util::empty_keeping_room(pending, kKeptItems);
    util::empty_keeping_room(targets, kKeptItems);
    util::empty_keeping_room(mirror_path, kKeptItems);
    processed.clear(kKeptItems);
    target_nodes.clear(kKeptItems);
    reach_nodes.clear(kKeptItems);
    visited.clear(kKeptItems);
    reach_references.clear(kKeptItems);
    if (paths.size() > kKeptPaths) paths.resize(kKeptPaths);
    // A path is as long as the reference text it was read from: the long ones are let go.
    for (std::size_t i = 0; i < std::min(paths_used, paths.size()); ++i) {
      TargetPath& path = paths[i];
      if (path.tokens.capacity() > kKeptTokens || path.pointer.capacity() > kKeptItems) path = TargetPath();
    }
    paths_used = 0;
    locator.give_back();
  }
};

class Hydrator {
 public:
  Hydrator(const Value& document, SharedTargets* shared) : document_(document), shared_(shared) {}
  Hydrator(const Hydrator&) = delete;
  Hydrator& operator=(const Hydrator&) = delete;

  // Walks the fragment and everything it reaches; the first broken reference is the result.
  std::optional<HydrationError> collect(const Value& fragment) {
    std::optional<HydrationError> error;
    // A document subtree reached along several ways (several references, or a reference to a
    // node that is already inside a copied target) is walked once.
    walk_references(
        fragment, stack_, [this](const Value& node) { return processed_.insert(&node); },
        [&](const std::string& reference) {
          error = resolve(reference, true);
          return !error;
        });
    return error;
  }

  // The same targets as collect, with the shared targets' reaches: only the fragment's own
  // nodes are walked. False when a reference is broken, or a reach cannot be had: the caller
  // then walks the plain way, which also tells the first broken reference met.
  bool collect_through_reaches(const Value& fragment) {
    if (shared_ == nullptr) return false;
    const SharedTargets::Reach* one = nullptr;  // of the fragment's one target, when it has one
    // A part the fragment holds more than once (only a shared one can be) is walked once.
    const bool resolved = walk_references(
        fragment, stack_,
        [this](const Value& node) { return !node.is_shared() || processed_.insert(&node.held()); },
        [this](const std::string& reference) { return !resolve(reference, false); });
    if (!resolved) return false;
    // A fragment whose references all lead to one target takes what the first such fragment
    // took.
    const TargetPath* first_path = nullptr;
    if (targets_.size() == 1 && pending_.size() == 1 &&
        pending_.front().path->tokens.size() <= kMaxReachTokens) {
      one = reach_of(*pending_.front().node);
      if (one == nullptr || one->broken) return false;
      closure_ = one->closure.load(std::memory_order_acquire);
      if (closure_ != nullptr) {
        fragile_ = fragile_ || closure_->fragile;
        return true;
      }
      first_path = targets_.front().path;
      first_node_ = targets_.front().node;
    }
    while (!pending_.empty()) {
      const Target target = pending_.back();
      pending_.pop_back();
      // Reaches are kept only for targets near the top of the document (where definitions are
      // kept): a node lies inside few of them, so reading every reach reads the document a few
      // times at most, however the references nest.
      if (target.path->tokens.size() > kMaxReachTokens) return false;
      const SharedTargets::Reach* reach = reach_of(*target.node);
      if (reach == nullptr || reach->broken) return false;
      targets_fragile_ = targets_fragile_ || reach->fragile;
      for (std::size_t i = 0; i < reach->nodes.size(); ++i)
        add_target(reach->nodes[i], &reach->paths[i], false);
    }
    if (one != nullptr) keep_closure(*one, first_path);
    return true;
  }

  bool resolved_any() const { return !targets_.empty(); }
  // Whether a reference met is fragile (ReferenceLocator::fragile).
  bool fragile() const { return fragile_ || targets_fragile_; }

  // The members the fragment takes as kept for its targets, or null: build_mirror places them.
  const Value* kept_mirror() const { return closure_ != nullptr ? closure_->mirror : nullptr; }

  // The copies, each target at its document pointer, nested targets copied once with their
  // outermost enclosing target.
  Value build_mirror() {
    if (closure_ != nullptr && closure_->mirror != nullptr) return *closure_->mirror;
    if (built_) return std::move(*built_);
    Value mirror = Value::object();
    if (closure_ != nullptr) {
      for (const Target& target : closure_->targets) place(mirror, *target.path, *target.node, false);
      return mirror;
    }
    sort_targets();
    for (const Target& target : targets_) place(mirror, *target.path, *target.node, true);
    return mirror;
  }

 private:
  // `walk`: the target's members are walked here (pushed on the stack); otherwise its reach is
  // taken later.
  std::optional<HydrationError> resolve(const std::string& reference, bool walk) {
    if (visited_.contains(reference)) return std::nullopt;
    const Value* target = nullptr;
    if (auto error = locator_.locate(reference, document_, target)) return error;
    fragile_ = fragile_ || locator_.fragile();
    visited_.insert(reference);
    if (target_nodes_.contains(target)) return std::nullopt;
    TargetPath& path = scratch_.next_path();
    locator_.fill_path(path);
    add_target(target, &path, walk);
    return std::nullopt;
  }

  void add_target(const Value* target, const TargetPath* path, bool walk) {
    if (!target_nodes_.insert(target)) return;
    targets_.push_back(Target{target, path});
    if (!is_container(*target)) return;
    // The target's own references are met after the referring node's other members.
    if (walk) {
      stack_.push_back(target);
    } else {
      pending_.push_back(Target{target, path});
    }
  }

  // The target's reach, read now unless the shared targets hold it; null when they hold one
  // read against another document.
  const SharedTargets::Reach* reach_of(const Value& target) {
    if (const SharedTargets::Reach* kept = shared_->reach_of(document_, target)) return kept;
    auto reach = std::make_unique<SharedTargets::Reach>();
    reach->document = &document_;
    NodeSet& nodes = scratch_.reach_nodes;
    TextSet& references = scratch_.reach_references;
    nodes.clear(Scratch::kKeptItems);
    references.clear(Scratch::kKeptItems);
    walk_references(
        target, scratch_.walk, [](const Value&) { return true; },
        [&](const std::string& reference) {
          if (!references.insert(reference)) return true;
          const Value* found = nullptr;
          if (locator_.locate(reference, document_, found)) {
            reach->broken = true;
            return false;
          }
          reach->fragile = reach->fragile || locator_.fragile();
          if (nodes.insert(found)) {
            reach->nodes.push_back(found);
            locator_.fill_path(reach->paths.emplace_back());
          }
          return true;
        });
    const SharedTargets::Reach* kept = shared_->keep_reach(target, std::move(reach));
    return kept->document == &document_ ? kept : nullptr;
  }

  // What a fragment holds of a target: the shared copy, or a copy of its own.
  Value copy_of(const Value& target) {
    return shared_ != nullptr ? shared_->copy_of(document_, target) : target;
  }

  // The copy placed into a mirror, noting whether it is a shared block.
  Value placed_copy(const Value& target) {
    Value copy = copy_of(target);
    if (!copy.is_shared()) all_shared_ = false;
    return copy;
  }

  // In pointer order, the targets of one container come one after the other, in member order,
  // and a target shares the containers on its way with the one before.
  void sort_targets() {
    std::sort(targets_.begin(), targets_.end(),
              [](const Target& a, const Target& b) { return a.path->pointer < b.path->pointer; });
  }

  // Whether another target encloses the one at `path` (it is then copied with that one).
  bool enclosed(const TargetPath& path) const {
    // The first container is the document itself, never a target.
    for (std::size_t i = 1; i < path.containers.size(); ++i) {
      if (target_nodes_.contains(path.containers[i])) return true;
    }
    return false;
  }

  // The targets of a fragment whose references all lead to the one at `first` (a path of this
  // call's own), as its mirror places them, kept with that target's reach; this call places
  // them from there too, sorted and checked once.
  void keep_closure(const SharedTargets::Reach& one, const TargetPath* first) {
    auto closure = std::make_unique<SharedTargets::Reach::Closure>();
    closure->path = *first;
    closure->fragile = targets_fragile_;
    sort_targets();
    for (const Target& target : targets_) {
      if (enclosed(*target.path)) continue;
      closure->targets.push_back(Target{target.node, target.path == first ? &closure->path : target.path});
    }
    // Placed once per list of targets: kept shared when every target is a block of its own, else
    // taken by this call alone. A few targets are placed for each fragment instead: that costs
    // less than keeping a block, and than looking through it where blocks are looked up.
    if (closure->targets.size() < kFewestSharedTargets) {
      place_closure(*closure);
    } else {
      keep_mirror_of(*closure);
    }
    const SharedTargets::Reach::Closure* kept = nullptr;
    if (one.closure.compare_exchange_strong(kept, closure.get(), std::memory_order_acq_rel)) {
      kept = closure.get();
      one.owned = std::move(closure);
      give_closure_around(*kept);
    }
    closure_ = kept;
  }

  // The closure's targets placed for this call alone.
  void place_closure(const SharedTargets::Reach::Closure& closure) {
    Value mirror = Value::object();
    for (const Target& target : closure.targets) place(mirror, *target.path, *target.node, false);
    built_ = std::move(mirror);
  }

  // The closure's members kept shared (placed now unless kept for the same targets already), or
  // placed for this call alone where a target is a scalar.
  void keep_mirror_of(SharedTargets::Reach::Closure& closure) {
    std::vector<const Value*> nodes;
    nodes.reserve(closure.targets.size());
    for (const Target& target : closure.targets) nodes.push_back(target.node);
    closure.mirror = shared_->mirror_of(nodes);
    if (closure.mirror == nullptr) {
      Value mirror = Value::object();
      all_shared_ = true;
      for (const Target& target : closure.targets) place(mirror, *target.path, *target.node, false);
      if (all_shared_) {
        for (auto& member : mirror.as_object()) member.second = Value::shared(std::move(member.second));
        closure.mirror = shared_->keep_mirror(std::move(nodes), std::move(mirror));
      } else {
        built_ = std::move(mirror);
      }
    }
  }

  // Gives `closure` (just found for the fragment's one target) to every target of this call that
  // reaches that target back, unless it has one: each takes the same targets.
  void give_closure_around(const SharedTargets::Reach::Closure& closure) {
    // Most targets are reached back by none (definitions mostly refer downwards): looked for
    // first, without the tables.
    bool referred_back = false;
    for (const Target& target : targets_) {
      if (target.node == first_node_ || !is_container(*target.node)) continue;
      const SharedTargets::Reach* reach = shared_->reach_of(document_, *target.node);
      if (reach == nullptr) return;
      if (std::find(reach->nodes.begin(), reach->nodes.end(), first_node_) != reach->nodes.end()) {
        referred_back = true;
        break;
      }
    }
    if (!referred_back) return;
    const std::size_t count = targets_.size();
    util::FlatTable<const Value*, std::uint32_t> number;
    number.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      number.try_emplace(targets_[i].node, static_cast<std::uint32_t>(i));
    // The references the other way round, by the target referred to (as offsets into `from`).
    std::vector<const SharedTargets::Reach*> reaches(count, nullptr);
    std::vector<std::uint32_t> starts(count + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
      if (!is_container(*targets_[i].node)) continue;
      reaches[i] = shared_->reach_of(document_, *targets_[i].node);
      if (reaches[i] == nullptr) return;
      for (const Value* node : reaches[i]->nodes) {
        const std::uint32_t* to = number.find(node);
        if (to == nullptr) return;
        ++starts[*to + 1];
      }
    }
    for (std::size_t i = 0; i < count; ++i) starts[i + 1] += starts[i];
    std::vector<std::uint32_t> from(starts[count]);
    std::vector<std::uint32_t> filled(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
      if (reaches[i] == nullptr) continue;
      for (const Value* node : reaches[i]->nodes)
        from[filled[*number.find(node)]++] = static_cast<std::uint32_t>(i);
    }
    const std::uint32_t* start = number.find(first_node_);
    if (start == nullptr) return;
    std::vector<bool> met(count, false);
    std::vector<std::uint32_t> queue{*start};
    met[*start] = true;
    for (std::size_t at = 0; at < queue.size(); ++at) {
      const std::uint32_t to = queue[at];
      for (std::uint32_t k = starts[to]; k < starts[to + 1]; ++k) {
        const std::uint32_t by = from[k];
        if (met[by]) continue;
        met[by] = true;
        queue.push_back(by);
        const SharedTargets::Reach::Closure* none = nullptr;
        reaches[by]->closure.compare_exchange_strong(none, &closure, std::memory_order_acq_rel);
      }
    }
  }

  // Copies the target into the mirror at its path, creating the containers on the way, unless
  // (`check`) another target encloses it.
  void place(Value& mirror, const TargetPath& path, const Value& target, bool check) {
    const std::vector<std::string>& tokens = path.tokens;
    const std::vector<const Value*>& document_path = path.containers;
    if (check && enclosed(path)) return;
    // The mirror's containers the previous target passed through hold for as many leading
    // tokens as the two share (never its own copy: no target encloses this one).
    std::size_t level = 0;
    if (placed_ != nullptr) {
      const std::size_t most = std::min(placed_->size(), tokens.size()) - 1;
      while (level < most && (*placed_)[level] == tokens[level]) ++level;
    }
    mirror_path_.resize(level + 1);
    mirror_path_[0] = &mirror;
    Value* m = mirror_path_[level];
    // The copy goes in as the last member is made; a member found there already takes it after.
    bool copied = false;
    for (std::size_t i = level; i < tokens.size(); ++i) {
      const std::string& token = tokens[i];
      const Value* container = document_path[i];
      const bool last = i + 1 == tokens.size();
      auto made = [&] {
        if (!last) return placeholder_for(*document_path[i + 1]);
        copied = true;
        return placed_copy(target);
      };
      Value* next_m;
      if (container->is_object()) {
        if (!m->is_object()) invariant_failed("Container is an object");
        json::Object& members = m->as_object();
        if (members.empty() || members.back().first < token) {
          // Targets come in pointer order: most members go in last.
          next_m = &members.emplace_back(token, made()).second;
        } else {
          next_m = m->find(token);
          if (next_m == nullptr) next_m = &m->insert(token, made());
        }
      } else {
        std::size_t index = *parse_index(token);
        if (m->is_array()) {
          json::Array& elements = m->as_array();
          while (elements.size() <= index)
            elements.push_back(placeholder_for(container->as_array()[elements.size()]));
          next_m = &elements[index];
        } else if (m == &mirror) {
          // A document that is itself an array: its elements go in under their index text,
          // which a pointer into the fragment resolves just the same.
          next_m = m->find(token);
          if (next_m == nullptr) next_m = &m->insert(token, made());
        } else {
          invariant_failed("Container is an array");
        }
      }
      m = next_m;
      if (!last) mirror_path_.push_back(m);
    }
    if (!copied) *m = placed_copy(target);
    placed_ = &tokens;
  }

  const Value& document_;
  SharedTargets* shared_;
  util::ThreadScratch<Scratch> taken_;  // the thread's, or (in a hydration within another) one of its own
  Scratch& scratch_ = *taken_;
  std::vector<const Value*>& stack_ = scratch_.stack;
  std::vector<Target>& pending_ = scratch_.pending;  // targets whose reach is still to be taken
  // What a fragment whose references all lead to one target takes, kept from an earlier one.
  const SharedTargets::Reach::Closure* closure_ = nullptr;
  const Value* first_node_ = nullptr;  // the one target of a fragment that finds its closure
  NodeSet& processed_ = scratch_.processed;
  TextSet& visited_ = scratch_.visited;  // views of "$ref" texts, alive for the call
  NodeSet& target_nodes_ = scratch_.target_nodes;
  std::vector<Target>& targets_ = scratch_.targets;
  // While the mirror is built: the tokens of the target placed last, and the mirror's containers
  // on the way to it.
  const std::vector<std::string>* placed_ = nullptr;
  std::vector<Value*>& mirror_path_ = scratch_.mirror_path;
  bool all_shared_ = true;        // every copy placed so far is a shared block
  bool fragile_ = false;          // a reference met or in the closure taken is
  bool targets_fragile_ = false;  // a reference of a target whose reach was taken is
  // The mirror this call placed while keeping its closure, when it could not be kept shared.
  std::optional<Value> built_;
  ReferenceLocator& locator_ = scratch_.locator;
};

// The targets of `fragment`, found by `hydrator` through the shared targets' reaches where it
// can, else by walking them (which tells the first broken reference met).
std::optional<HydrationError> find_targets(std::optional<Hydrator>& hydrator, const Value& fragment,
                                           const Value& document, SharedTargets* shared, bool* fragile) {
  hydrator.emplace(document, shared);
  if (!hydrator->collect_through_reaches(fragment)) {
    hydrator.emplace(document, shared);
    if (auto error = hydrator->collect(fragment)) return error;
  }
  if (fragile != nullptr) *fragile = hydrator->fragile();
  return std::nullopt;
}

}  // namespace

Hydrated hydrate(json::Value fragment, const json::Value& document, SharedTargets* shared, bool* fragile) {
  std::optional<Hydrator> hydrator;
  if (auto error = find_targets(hydrator, fragment, document, shared, fragile)) return std::move(*error);
  if (!hydrator->resolved_any()) return fragment;
  if (fragment.is_null()) fragment = Value::object();
  // An array fragment has no member names to take the copies; it is handed back as it is, and
  // whoever compiles it reports its references.
  if (!fragment.is_object()) return fragment;
  Value mirror = hydrator->build_mirror();
  if (!mirror.is_object()) invariant_failed("Should be an object");
  for (auto& member : mirror.as_object()) fragment.insert(std::move(member.first), std::move(member.second));
  return fragment;
}

namespace {

// Fewer nodes than this are copied one by one: the thread's kept boxes make that cheaper than a
// block of their own.
constexpr std::size_t kFewNodes = 16;

bool has_few_nodes(const Value& tree) {
  std::size_t nodes = 0;
  util::InlineStack<const Value*, 16> stack;
  stack.push(&tree);
  while (!stack.empty()) {
    const Value* node = stack.pop();
    if (++nodes >= kFewNodes) return false;
    if (node->is_array()) {
      for (const Value& element : node->as_array()) stack.push(&element);
    } else if (node->is_object()) {
      for (const auto& member : node->as_object()) stack.push(&member.second);
    }
  }
  return true;
}

}  // namespace

Hydrated hydrate_copy(const json::Value& fragment, const json::Value& document, SharedTargets* shared,
                      bool* fragile) {
  if (has_few_nodes(fragment)) return hydrate(Value(fragment), document, shared, fragile);
  std::optional<Hydrator> hydrator;
  if (auto error = find_targets(hydrator, fragment, document, shared, fragile)) return std::move(*error);
  // As for hydrate: an array fragment comes back as it is.
  if (!hydrator->resolved_any() || !(fragment.is_null() || fragment.is_object())) {
    return Value::whole_within(document, fragment);
  }
  Value built;
  const Value* mirror = hydrator->kept_mirror();
  if (mirror == nullptr) {
    built = hydrator->build_mirror();
    mirror = &built;
  }
  if (!mirror->is_object()) invariant_failed("Should be an object");
  // A null fragment is an object of the targets' members alone.
  if (fragment.is_null()) return mirror == &built ? std::move(built) : *mirror;
  return Value::copied_whole(fragment, mirror->as_object());
}

}  // namespace vt::hydration
