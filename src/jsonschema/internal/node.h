// The compiled form of a schema: nodes (one per subschema) holding keyword validators in a
// fixed order, and the evaluation context threaded through a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "jsonschema/options.h"
#include "jsonschema/trace.h"
#include "regex/regex.h"
#include "util/stack.h"

namespace vt::jsonschema::internal {

class Node;

// A schema resource (the document root or a subschema with its own identifier). Evaluation keeps
// the resources it passes through as the dynamic scope that "$dynamicRef" searches.
struct Resource {
  std::string uri;  // absolute, without fragment
  // "$dynamicAnchor" names of this resource with their compiled nodes, filled when some
  // "$dynamicRef" needs them.
  std::vector<std::pair<std::string, const Node*>> dynamic_nodes;

  const Node* dynamic_node(std::string_view name) const {
    for (const auto& [n, node] : dynamic_nodes) {
      if (n == name) return node;
    }
    return nullptr;
  }
};

// Deeper nesting than this (references followed, or subschemas entered) is treated like a
// cycle: the deeper part counts as valid and is not evaluated, so no schema or instance can
// exhaust the stack.
inline constexpr std::size_t kMaxReferenceDepth = 1000;
inline constexpr std::size_t kMaxNodeDepth = 2000;
// Subschemas entered in one run. References reused along several branches ("allOf" of two
// references to a schema that does the same, and so on) multiply the work with every level, so
// a small schema could keep one validation busy for ages; past this many nodes the rest counts
// as valid and is not evaluated, like nesting past the depth limit. Well above what a large
// real instance needs (a node per schema and instance value pair).
inline constexpr std::size_t kMaxNodeEvaluations = 1'000'000;

struct EvalContext {
  TraceSink* sink = nullptr;
  bool track_scope = false;  // only schemas with "$dynamicRef" need the dynamic scope
  std::vector<const Resource*> scope;
  // (target node, instance) pairs being evaluated through references: the cycle guard.
  std::vector<std::pair<const Node*, const json::Value*>> visited;
  std::size_t depth = 0;         // nodes being evaluated
  std::size_t entered = 0;       // nodes entered so far
  regex::SearchBudget patterns;  // shared by every pattern search of the run
  // A frame below this address has less than util::kStackReserve left (0: unknown), asked once
  // per run rather than at every node.
  std::uintptr_t stack_floor = util::stack_reserve_floor();
};

// Keys and items that evaluated successfully, for "unevaluatedProperties"/"unevaluatedItems".
struct Evaluated {
  bool all_properties = false;
  std::vector<std::string_view> properties;
  bool all_items = false;
  std::size_t prefix_items = 0;
  std::vector<std::size_t> items;

  bool has_property(std::string_view name) const {
    if (all_properties) return true;
    for (auto p : properties) {
      if (p == name) return true;
    }
    return false;
  }
  bool has_item(std::size_t i) const {
    if (all_items || i < prefix_items) return true;
    for (auto x : items) {
      if (x == i) return true;
    }
    return false;
  }
};

class Keyword {
 public:
  explicit Keyword(SharedLocation location) : location_(std::move(location)) {}
  virtual ~Keyword() = default;
  Keyword(const Keyword&) = delete;
  Keyword& operator=(const Keyword&) = delete;

  virtual bool is_valid(const json::Value& v, EvalContext& ctx) const = 0;
  // Reports through ctx.sink; never stops early; returns the same as is_valid.
  virtual bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const = 0;
  // The first failure below this keyword, or false with `out` filled. Applicators whose failure
  // is a failure of one child descend into it; the others fail at their own location.
  virtual bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                           ValidationError& out) const;
  // The message of a failure of this keyword itself.
  virtual std::string describe(const json::Value& v) const = 0;
  // Annotations for the unevaluated keywords, for an instance this keyword accepts.
  virtual void collect(const json::Value&, EvalContext&, Evaluated&) const {}

  const SharedLocation& location() const { return location_; }

 protected:
  void report(EvalContext& ctx, const InstanceLocation& at, TraceOutcome outcome) const {
    ctx.sink->on_keyword(at, location_, outcome);
  }
  bool fail(const json::Value& v, const InstanceLocation& at, ValidationError& out) const;

  SharedLocation location_;
};

// A keyword whose outcome depends on the value alone.
class CheckKeyword : public Keyword {
 public:
  using Keyword::Keyword;
  virtual TraceOutcome check(const json::Value& v) const = 0;

  bool is_valid(const json::Value& v, EvalContext&) const override {
    return check(v) != TraceOutcome::invalid;
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    TraceOutcome outcome = check(v);
    report(ctx, at, outcome);
    return outcome != TraceOutcome::invalid;
  }
};

// Where the keywords of one compiled form live: blocks handed out in order and freed together
// with the form, so a compile allocates a few blocks instead of one piece per keyword, and
// tearing the form down frees those few.
class KeywordArena {
 public:
  KeywordArena() = default;
  KeywordArena(const KeywordArena&) = delete;
  KeywordArena& operator=(const KeywordArena&) = delete;

  void* allocate(std::size_t size, std::size_t align);

  // Makes `arena` (may be null: the heap) the one the keywords made on this thread go to while
  // this lives.
  class Use {
   public:
    explicit Use(KeywordArena* arena);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    KeywordArena* outer_;
  };
  // The arena of this thread's compile, or null.
  static KeywordArena* current();

 private:
  static constexpr std::size_t kFirstBlock = 256;
  static constexpr std::size_t kLargestBlock = 64 * 1024;
  // The first block is the arena's own: a small schema's keywords take no allocation.
  alignas(std::max_align_t) std::byte first_[kFirstBlock];
  std::vector<std::unique_ptr<std::byte[]>> blocks_;  // the blocks after the first
  std::byte* next_ = first_;
  std::size_t left_ = kFirstBlock;
};

