/*
 * Evaluates compiled schema nodes and provides their support code: instance locations turned into
 * JSON pointers or looked up in a document, keyword storage handed out from arena blocks, and the
 * thread's current arena. Every node entry in is_valid, trace, first_error and collect goes
 * through a ScopeGuard, which maintains the dynamic scope and the per-run depth and entry
 * counters. Past any limit, the node counts as valid without being evaluated. is_valid and
 * first_error stop at the first failing keyword, while trace runs every keyword so that each one
 * reports to the sink.
 */
#include "jsonschema/internal/node.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "json/pointer.h"
#include "json/writer.h"
#include "util/stack.h"

namespace vt::jsonschema {

void InstanceLocation::append_pointer(std::string& out) const {
  // Segments are linked child to parent; collect them to write root first.
  std::vector<const InstanceLocation*> chain;
  // The loop stops at a null parent or at the root, so the chain holds the leaf first and the
  // root's child last; the reverse walk then writes the root side first.
  for (const InstanceLocation* p = this; p && !p->is_root(); p = p->parent_) chain.push_back(p);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if ((*it)->is_index_) {
      json::append_pointer_segment(out, (*it)->index_);
    } else {
      json::append_pointer_segment(out, (*it)->key_);
    }
  }
}

std::string InstanceLocation::to_pointer() const {
  std::string out;
  append_pointer(out);
  return out;
}

const json::Value* InstanceLocation::find_in(const json::Value& root) const {
  // Segments are linked child to parent: walk down from the root through the chain reversed.
  constexpr std::size_t kInline = 32;
  const InstanceLocation* inline_chain[kInline];
  std::vector<const InstanceLocation*> long_chain;
  std::size_t depth = 0;
  // The depth is counted before filling so the chain can be filled from its end; up to 32 segments
  // use the stack array and need no allocation.
  for (const InstanceLocation* p = this; !p->is_root(); p = p->parent_) ++depth;
  const InstanceLocation** chain = inline_chain;
  if (depth > kInline) {
    long_chain.resize(depth);
    chain = long_chain.data();
  }
  std::size_t at = depth;
  for (const InstanceLocation* p = this; !p->is_root(); p = p->parent_) chain[--at] = p;
  const json::Value* value = &root;
  // An index segment over a non-array, or a key segment over a non-object, yields null, and the
  // loop stops there, so a location that does not fit the document gives null.
  for (std::size_t i = 0; i < depth && value != nullptr; ++i) {
    const InstanceLocation& segment = *chain[i];
    if (segment.is_index_) {
      value = value->is_array() ? value->at(segment.index_) : nullptr;
    } else {
      value = value->is_object() ? value->find(segment.key_) : nullptr;
    }
  }
  return value;
}

namespace internal {

namespace {
thread_local KeywordArena* t_keyword_arena = nullptr;
}  // namespace

void* KeywordArena::allocate(std::size_t size, std::size_t align) {
  // The pad is the distance to the next multiple of align, which assumes align is a power of two:
  // for next_ ending in 5 and align 8, the pad is (-5) & 7 = 3.
  std::size_t pad = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(next_)) & (align - 1);
  if (pad + size > left_) {
    // Each block twice the one before, up to a bound; a larger keyword gets a block of its own.
    const std::size_t grown =
        blocks_.size() >= 7 ? kLargestBlock : std::min(kLargestBlock, kFirstBlock << (blocks_.size() + 1));
    const std::size_t block = std::max(grown, size + align);
    blocks_.push_back(
        std::make_unique_for_overwrite<std::byte[]>(block));  // nothing to zero: keywords fill it
    next_ = blocks_.back().get();
    left_ = block;
    pad = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(next_)) & (align - 1);
  }
  void* place = next_ + pad;
  next_ += pad + size;
  left_ -= pad + size;
  return place;
}

