#include "hydration/hydration.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "json/hash.h"
#include "json/pointer.h"
#include "url/percent.h"
#include "util/flat_table.h"
#include "util/inline_stack.h"
#include "util/invariant.h"
#include "util/kept_room.h"
#include "util/utf8.h"

namespace vt::hydration {
namespace {

using json::Value;

struct Utf8Failure {
  std::size_t valid_up_to;
  std::optional<std::size_t> error_length;
};

// Where UTF-8 decoding of `bytes` breaks down, if it does. The length of a bad sequence is the
// number of bytes that could still have started a valid one (at least 1); a text ending inside a
// sequence that was fine so far reports no length.
std::optional<Utf8Failure> find_utf8_failure(std::string_view bytes) {
  // Reference texts are nearly always ASCII, which needs no decoding.
  std::size_t ascii = 0;
  while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  for (std::size_t i = ascii; i < bytes.size();) {
    const util::Utf8Sequence sequence = util::read_utf8_sequence(bytes, i);
    if (!sequence.valid) {
      return Utf8Failure{i, sequence.truncated ? std::nullopt : std::optional<std::size_t>(sequence.length)};
    }
    i += sequence.length;
  }
  return std::nullopt;
}

// Splits a decoded pointer ("/a/b~1c") into its tokens. Only "~1" and "~0" are escapes; any
// other "~" stays as it is, as reference texts in the wild are not always well formed.
// The strings `tokens` held before are written over, keeping their room.
void split_tokens(std::string_view pointer, std::vector<std::string>& tokens) {
  std::size_t count = 0;
  auto next = [&]() -> std::string& {
    if (count == tokens.size()) tokens.emplace_back();
    std::string& token = tokens[count++];
    token.clear();
    return token;
  };
  // pointer starts with "/": the empty piece before it is not a token.
  for (std::size_t i = 1;;) {
    const std::size_t end = std::min(pointer.find('/', i), pointer.size());
    json::append_unescaped_leniently(next(), pointer.substr(i, end - i));
    if (end == pointer.size()) break;
    i = end + 1;  // past the "/"
  }
  tokens.resize(count);
}

// A strict array index: decimal digits, no sign, no leading zero, fits 64 bits.
std::optional<std::size_t> parse_index(std::string_view token) {
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value > SIZE_MAX) return std::nullopt;
  return static_cast<std::size_t>(value);
}

// The document node the tokens name, or nullptr. The containers on the way are left in
// `containers`, the document itself first.
const Value* walk_document(const Value& document, const std::vector<std::string>& tokens,
                           std::vector<const Value*>& containers) {
  containers.clear();
  const Value* node = &document;
  for (const std::string& token : tokens) {
    containers.push_back(node);
    if (node->is_object()) {
      node = node->find(token);
    } else if (node->is_array()) {
      auto index = parse_index(token);
      node = index ? node->at(*index) : nullptr;
    } else {
      node = nullptr;
    }
    if (node == nullptr) return nullptr;
  }
  return node;
}

bool is_container(const Value& v) { return v.is_object() || v.is_array(); }

// Whether the keyword walk might not find the target of a reference, whose pointer decodes to
// `decoded` with these tokens, in the schema validator construction leaves: the walk refuses a
// "~" that escapes nothing, which hydration keeps as it is, and construction takes out "xml"
// members, members of "properties" and elements of "required".
bool fragile_reference(std::string_view decoded, const std::vector<std::string>& tokens) {
  for (std::size_t at = decoded.find('~'); at != std::string_view::npos; at = decoded.find('~', at + 1)) {
    if (at + 1 == decoded.size() || (decoded[at + 1] != '0' && decoded[at + 1] != '1')) return true;
  }
  for (const std::string& token : tokens) {
    if (token == "xml" || token == "properties" || token == "required") return true;
  }
  return false;
}

// Stands in for a document node on the way to a copied target; it takes the node's kind so that a
// later pointer through the same spot finds the container it expects.
Value placeholder_for(const Value& document_node) {
  return document_node.is_array() ? Value::array() : Value::object();
}

constexpr std::size_t kMaxReachTokens = 3;
// The fewest targets a closure keeps its members shared for.
constexpr std::size_t kFewestSharedTargets = 4;

// Where a target lies: the tokens of its pointer, and the pointer written again from them (so
// every spelling of one place gives one text, in which "/" only ever separates tokens).
// The document's containers on the way are kept too: the first is the document itself.
struct TargetPath {
  std::vector<std::string> tokens;
  std::string pointer;
  std::vector<const Value*> containers;
};

// `path` written over with the place whose tokens and containers a walk of the document found.
void fill_target_path(TargetPath& path, const std::vector<std::string>& tokens,
                      const std::vector<const Value*>& containers) {
  path.tokens = tokens;
  path.pointer.clear();
  for (const std::string& token : tokens) json::append_pointer_segment(path.pointer, token);
  path.containers = containers;
}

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

// A target of a reference: the document node and where it lies.
struct Target {
  const Value* node;
  const TargetPath* path;
};

}  // namespace