// Destroys a keyword, freeing it unless its arena holds it.
struct KeywordDelete {
  bool in_arena = false;
  void operator()(Keyword* keyword) const {
    if (in_arena) {
      keyword->~Keyword();
    } else {
      delete keyword;
    }
  }
};
using KeywordPtr = std::unique_ptr<Keyword, KeywordDelete>;

// A keyword's list of items (its subschemas, names, locations), kept where the keyword is: in the
// arena of this thread's compile when the list is made, or on the heap without one. Room for the
// items is asked for up front (a compiler knows how many its keyword takes); pushing past it
// moves them to a larger place.
// Moves the `count` items at `items` to a new place for `room` of them: in the keyword arena of
// the thread's compile, or on the heap outside one. The old place is let go when it was on the
// heap; `on_heap` then tells where the new one is.
template <typename T>
T* move_to_keyword_room(T* items, std::size_t count, std::size_t room, bool& on_heap) {
  KeywordArena* arena = KeywordArena::current();
  void* place = arena != nullptr ? arena->allocate(room * sizeof(T), alignof(T))
                                 : ::operator new (room * sizeof(T), std::align_val_t{alignof(T)});
  T* moved = static_cast<T*>(place);
  for (std::size_t i = 0; i < count; ++i) {
    new (&moved[i]) T(std::move(items[i]));
    items[i].~T();
  }
  if (on_heap) ::operator delete (items, std::align_val_t{alignof(T)});
  on_heap = arena == nullptr;
  return moved;
}

template <typename T>
class KeywordList {
 public:
  KeywordList() = default;
  explicit KeywordList(std::size_t room) { reserve(room); }
  ~KeywordList() { release(); }
  KeywordList(KeywordList&& other) noexcept
      : items_(std::exchange(other.items_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        room_(std::exchange(other.room_, 0)),
        on_heap_(std::exchange(other.on_heap_, false)) {}
  KeywordList& operator=(KeywordList&& other) noexcept {
    if (this != &other) {
      release();
      items_ = std::exchange(other.items_, nullptr);
      size_ = std::exchange(other.size_, 0);
      room_ = std::exchange(other.room_, 0);
      on_heap_ = std::exchange(other.on_heap_, false);
    }
    return *this;
  }
  KeywordList(const KeywordList&) = delete;
  KeywordList& operator=(const KeywordList&) = delete;

  void reserve(std::size_t room) {
    if (room <= room_) return;
    items_ = move_to_keyword_room(items_, size_, room, on_heap_);
    room_ = room;
  }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == room_) reserve(room_ == 0 ? 4 : 2 * room_);
    T* item = new (&items_[size_]) T(std::forward<Args>(args)...);
    ++size_;
    return *item;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return items_; }
  T* end() { return items_ + size_; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + size_; }
  T& operator[](std::size_t index) { return items_[index]; }
  const T& operator[](std::size_t index) const { return items_[index]; }

 private:
  void release() {
    for (std::size_t i = size_; i > 0; --i) items_[i - 1].~T();
    if (on_heap_) ::operator delete (items_, std::align_val_t{alignof(T)});
    items_ = nullptr;
    size_ = room_ = 0;
    on_heap_ = false;
  }

  T* items_ = nullptr;
  std::size_t size_ = 0;
  std::size_t room_ = 0;
  bool on_heap_ = false;
};

// A keyword in the arena of this thread's compile, or on the heap without one.
template <typename T, typename... Args>
KeywordPtr make_keyword(Args&&... args) {
  if (KeywordArena* arena = KeywordArena::current()) {
    void* place = arena->allocate(sizeof(T), alignof(T));
    return KeywordPtr(new (place) T(std::forward<Args>(args)...), KeywordDelete{true});
  }
  return KeywordPtr(new T(std::forward<Args>(args)...), KeywordDelete{false});
}

class Node {
 public:
  Node(SharedLocation location, const Resource* resource)
      : location_(std::move(location)), resource_(resource) {}
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  bool is_valid(const json::Value& v, EvalContext& ctx) const;
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const;
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const;
  // Annotations of all keywords but `except` (the asking unevaluated keyword).
  void collect(const json::Value& v, EvalContext& ctx, Evaluated& out, const Keyword* except = nullptr) const;

  const SharedLocation& location() const { return location_; }
  const Resource* resource() const { return resource_; }
  std::span<const KeywordPtr> keywords() const { return {keywords_, count_}; }
  void add(KeywordPtr keyword) {
    if (count_ == room_) grow(room_ == 0 ? 1 : 2 * room_);
    new (&keywords_[count_]) KeywordPtr(std::move(keyword));
    ++count_;
  }
  void reserve(std::size_t count) {
    if (count > room_) grow(count);
  }

 private:
  // Room for `room` keywords, the ones held moved there: in the arena of this thread's compile
  // (where the keywords go too), or on the heap without one.
  void grow(std::size_t room);

  SharedLocation location_;
  const Resource* resource_;
  KeywordPtr* keywords_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t room_ = 0;
  bool keywords_on_heap_ = false;
};

inline constexpr TraceOutcome kNotApplicable = TraceOutcome::not_applicable;
inline TraceOutcome outcome_of(bool valid) { return valid ? TraceOutcome::valid : TraceOutcome::invalid; }

// Reports a subschema's node location with the subschema's outcome.
inline void report_node(EvalContext& ctx, const InstanceLocation& at, const Node& node, bool valid) {
  ctx.sink->on_keyword(at, node.location(), outcome_of(valid));
}

// Compact JSON of an instance for messages, cut short when long.
std::string render(const json::Value& v);

}  // namespace vt::jsonschema::internal