// The previous thread arena is saved here and restored by the destructor, so nested Use scopes
// unwind in order.
KeywordArena::Use::Use(KeywordArena* arena) : outer_(t_keyword_arena) { t_keyword_arena = arena; }
KeywordArena::Use::~Use() { t_keyword_arena = outer_; }
KeywordArena* KeywordArena::current() { return t_keyword_arena; }

Node::~Node() {
  // KeywordDelete only destroys keywords held in an arena; their memory goes away with the arena.
  for (std::uint32_t i = 0; i < count_; ++i) keywords_[i].~KeywordPtr();
  if (keywords_on_heap_) ::operator delete (keywords_, std::align_val_t{alignof(KeywordPtr)});
}

void Node::grow(std::size_t room) {
  keywords_ = move_to_keyword_room(keywords_, count_, room, keywords_on_heap_);
  room_ = static_cast<std::uint32_t>(room);
}

namespace {

// Enters a node: keeps the dynamic scope and the nesting depth.
class ScopeGuard {
 public:
  ScopeGuard(EvalContext& ctx, const Resource* resource) : ctx_(ctx) {
    // A resource is pushed only when scope is tracked and it differs from the top entry, so nested
    // nodes of one resource add it once. entered is never decremented, so it counts every node
    // entered in the run.
    pushed_ = ctx.track_scope && (ctx.scope.empty() || ctx.scope.back() != resource);
    if (pushed_) ctx.scope.push_back(resource);
    ++ctx.depth;
    ++ctx.entered;
  }
  ~ScopeGuard() {
    if (pushed_) ctx_.scope.pop_back();
    --ctx_.depth;
  }
  bool too_deep() const {
    return ctx_.depth > kMaxNodeDepth || ctx_.entered > kMaxNodeEvaluations ||
           util::frame_below(ctx_.stack_floor);
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  EvalContext& ctx_;
  bool pushed_;
};

}  // namespace

bool Keyword::first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                          ValidationError& out) const {
  if (is_valid(v, ctx)) return true;
  return fail(v, at, out);
}

bool Keyword::fail(const json::Value& v, const InstanceLocation& at, ValidationError& out) const {
  out.message = describe(v);
  out.instance_location = at.to_pointer();
  out.schema_location = *location_;
  return false;
}

bool Node::is_valid(const json::Value& v, EvalContext& ctx) const {
  ScopeGuard guard(ctx, resource_);
  if (guard.too_deep()) return true;
  for (const KeywordPtr& keyword : keywords()) {
    if (!keyword->is_valid(v, ctx)) return false;
  }
  return true;
}

bool Node::trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const {
  ScopeGuard guard(ctx, resource_);
  if (guard.too_deep()) return true;
  bool valid = true;
  // The call comes before the && so that every keyword still traces after an earlier failure.
  for (const KeywordPtr& keyword : keywords()) valid = keyword->trace(v, at, ctx) && valid;
  return valid;
}

bool Node::first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                       ValidationError& out) const {
  ScopeGuard guard(ctx, resource_);
  if (guard.too_deep()) return true;
  for (const KeywordPtr& keyword : keywords()) {
    if (!keyword->first_error(v, at, ctx, out)) return false;
  }
  return true;
}

void Node::collect(const json::Value& v, EvalContext& ctx, Evaluated& out, const Keyword* except) const {
  ScopeGuard guard(ctx, resource_);
  if (guard.too_deep()) return;
  for (const KeywordPtr& keyword : keywords()) {
    // Skipping except stops the asking keyword from being evaluated again while its own
    // annotations are gathered.
    if (keyword.get() != except) keyword->collect(v, ctx, out);
  }
}

std::string render(const json::Value& v) {
  std::string text = json::write_compact(v);
  constexpr std::size_t kLimit = 200;
  if (text.size() > kLimit) {
    std::size_t cut = kLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // keep UTF-8 whole
    text.resize(cut);
    text += "...";
  }
  return text;
}

}  // namespace internal
}  // namespace vt::jsonschema