// The references within one target's own members (not through them): each target once, or the
// mark that one of them is broken. Read once per target and load; a fragment's reach is then the
// closure of these, taken without walking any target again.
struct SharedTargets::Reach {
  const Value* document = nullptr;
  bool broken = false;
  bool fragile = false;  // a reference of its own is (fragile_reference)
  std::vector<const Value*> nodes;
  std::vector<TargetPath> paths;  // of each node, in the same order
  // Every target that a fragment whose references all lead to this one takes, in the order its
  // mirror places them, those another one encloses left out: found by the first such fragment,
  // kept for the next ones. Null until then. The targets that reach this one and that it reaches
  // take the same, so they are given the same closure when it is found (owned by the reach it
  // was found for).
  struct Closure {
    TargetPath path;  // of this target
    std::vector<Target> targets;
    // The members the fragment takes, each held shared, as the shared targets keep them; null
    // where a target is no block of its own (a scalar copy), which then goes in as it is.
    const Value* mirror = nullptr;
    bool fragile = false;  // a reference of the targets is (fragile_reference)
  };
  mutable std::atomic<const Closure*> closure{nullptr};
  mutable std::unique_ptr<const Closure> owned;  // set once, by the thread that found it

  Reach() = default;
  Reach(const Reach&) = delete;
  Reach& operator=(const Reach&) = delete;
  ~Reach() = default;
};

namespace {

// What one hydration keeps while it runs, kept by the thread from one hydration to the next with
// its room (a load hydrates every parameter, body and response schema, most of them small), up
// to a bound.
struct Scratch {
  static constexpr std::size_t kKeptItems = 4096;
  static constexpr std::size_t kKeptPaths = 256;
  static constexpr std::size_t kKeptTokens = 64;

  std::vector<const Value*> stack;
  std::vector<const Value*> walk;  // the walks over the fragment's own nodes and over a target's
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
  std::string decoded;
  std::vector<std::string> tokens;
  std::vector<const Value*> containers;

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
    util::empty_keeping_room(containers, kKeptItems);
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
    if (tokens.size() > kKeptTokens || decoded.capacity() > kKeptItems) std::vector<std::string>().swap(tokens);
    if (decoded.capacity() > kKeptItems) std::string().swap(decoded);
  }
};

class Hydrator {
 public:
  Hydrator(const Value& document, SharedTargets* shared)
      : document_(document), shared_(shared) {}
  Hydrator(const Hydrator&) = delete;
  Hydrator& operator=(const Hydrator&) = delete;

  // Walks the fragment and everything it reaches; the first broken reference is the result.
  std::optional<HydrationError> collect(const Value& fragment) {
    stack_.push_back(&fragment);
    while (!stack_.empty()) {
      const Value* node = stack_.back();
      stack_.pop_back();
      // A document subtree reached along several ways (several references, or a reference to
      // a node that is already inside a copied target) is walked once.
      if (!processed_.insert(node)) continue;
      if (node->is_array()) {
        for (const Value& element : node->as_array()) {
          if (is_container(element)) stack_.push_back(&element);
        }
        continue;
      }
      if (node->size() == 0) continue;
      const Value* ref = node->find("$ref");
      if (ref != nullptr && ref->is_string()) {
        if (auto error = resolve(ref->as_string(), true)) return error;
      }
      push_members(*node);
    }
    return std::nullopt;
  }

  // The same targets as collect, with the shared targets' reaches: only the fragment's own
  // nodes are walked. False when a reference is broken, or a reach cannot be had: the caller
  // then walks the plain way, which also tells the first broken reference met.
  bool collect_through_reaches(const Value& fragment) {
    if (shared_ == nullptr) return false;
    const SharedTargets::Reach* one = nullptr;  // of the fragment's one target, when it has one
    std::vector<const Value*>& stack = scratch_.walk;
    stack.assign(1, &fragment);
    while (!stack.empty()) {
      const Value* node = stack.back();
      stack.pop_back();
      // A part the fragment holds more than once (only a shared one can be) is walked once.
      if (node->is_shared() && !processed_.insert(&node->held())) continue;
      if (node->is_array()) {
        for (const Value& element : node->as_array()) {
          if (is_container(element)) stack.push_back(&element);
        }
        continue;
      }
      if (node->size() == 0) continue;
      const Value* ref = node->find("$ref");
      if (ref != nullptr && ref->is_string()) {
        if (resolve(ref->as_string(), false)) return false;
      }
      for (const auto& member : node->as_object()) {
        if (is_container(member.second)) stack.push_back(&member.second);
      }
    }
    // A fragment whose references all lead to one target takes what the first such fragment
    // took.
    const TargetPath* first_path = nullptr;
    if (targets_.size() == 1 && pending_.size() == 1 && pending_.front().path->tokens.size() <= kMaxReachTokens) {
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
      for (std::size_t i = 0; i < reach->nodes.size(); ++i) add_target(reach->nodes[i], &reach->paths[i], false);
    }
    if (one != nullptr) keep_closure(*one, first_path);
    return true;
  }

  bool resolved_any() const { return !targets_.empty(); }
  // Whether a reference met is fragile (fragile_reference).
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
  // The node `reference` names in the document (its tokens left in tokens_), or the error.
  std::optional<HydrationError> locate(const std::string& reference, const Value*& target) {
    if (reference.size() < 2 || reference[0] != '#' || reference[1] != '/') {
      return HydrationError{HydrationError::Kind::NotLocalReference, reference, 0, std::nullopt};
    }
    const std::string_view pointer = std::string_view(reference).substr(1);
    // Without a '%' there is nothing to decode: the text is copied into the room kept.
    if (pointer.find('%') == std::string_view::npos) {
      decoded_.assign(pointer);
    } else {
      decoded_ = url::percent_decode(pointer);
    }
    if (auto failure = find_utf8_failure(decoded_)) {
      return HydrationError{HydrationError::Kind::PointerNotUtf8, reference, failure->valid_up_to,
                            failure->error_length};
    }
    split_tokens(decoded_, tokens_);
    located_fragile_ = fragile_reference(decoded_, tokens_);
    target = walk_document(document_, tokens_, containers_);
    if (target == nullptr) {
      return HydrationError{HydrationError::Kind::TargetNotFound, reference, 0, std::nullopt};
    }
    return std::nullopt;
  }

  // `walk`: the target's members are walked here (pushed on the stack); otherwise its reach is
  // taken later.
  std::optional<HydrationError> resolve(const std::string& reference, bool walk) {
    if (visited_.contains(reference)) return std::nullopt;
    const Value* target = nullptr;
    if (auto error = locate(reference, target)) return error;
    fragile_ = fragile_ || located_fragile_;
    visited_.insert(reference);
    if (target_nodes_.contains(target)) return std::nullopt;
    TargetPath& path = scratch_.next_path();
    fill_target_path(path, tokens_, containers_);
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
    std::vector<const Value*>& stack = scratch_.walk;
    stack.assign(1, &target);
    while (!stack.empty() && !reach->broken) {
      const Value* node = stack.back();
      stack.pop_back();
      if (node->is_array()) {
        for (const Value& element : node->as_array()) {
          if (is_container(element)) stack.push_back(&element);
        }
        continue;
      }
      if (node->size() == 0) continue;
      const Value* ref = node->find("$ref");
      if (ref != nullptr && ref->is_string() && references.insert(ref->as_string())) {
        const Value* found = nullptr;
        if (locate(ref->as_string(), found)) {
          reach->broken = true;
        } else {
          reach->fragile = reach->fragile || located_fragile_;
          if (nodes.insert(found)) {
            reach->nodes.push_back(found);
            fill_target_path(reach->paths.emplace_back(), tokens_, containers_);
          }
        }
      }
      for (const auto& member : node->as_object()) {
        if (is_container(member.second)) stack.push_back(&member.second);
      }
    }
    const SharedTargets::Reach* kept = shared_->keep_reach(target, std::move(reach));
    return kept->document == &document_ ? kept : nullptr;
  }

  // What a fragment holds of a target: the shared copy, or a copy of its own.
  Value copy_of(const Value& target) { return shared_ != nullptr ? shared_->copy_of(document_, target) : target; }

  // The copy placed into a mirror, noting whether it is a shared block.
  Value placed_copy(const Value& target) {
    Value copy = copy_of(target);
    if (!copy.is_shared()) all_shared_ = false;
    return copy;
  }

  void push_members(const Value& node) {
    for (const auto& member : node.as_object()) {
      if (is_container(member.second)) stack_.push_back(&member.second);
    }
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
    for (std::size_t i = 0; i < count; ++i) number.try_emplace(targets_[i].node, static_cast<std::uint32_t>(i));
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
      for (const Value* node : reaches[i]->nodes) from[filled[*number.find(node)]++] = static_cast<std::uint32_t>(i);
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
          while (elements.size() <= index) elements.push_back(placeholder_for(container->as_array()[elements.size()]));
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
  util::TakenRoom<Scratch> taken_;  // the thread's, or (in a hydration within another) one of its own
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
  bool all_shared_ = true;  // every copy placed so far is a shared block
  bool located_fragile_ = false;  // the reference located last is fragile
  bool fragile_ = false;          // a reference met or in the closure taken is
  bool targets_fragile_ = false;  // a reference of a target whose reach was taken is
  // The mirror this call placed while keeping its closure, when it could not be kept shared.
  std::optional<Value> built_;
  std::string& decoded_ = scratch_.decoded;
  std::vector<std::string>& tokens_ = scratch_.tokens;
  std::vector<const Value*>& containers_ = scratch_.containers;
};

}  // namespace

// The members kept for one list of targets.
struct SharedTargets::Mirror {
  std::uint64_t hash;
  std::vector<const Value*> nodes;
  Value members;
};

SharedTargets::SharedTargets() = default;
SharedTargets::~SharedTargets() = default;

const SharedTargets::Reach* SharedTargets::reach_of(const Value& document, const Value& target) {
  const Reach* kept = reaches_.find(&target);
  return kept != nullptr && kept->document == &document ? kept : nullptr;
}

const SharedTargets::Reach* SharedTargets::keep_reach(const Value& target, std::unique_ptr<Reach> reach) {
  std::lock_guard lock(mutex_);
  if (const Reach* kept = reaches_.find(&target)) return kept;
  return reaches_.add(&target, std::move(reach));
}

namespace {

std::uint64_t hash_nodes(const std::vector<const Value*>& nodes) {
  std::uint64_t hash = nodes.size();
  for (const Value* node : nodes) hash = (hash ^ reinterpret_cast<std::uintptr_t>(node)) * 0x9E3779B97F4A7C15ULL;
  return hash;
}

}  // namespace

const Value* SharedTargets::find_mirror(std::uint64_t hash, const std::vector<const Value*>& nodes) const {
  auto [first, last] = mirrors_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (it->second->nodes == nodes) return &it->second->members;
  }
  return nullptr;
}

const Value* SharedTargets::mirror_of(const std::vector<const Value*>& nodes) {
  const std::uint64_t hash = hash_nodes(nodes);
  std::lock_guard lock(mutex_);
  return find_mirror(hash, nodes);
}

const Value* SharedTargets::keep_mirror(std::vector<const Value*> nodes, Value mirror) {
  const std::uint64_t hash = hash_nodes(nodes);
  std::lock_guard lock(mutex_);
  if (const Value* kept = find_mirror(hash, nodes)) return kept;
  auto kept = std::make_unique<Mirror>(Mirror{hash, std::move(nodes), std::move(mirror)});
  return &mirrors_.emplace(hash, std::move(kept))->second->members;
}

Value SharedTargets::copy_of(const Value& document, const Value& target) {
  if (const Value* kept = copies_.find(&target)) return *kept;
  // Made without the lock: a large target copied does not hold up the other threads' hydrations.
  auto copy = std::make_unique<Value>(Value::shared_within(document, target));
  std::lock_guard lock(mutex_);
  if (const Value* kept = copies_.find(&target)) return *kept;
  return *copies_.add(&target, std::move(copy));
}

std::string HydrationError::message() const {
  switch (kind) {
    case Kind::PointerNotUtf8: {
      std::string text = "Reference pointer is not valid UTF-8: " + reference + " (";
      if (error_length) {
        text += "invalid sequence of " + std::to_string(*error_length) + " byte(s)";
      } else {
        text += "incomplete sequence";
      }
      return text + " at byte " + std::to_string(valid_up_to) + ")";
    }
    case Kind::TargetNotFound:
      return "Reference target not found: " + reference;
    case Kind::NotLocalReference:
      return "Not a local reference: " + reference;
  }
  return reference;
}

Hydrated hydrate(json::Value fragment, const json::Value& document, SharedTargets* shared, bool* fragile) {
  std::optional<Hydrator> hydrator(std::in_place, document, shared);
  if (!hydrator->collect_through_reaches(fragment)) {
    hydrator.emplace(document, shared);
    if (auto error = hydrator->collect(fragment)) return std::move(*error);
  }
  if (fragile != nullptr) *fragile = hydrator->fragile();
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
  std::optional<Hydrator> hydrator(std::in_place, document, shared);
  if (!hydrator->collect_through_reaches(fragment)) {
    hydrator.emplace(document, shared);
    if (auto error = hydrator->collect(fragment)) return std::move(*error);
  }
  if (fragile != nullptr) *fragile = hydrator->fragile();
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
