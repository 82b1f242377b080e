#include "json/value.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <variant>

#include "json/number_format.h"
#include "util/inline_stack.h"
#include "util/word_load.h"

namespace vt::json {

namespace {

// Byte-wise key order; keys that differ in their first byte (most neighbours in a search) are
// told apart without a call.
auto member_less = [](const Member& m, std::string_view key) {
  if (!m.first.empty() && !key.empty() && m.first[0] != key[0]) {
    return static_cast<unsigned char>(m.first[0]) < static_cast<unsigned char>(key[0]);
  }
  return std::string_view(m.first) < key;
};

}  // namespace

// The blocks of boxed numbers, strings, arrays and objects are all of one size. A value tree is
// typically made and taken apart whole (a parsed body: a few thousand blocks, then freed at
// once), which the general allocator serves poorly at that rate; each thread keeps the blocks it
// freed last, up to a bound, and hands them out again. Any thread may free a block any other
// made: every block is an ordinary allocation of kBoxBytes.
constexpr std::size_t kBoxBytes = 32;
static_assert(sizeof(std::string) <= kBoxBytes && sizeof(Array) <= kBoxBytes && sizeof(Object) <= kBoxBytes);
static_assert(alignof(std::string) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
              alignof(Array) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

#if defined(__SANITIZE_ADDRESS__)
#define VT_JSON_KEEP_NO_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_JSON_KEEP_NO_BLOCKS 1
#endif
#endif

class Value::BoxCache {
 public:
#if defined(VT_JSON_KEEP_NO_BLOCKS)
  static constexpr std::size_t kMostBlocks = 0;  // the address sanitizer sees every block freed
#else
  static constexpr std::size_t kMostBlocks = 4096;                   // 128 KiB per thread at most
#endif

  constexpr BoxCache() = default;
  BoxCache(const BoxCache&) = delete;
  BoxCache& operator=(const BoxCache&) = delete;
  // No destructor: the thread's cache stays readable until the thread's storage goes, also for
  // the objects of the thread destroyed after it was drained (see Drain).

  void* take() {
    if (head_ != nullptr) return pop();
    return ::operator new(kBoxBytes);
  }
  void give(void* block) noexcept {
    if (closed_ || held_ == kMostBlocks) {
      ::operator delete(block);
      return;
    }
    if (!armed_) arm();
    auto* free_block = static_cast<FreeBlock*>(block);
    free_block->next = head_;
    head_ = free_block;
    ++held_;
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  void* pop() {
    FreeBlock* block = head_;
    head_ = block->next;
    --held_;
    return block;
  }

  // At the thread's end its blocks go back to the allocator, and values freed later still on this
  // thread (by objects of the thread destroyed after this one) go straight back too.
  struct Drain {
    BoxCache* cache;
    ~Drain() {
      cache->closed_ = true;
      while (cache->head_ != nullptr) ::operator delete(cache->pop());
    }
  };
  // The drain is registered with the first block kept, so that it runs at the thread's end.
  void arm() noexcept {
    armed_ = true;
    thread_local Drain drain{this};
    static_cast<void>(drain);
  }

  FreeBlock* head_ = nullptr;
  std::size_t held_ = 0;
  bool armed_ = false;
  bool closed_ = false;
};
static_assert(std::is_trivially_destructible_v<Value::BoxCache>);

struct Value::SharedBlock {
  Value value;
  std::atomic<std::uint64_t> holders;
  Arena* arena = nullptr;  // a document's root: the arena it belongs to, and is freed with
};

// A document's arena: its values' blocks and element storage, placed one after another in chunks
// of its own, and freed all at once with the arena. Strings keep their characters in the general
// allocator when they are longer than a string holds inline, and a container may hold values of
// its own block (a shared one): the arena keeps a list of the strings and containers it placed,
// and frees what those hold when it goes. Where the values are final as they are made, only the
// strings with characters elsewhere and the objects with such keys are listed: nothing else can
// come to hold anything outside the arena. The block of the document's root and a first chunk
// come in one allocation with the arena, so that a small document (a recorded body) costs one
// allocation.
//
// A shared value copied whole (Value::shared) is kept the same way: in an arena whose first chunk
// is as large as the copy, which is the arena's root, held shared.
class Value::Arena {
 public:
  // The arena of a document read from a text of about `expected_bytes`. A text longer than the
  // first chunk of a small one (a document rather than a recorded body) has its values placed in
  // one chunk made with the arena, as large as such a text's values usually take (twice to three
  // times the text, depending on its indentation and its share of short keys): one allocation
  // where growing chunk by chunk took three or four, each a search of the heap; the pages of it
  // that no value reaches are never touched. The list of what to take apart is made with room
  // for what such a text usually holds, within a bound (it grows as usual past it).
  static Arena* for_document(std::size_t expected_bytes, bool values_final) {
    static_assert(sizeof(Arena) + kFirstChunkBytes <= 1032);
    if (expected_bytes <= kFirstChunkBytes) return make(kFirstChunkBytes, expected_bytes, values_final);
    const std::size_t first =
        std::min(expected_bytes, kChunkAtMost / kValueBytesPerTextByte) * kValueBytesPerTextByte;
    Arena* arena = make(first, expected_bytes, values_final);
    try {
      arena->placed_.reserve(std::min(expected_bytes / kTextBytesPerPlaced, kMostPlacedAhead));
    } catch (...) {
      drop(arena);
      throw;
    }
    return arena;
  }
  // The arena of a copy whose boxes and element storage take `bytes` (rounded as `allocate`
  // rounds), made final (Value's copy makes every value whole before its box), with `outside`
  // strings and objects holding characters outside it.
  static Arena* for_copy(std::size_t bytes, std::size_t outside) {
    Arena* arena = make(bytes, bytes, true);
    try {
      arena->placed_.reserve(outside);
    } catch (...) {
      drop(arena);
      throw;
    }
    return arena;
  }
  // The longest text a string holds inline (a copy of a longer one holds characters outside).
  static inline const std::size_t kInlineString = std::string().capacity();
  static void drop(Arena* arena) noexcept {
    arena->~Arena();
    ::operator delete(arena);
  }
  static std::size_t round_up(std::size_t bytes) { return (bytes + kAlignment - 1) & ~(kAlignment - 1); }

  ~Arena() {
    root_.value.bits_ = 0;  // in the arena, as everything it holds
    for (std::uintptr_t entry : placed_) {
      void* box = reinterpret_cast<void*>(entry & ~kBlockBits);
      switch (static_cast<Tag>(entry & kTagMask)) {
        case kShared: {  // a value held (see hold): its word as it was
          Value held;
          held.bits_ = entry;
          break;
        }
        case kString:
          static_cast<std::string*>(box)->~basic_string();
          break;
        case kArray:
          for (Value& item : *static_cast<Array*>(box)) item.release();
          break;
        case kObject:
          for (Member& member : *static_cast<Object*>(box)) {
            member.first.~basic_string();
            member.second.release();
          }
          break;
        default:
          break;
      }
    }
    for (const Chunk& chunk : chunks_) ::operator delete(chunk.begin);
  }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  void operator delete(void*) = delete;  // see drop()

  void* allocate(std::size_t bytes) {
    bytes = round_up(bytes);
    if (static_cast<std::size_t>(end_ - cursor_) < bytes) grow(bytes);
    void* block = cursor_;
    cursor_ += bytes;
    return block;
  }
  bool owns(const void* block) const {
    const char* at = static_cast<const char*>(block);
    if (at >= first_chunk_ && at < first_end_) return true;
    return std::any_of(chunks_.begin(), chunks_.end(), [at](const Chunk& chunk) {
      return at >= chunk.begin && at < chunk.begin + chunk.size;
    });
  }
  // A box of `T` (a string, an array or an object) made in the arena, and noted for taking apart.
  template <typename T, typename... Args>
  T* place(Args&&... args) {
    void* block = allocate(kBoxBytes);
    if (values_final_) {
      T* box = ::new (block) T(std::forward<Args>(args)...);
      if (holds_outside(*box)) {
        try {
          note(box);
        } catch (...) {
          box->~T();
          throw;
        }
      }
      return box;
    }
    // Room to note it first, so that noting it cannot fail.
    if (placed_.size() == placed_.capacity()) placed_.reserve(placed_.capacity() * 2 + 256);
    T* box = ::new (block) T(std::forward<Args>(args)...);
    note(box);
    return box;
  }
  // Notes a box made in the arena by hand (a copy's), for taking apart; the room is reserved.
  template <typename T>
  void note_placed(T* box) {
    note(box);
  }
  // Holds a copy of the shared value or document root `value` (counted) until the arena goes;
  // the room is reserved.
  void hold(const Value& value) {
    Value copy(value);
    placed_.push_back(static_cast<std::uintptr_t>(std::exchange(copy.bits_, 0)));
  }
  // Whether `value` is a value in this arena (a box of it: null, booleans and short numbers are
  // one word, anywhere).
  bool holds(const Value& value) const {
    return (value.bits_ & kInArena) != 0 && value.tag() != kShared && value.tag() >= kNumber &&
           owns(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(value.bits_ & ~kBlockBits)));
  }
  // The root `root` made here, in the block of the arena's own: the arena goes with its last holder.
  SharedBlock* hold_root(Value root) {
    root_.value = std::move(root);
    root_.holders.store(1, std::memory_order_relaxed);
    root_.arena = this;
    return &root_;
  }

 private:
  static constexpr std::size_t kAlignment = 16;
  static constexpr std::size_t kFirstChunkAtLeast = 256;
  static constexpr std::size_t kChunkAtMost = std::size_t{64} << 20;
  // A document's values take about this many bytes per byte of its text, at most; and it holds
  // about one string or object to take apart per this many bytes of text, at most.
  static constexpr std::size_t kValueBytesPerTextByte = 3;
  static constexpr std::size_t kTextBytesPerPlaced = 64;
  static constexpr std::size_t kMostPlacedAhead = std::size_t{1} << 16;
  static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= kAlignment);

  struct Chunk {
    char* begin;
    std::size_t size;
  };

  // The arena, and its first chunk of `first_bytes` right after it; later chunks hold at least
  // `next_bytes`.
  static Arena* make(std::size_t first_bytes, std::size_t next_bytes, bool values_final) {
    static_assert(sizeof(Arena) % kAlignment == 0);
    first_bytes = round_up(first_bytes);
    char* block = static_cast<char*>(::operator new(sizeof(Arena) + first_bytes));
    return ::new (block) Arena(block + sizeof(Arena), first_bytes, next_bytes, values_final);
  }
  Arena(char* first_chunk, std::size_t first_bytes, std::size_t next_bytes, bool values_final)
      : first_chunk_(first_chunk),
        first_end_(first_chunk + first_bytes),
        cursor_(first_chunk),
        end_(first_end_),
        next_chunk_(std::clamp<std::size_t>(round_up(next_bytes), kFirstChunkAtLeast, kChunkAtMost)),
        values_final_(values_final) {}

  template <typename T>
  void note(T* box) {
    placed_.push_back(reinterpret_cast<std::uintptr_t>(box) | kind_of<T>());
  }

  // Whether a final value holds memory outside the arena: characters of its own, or keys with
  // characters of their own. (A final array holds values of the arena only.)
  static bool holds_outside(const std::string& text) { return text.capacity() > kInlineString; }
  static bool holds_outside(const Array&) { return false; }
  static bool holds_outside(const Object& members) {
    return std::any_of(members.begin(), members.end(),
                       [](const Member& m) { return holds_outside(m.first); });
  }

  template <typename T>
  static constexpr std::uintptr_t kind_of() {
    if constexpr (std::is_same_v<T, Array>) return kArray;
    if constexpr (std::is_same_v<T, Object>) return kObject;
    return kString;
  }

  // A chunk of at least `bytes`: as large as all the chunks so far (the arena doubles), within
  // bounds, unless the request is larger.
  void grow(std::size_t bytes) {
    std::size_t size = std::max(bytes, next_chunk_);
    chunks_.reserve(chunks_.size() + 1);
    char* begin = static_cast<char*>(::operator new(size));
    chunks_.push_back(Chunk{begin, size});
    cursor_ = begin;
    end_ = begin + size;
    total_ += size;
    next_chunk_ = std::min(total_, kChunkAtMost);
  }

  // The arena with its first chunk stays within the largest block the allocator hands out from
  // its per-thread cache (1032 bytes in glibc): a small document's one allocation is then a
  // reuse, not a search of the heap.
  static constexpr std::size_t kFirstChunkBytes = 896;

  alignas(kAlignment) SharedBlock root_{};
  char* first_chunk_;
  char* first_end_;
  char* cursor_;
  char* end_;
  std::size_t next_chunk_;
  bool values_final_;
  std::size_t total_ = 0;
  std::vector<Chunk> chunks_;
  std::vector<std::uintptr_t> placed_;  // box address | kind
};

namespace {

// Element storage out of any arena. The arrays and objects of a value built or copied are mostly
// small, and made and freed in numbers (a schema copied, then dropped with its load); each thread
// keeps the element blocks it freed, by size in steps of 16 bytes up to 256, for its next
// containers, up to a bound. A block of a size kept is allocated rounded up to its step, so
// any thread may keep what another made, and free it to the allocator as an ordinary block.
class ElementCache {
 public:
  static constexpr std::size_t kStep = 16;
  static constexpr std::size_t kSizes = 16;  // 16, 32, ... 256 bytes
#if defined(VT_JSON_KEEP_NO_BLOCKS)
  static constexpr std::size_t kMostBytes = 0;  // the address sanitizer sees every block freed
#else
  static constexpr std::size_t kMostBytes = std::size_t{128} << 10;  // per thread
#endif

  constexpr ElementCache() = default;
  ElementCache(const ElementCache&) = delete;
  ElementCache& operator=(const ElementCache&) = delete;

  void* take(std::size_t bytes) {
    const std::size_t steps = (bytes + kStep - 1) / kStep;
    if (steps - 1 >= kSizes) return ::operator new(bytes);  // (none, or larger than kept)
    if (FreeBlock* block = heads_[steps - 1]) {
      heads_[steps - 1] = block->next;
      held_ -= steps * kStep;
      return block;
    }
    return ::operator new(steps* kStep);
  }
  void give(void* block, std::size_t bytes) noexcept {
    const std::size_t steps = (bytes + kStep - 1) / kStep;
    if (steps - 1 >= kSizes || closed_ || held_ + steps * kStep > kMostBytes) {
      ::operator delete(block);
      return;
    }
    if (!armed_) arm();
    auto* free_block = static_cast<FreeBlock*>(block);
    free_block->next = heads_[steps - 1];
    heads_[steps - 1] = free_block;
    held_ += steps * kStep;
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };

  // As for the boxes: at the thread's end the blocks go back, and later frees go straight back.
  struct Drain {
    ElementCache* cache;
    ~Drain() {
      cache->closed_ = true;
      for (FreeBlock*& head : cache->heads_) {
        while (head != nullptr) ::operator delete(std::exchange(head, head->next));
      }
      cache->held_ = 0;
    }
  };
  void arm() noexcept {
    armed_ = true;
    thread_local Drain drain{this};
    static_cast<void>(drain);
  }

  FreeBlock* heads_[kSizes] = {};
  std::size_t held_ = 0;
  bool armed_ = false;
  bool closed_ = false;
};
static_assert(std::is_trivially_destructible_v<ElementCache>);

// What a thread's values use: the arena of the document being read on this thread, if any, and
// the boxes and element blocks the thread keeps (one look-up of the thread's storage for all).
struct ThreadValues {
  Value::Arena* arena = nullptr;
  Value::BoxCache boxes;
  ElementCache elements;
};
constinit thread_local ThreadValues t_values;

Value::BoxCache& box_cache() { return t_values.boxes; }

template <typename T, typename... Args>
T* make_box(Value::BoxCache& cache, Args&&... args) {
  void* block = cache.take();
  try {
    return ::new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    cache.give(block);
    throw;
  }
}

template <typename T>
void drop_box(T* box, Value::BoxCache& cache) noexcept {
  box->~T();
  cache.give(box);
}

}  // namespace

template <typename T, typename... Args>
Value Value::make_boxed(Tag t, Args&&... args) {
  ThreadValues& values = t_values;
  if (Arena* arena = values.arena)
    return boxed(arena->template place<T>(std::forward<Args>(args)...), t, true);
  return boxed(make_box<T>(values.boxes, std::forward<Args>(args)...), t);
}

void* allocate_elements(std::size_t bytes) {
  ThreadValues& values = t_values;
  if (Value::Arena* arena = values.arena) return arena->allocate(bytes);
  return values.elements.take(bytes);
}

void free_elements(void* block, std::size_t bytes) noexcept {
  // Storage in the arena of the document being read (a vector that grew while it was read) stays
  // there. Nothing else frees arena storage: a document's values are never changed after it is
  // read, nor freed one by one.
  ThreadValues& values = t_values;
  if (Value::Arena* arena = values.arena; arena != nullptr && arena->owns(block)) return;
  values.elements.give(block, bytes);
}

void Value::type_mismatch() { throw std::bad_variant_access(); }

static_assert(std::is_standard_layout_v<Value>);

// The containers left to copy, the first ones in the copy's own frame.
class Value::CopyList : public util::InlineStack<std::pair<Value*, const Value*>, 64> {};

Value Value::shared(Value&& value) {
  if (value.tag() < kNumber || value.is_shared()) return std::move(value);
  // A document's root is shared as a tree of its own, like any value that is not shared.
  if (value.tag() == kShared) return shared(static_cast<const Value&>(value));
  return boxed(new SharedBlock{std::move(value), 1}, kShared);
}

Value Value::shared(const Value& value) {
  if (value.tag() < kNumber || value.is_shared()) return value;
  const Value& tree = value.held();  // a document's root: its tree, copied
  if (!tree.is_container()) return shared(Value(tree));
  return boxed(copy_into_arena(tree, nullptr), kShared);
}

Value::SharedBlock* Value::block_in_place(const Value& document, const Value& value) {
  if (!document.is_block_root()) return nullptr;
  const auto* root =
      reinterpret_cast<const SharedBlock*>(static_cast<std::uintptr_t>(document.bits_ & ~kBlockBits));
  if (root->arena == nullptr || !root->arena->holds(value)) return nullptr;
  // A block of its own whose value is the word of the value in the document's arena (which
  // frees nothing), with the document held until the block goes.
  Arena* view = Arena::for_copy(0, 1);
  view->hold(document);
  Value in_place;
  in_place.bits_ = value.bits_;
  return view->hold_root(std::move(in_place));
}

Value Value::shared_within(const Value& document, const Value& value) {
  if (value.tag() < kNumber || value.is_shared()) return value;
  if (SharedBlock* block = block_in_place(document, value)) return boxed(block, kShared);
  return shared(value);
}

Value Value::whole_within(const Value& document, const Value& value) {
  if (!value.is_container()) return value;
  if (SharedBlock* block = block_in_place(document, value)) return boxed(block, kShared, true);
  return copied_whole(value);
}

Value Value::copied_whole(const Value& value) {
  if (!value.is_container()) return value;  // one word, one box, or held in a block already
  return boxed(copy_into_arena(value, nullptr), kShared, true);
}

Value Value::copied_whole(const Value& object, const Object& added) {
  return boxed(copy_into_arena(object.held(), &added), kShared, true);
}

namespace {

// What a copy made in one arena takes: the boxes and element storage, as the arena places them,
// and the strings and containers the arena notes for taking apart (those holding characters
// outside it, or shared values, which it lets go of with a count).
struct CopySize {
  std::size_t bytes = 0;
  std::size_t noted = 0;
};

bool long_text(const std::string& text) { return text.size() > Value::Arena::kInlineString; }

}  // namespace

// The copy is measured first, so that one chunk holds it all; then placed level by level, each
// container's storage made at once and its scalars in place, and noted before it is filled
// where it will hold anything outside the arena (a copy stopped by a failed allocation is taken
// apart as far as it went).
Value::SharedBlock* Value::copy_into_arena(const Value& tree, const Object* added) {
  // The members of the copy's root: an object's own, merged with `added`, which replace the
  // members of their names.
  auto each_root_member = [&](auto&& visit) {
    const Object& own = tree.as_object();
    auto it = own.begin();
    for (const Member& extra : *added) {
      while (it != own.end() && it->first < extra.first) visit(*it++);
      if (it != own.end() && it->first == extra.first) ++it;
      visit(extra);
    }
    while (it != own.end()) visit(*it++);
  };
  std::size_t root_size = 0;
  bool root_noted = false;
  if (added != nullptr) {
    each_root_member([&](const Member& member) {
      ++root_size;
      root_noted |= long_text(member.first) || member.second.tag() == kShared;
    });
  }

  CopySize size;
  util::InlineStack<const Value*, 64> pending;
  auto measure_child = [&](const Value& child, bool& noted) {
    if (child.tag() == kShared) {
      noted = true;
    } else if (child.tag() >= kNumber) {
      pending.push(&child);
    }
  };
  if (added != nullptr) {
    size.bytes += kBoxBytes;
    if (root_size != 0) size.bytes += Arena::round_up(root_size * sizeof(Member));
    size.noted += root_noted;
    bool noted = false;
    each_root_member([&](const Member& member) { measure_child(member.second, noted); });
  } else {
    pending.push(&tree);
  }
  while (!pending.empty()) {
    const Value* node = pending.pop();
    size.bytes += kBoxBytes;
    bool noted = false;
    if (node->tag() == kNumber || node->tag() == kString) {
      noted = long_text(*node->pointer<std::string>(node->tag()));
    } else if (node->tag() == kArray) {
      const Array& items = *node->pointer<Array>(kArray);
      if (!items.empty()) size.bytes += Arena::round_up(items.size() * sizeof(Value));
      for (const Value& item : items) measure_child(item, noted);
    } else {
      const Object& members = *node->pointer<Object>(kObject);
      if (!members.empty()) size.bytes += Arena::round_up(members.size() * sizeof(Member));
      for (const Member& member : members) {
        noted |= long_text(member.first);
        measure_child(member.second, noted);
      }
    }
    size.noted += noted;
  }

  Arena* arena = Arena::for_copy(size.bytes, size.noted);
  ThreadValues& values = t_values;
  Arena* outer = values.arena;
  values.arena = arena;
  try {
    Value root;
    CopyList copies;
    if (added != nullptr) {
      auto* box = ::new (arena->allocate(kBoxBytes)) Object();
      root = boxed(box, kObject, true);
      box->reserve(root_size);  // the addresses listed in `copies` must not move
      if (root_noted) arena->note_placed(box);
      each_root_member([&](const Member& member) {
        Value& copy = box->emplace_back(member.first, Value()).second;
        if (member.second.is_container()) {
          copies.push({&copy, &member.second});
        } else {
          place_one_level(*arena, copy, member.second, copies);
        }
      });
    } else {
      copies.push({&root, &tree});
    }
    while (!copies.empty()) {
      auto [dst, src] = copies.pop();
      place_one_level(*arena, *dst, *src, copies);
    }
    values.arena = outer;
    return arena->hold_root(std::move(root));
  } catch (...) {
    values.arena = outer;
    Arena::drop(arena);
    throw;
  }
}

// As copy_one_level, into `arena` (the thread's arena while it copies): the copies are marked as
// the arena's, and noted where they hold anything outside it.
void Value::place_one_level(Arena& arena, Value& dst, const Value& src, CopyList& pending) {
  switch (src.tag()) {
    case kNumber:
    case kString: {
      auto* box = ::new (arena.allocate(kBoxBytes)) std::string(*src.pointer<std::string>(src.tag()));
      dst = boxed(box, src.tag(), true);
      if (long_text(*box)) arena.note_placed(box);
      break;
    }
    case kArray: {
      const Array& items = *src.pointer<Array>(kArray);
      auto* box = ::new (arena.allocate(kBoxBytes)) Array(items.size());
      dst = boxed(box, kArray, true);
      if (std::any_of(items.begin(), items.end(), [](const Value& item) { return item.tag() == kShared; })) {
        arena.note_placed(box);
      }
      Array& copy = *box;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].is_container()) {
          pending.push({&copy[i], &items[i]});
        } else {
          place_one_level(arena, copy[i], items[i], pending);
        }
      }
      break;
    }
    case kObject: {
      const Object& members = *src.pointer<Object>(kObject);
      auto* box = ::new (arena.allocate(kBoxBytes)) Object();
      dst = boxed(box, kObject, true);
      box->reserve(members.size());  // the addresses listed in `pending` must not move
      if (std::any_of(members.begin(), members.end(),
                      [](const Member& m) { return long_text(m.first) || m.second.tag() == kShared; })) {
        arena.note_placed(box);
      }
      for (const Member& member : members) {
        Value& copy = box->emplace_back(member.first, Value()).second;
        if (member.second.is_container()) {
          pending.push({&copy, &member.second});
        } else {
          place_one_level(arena, copy, member.second, pending);
        }
      }
      break;
    }
    case kShared:
      hold_shared(dst, src);
      break;
    default:
      dst.bits_ = src.bits_;
      break;
  }
}

void Value::hold_shared(Value& dst, const Value& src) {
  reinterpret_cast<SharedBlock*>(static_cast<std::uintptr_t>(src.bits_ & ~kBlockBits))
      ->holders.fetch_add(1, std::memory_order_relaxed);
  dst.bits_ = src.bits_;
}

void Value::unshare() {
  Value copy(held());
  *this = std::move(copy);
}

// Copies the scalar `src` into `dst`, or makes `dst` a container of `src`'s size whose scalar
// children are copied and whose container children are left null and listed in `pending`.
void Value::copy_one_level(Value& dst, const Value& src, CopyList& pending) {
  switch (src.tag()) {
    case kNumber:
      dst = make_boxed<std::string>(kNumber, *src.pointer<std::string>(kNumber));
      break;
    case kString:
      dst = make_boxed<std::string>(kString, src.as_string());
      break;
    case kArray: {
      const Array& items = src.as_array();
      dst = make_boxed<Array>(kArray, items.size());
      Array& copy = dst.as_array();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].is_container()) {
          pending.push({&copy[i], &items[i]});
        } else {
          copy_one_level(copy[i], items[i], pending);
        }
      }
      break;
    }
    case kObject: {
      // The members are made before the object's box (an arena made for final values notes
      // what an object holds outside it as the box is made); moving them in keeps their places.
      const Object& members = src.as_object();
      Object copy;
      copy.reserve(members.size());  // the addresses listed in `pending` must not move
      for (const Member& member : members) {
        copy.emplace_back(member.first, Value());
        if (member.second.is_container()) {
          pending.push({&copy.back().second, &member.second});
        } else {
          copy_one_level(copy.back().second, member.second, pending);
        }
      }
      dst = make_boxed<Object>(kObject, std::move(copy));
      break;
    }
    case kShared:
      hold_shared(dst, src);
      break;
    default:
      dst.bits_ = src.bits_;
      break;
  }
}

// Level by level with a list of what is left to copy, so the depth of a value costs no stack
// (a document may nest as deep as its reader allows, and a thread's stack may be small).
Value::Value(const Value& other) {
  CopyList pending;
  if (!other.is_container()) {
    copy_one_level(*this, other, pending);
    return;
  }
  pending.push({this, &other});
  try {
    while (!pending.empty()) {
      auto [dst, src] = pending.pop();
      copy_one_level(*dst, *src, pending);
    }
  } catch (...) {
    release();  // what was built so far is a whole value: nulls stand where copies were missing
    throw;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

void Value::free_block() noexcept { free_block(box_cache()); }

void Value::free_block(BoxCache& cache) noexcept {
  switch (tag()) {
    case kNumber:
      drop_box(pointer<std::string>(kNumber), cache);
      break;
    case kString:
      drop_box(pointer<std::string>(kString), cache);
      break;
    case kArray:
      drop_box(pointer<Array>(kArray), cache);
      break;
    case kObject:
      drop_box(pointer<Object>(kObject), cache);
      break;
    case kShared: {
      auto* block = reinterpret_cast<SharedBlock*>(static_cast<std::uintptr_t>(bits_ & ~kBlockBits));
      if (block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (block->arena != nullptr) {
          Arena::drop(block->arena);  // a document's root, or a copy's: its block is the arena's
        } else {
          delete block;
        }
      }
      break;
    }
    default:
      break;
  }
  bits_ = 0;
}

// A container's nested containers are moved out to a list before its block is freed, and taken
// apart one at a time from there, so the depth of a value costs no stack.
void Value::destroy() noexcept {
  if (!is_container()) {
    free_block();
    return;
  }
  // Boxed strings and numbers are freed here too, into the cache looked up once, rather than
  // each through its own destructor.
  BoxCache& cache = box_cache();
  auto take_apart = [&](Value& child, util::InlineStack<Value, 32>& pending) {
    if (!child.frees_block()) return;
    if (child.is_container()) {
      pending.push(std::move(child));
    } else if (child.tag() == kString || child.tag() == kNumber) {
      child.free_block(cache);
    }
  };
  util::InlineStack<Value, 32> pending;
  Value current(std::move(*this));
  for (;;) {
    try {
      if (current.is_array()) {
        for (Value& item : current.as_array()) take_apart(item, pending);
      } else {
        for (Member& member : current.as_object()) take_apart(member.second, pending);
      }
    } catch (...) {
      // Out of memory for the list: the containers still inside are freed by their own
      // destructors, as deep as they go.
    }
    current.free_block(cache);
    if (pending.empty()) break;
    current = pending.pop();
  }
}

Value Value::boolean(bool b) {
  Value v;
  v.bits_ = kBool | (static_cast<std::uint64_t>(b) << kTagBits);
  return v;
}

Value Value::number(std::string_view literal) {
  // A number text never holds a NUL, which marks the end of a short inline text.
  if (literal.size() <= kInlineChars && literal.find('\0') == std::string_view::npos) {
    std::uint64_t chars = 0;
    std::memcpy(&chars, literal.data(), literal.size());
    Value v;
    v.bits_ = kInlineNumber | (chars << 8);
    return v;
  }
  return make_boxed<std::string>(kNumber, literal);
}

Value Value::number(std::string literal) {
  if (literal.size() <= kInlineChars) return number(std::string_view(literal));
  return make_boxed<std::string>(kNumber, std::move(literal));
}

NumberText Value::number_text() const {
  if (tag() == kShared) return held().number_text();
  if (tag() == kInlineNumber) {
    const char* chars = reinterpret_cast<const char*>(&bits_) + 1;
    std::size_t n = 0;
    while (n < kInlineChars && chars[n] != '\0') ++n;
    return NumberText(std::string_view(chars, n));
  }
  return NumberText(*pointer<std::string>(kNumber));
}

Value Value::number(std::int64_t i) { return number(std::string_view(std::to_string(i))); }
Value Value::number(std::uint64_t u) { return number(std::string_view(std::to_string(u))); }

Value Value::number_from_double(double d) {
  if (!std::isfinite(d)) return Value();
  return number(format_shortest_double(d));
}

Value Value::string(std::string s) { return make_boxed<std::string>(kString, std::move(s)); }

Value Value::string(std::string_view text) {
  return make_boxed<std::string>(kString, text.data(), text.size());
}

Value Value::array(Array items) { return make_boxed<Array>(kArray, std::move(items)); }

Value Value::object(Object members) {
  normalize_object(members);
  return make_boxed<Object>(kObject, std::move(members));
}

namespace {

using util::load32;
using util::load64;

// Whether the `n` bytes at `a` and at `b` are the same: texts of up to 16 bytes (keywords, most
// keys) by the words at either end, read without passing the end and without a call.
bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    return load64(a) == load64(b) && load64(a + n - 8) == load64(b + n - 8);
  }
  if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
  if (n == 0) return true;
  return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];  // every byte of 1 to 3
}

// A binary search, for the objects too large to scan (kept apart, so that the scan, by far the
// more frequent, is made without saving registers).
[[gnu::noinline]] const Value* find_sorted(const Object& members, std::string_view key) {
  auto it = std::lower_bound(members.begin(), members.end(), key, member_less);
  if (it == members.end() || it->first.size() != key.size() ||
      !same_bytes(it->first.data(), key.data(), key.size())) {
    return nullptr;
  }
  return &it->second;
}

}  // namespace

const Value* Value::find(std::string_view key) const {
  const Value& value = held();
  if (value.tag() != kObject) return nullptr;
  const Object& members = *value.pointer<Object>(kObject);
  // Schema objects are small: a scan that compares lengths first touches no text for most
  // members, where a binary search compares texts at every step.
  if (members.size() > 8) return find_sorted(members, key);
  for (const Member& member : members) {
    const std::string& name = member.first;
    if (name.size() == key.size() && same_bytes(name.data(), key.data(), key.size())) return &member.second;
  }
  return nullptr;
}

Value* Value::find(std::string_view key) {
  if (!is_object()) return nullptr;
  // A shared value gets its own copy before a member is handed out for changing.
  own();
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

const Value* Value::at(std::size_t index) const {
  if (!is_array() || index >= as_array().size()) return nullptr;
  return &as_array()[index];
}

Value& Value::insert(std::string key, Value value) {
  Object& members = as_object();
  auto it = std::lower_bound(members.begin(), members.end(), std::string_view(key), member_less);
  if (it != members.end() && it->first == key) {
    it->second = std::move(value);
    return it->second;
  }
  it = members.emplace(it, std::move(key), std::move(value));
  return it->second;
}

bool Value::erase(std::string_view key) {
  // Looked up first: a shared value with nothing to erase stays shared.
  if (static_cast<const Value*>(this)->find(key) == nullptr) return false;
  Object& members = as_object();
  auto it = std::lower_bound(members.begin(), members.end(), key, member_less);
  if (it == members.end() || it->first != key) return false;
  members.erase(it);
  return true;
}

std::size_t Value::size() const {
  if (is_array()) return as_array().size();
  if (is_object()) return as_object().size();
  return 0;
}

bool operator==(const Value& a, const Value& b) {
  if (a.tag() == Value::kShared && a.bits_ == b.bits_) return true;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::null:
      return true;
    case Type::boolean:
      return a.as_bool() == b.as_bool();
    case Type::number:
      return a.number_text() == b.number_text();
    case Type::string:
      return a.as_string() == b.as_string();
    case Type::array:
      return a.as_array() == b.as_array();
    case Type::object:
      return a.as_object() == b.as_object();
  }
  return false;
}
void normalize_object(Object& members) {
  // Most objects arrive sorted and unique already (generated documents, our own output).
  // Neighbours mostly differ in their first byte already, which settles it without a call.
  auto out_of_order = [](const Member& x, const Member& y) {
    if (!x.first.empty() && !y.first.empty() && x.first[0] != y.first[0]) {
      return static_cast<unsigned char>(x.first[0]) > static_cast<unsigned char>(y.first[0]);
    }
    return !(x.first < y.first);
  };
  if (std::adjacent_find(members.begin(), members.end(), out_of_order) == members.end()) return;
  // A stable sort keeps the document order among equal keys, so the last one is the one to keep.
  // Small objects, the common case, are insertion-sorted in place (std::stable_sort would
  // allocate a buffer first).
  auto key_less = [](const Member& x, const Member& y) { return x.first < y.first; };
  if (members.size() <= 16) {
    for (auto it = members.begin() + 1; it != members.end(); ++it) {
      auto pos = std::upper_bound(members.begin(), it, *it, key_less);
      if (pos == it) continue;
      Member moving = std::move(*it);
      std::move_backward(pos, it, it + 1);
      *pos = std::move(moving);
    }
  } else {
    std::stable_sort(members.begin(), members.end(), key_less);
  }
  auto out = members.begin();
  for (auto it = members.begin(); it != members.end(); ++it) {
    auto next = it + 1;
    if (next != members.end() && next->first == it->first) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  members.erase(out, members.end());
}

DocumentArena::DocumentArena(std::size_t expected_bytes, Values values)
    : arena_(Value::Arena::for_document(expected_bytes, values == Values::final)), outer_(t_values.arena) {
  t_values.arena = arena_;
}

DocumentArena::~DocumentArena() {
  if (t_values.arena == arena_) t_values.arena = outer_;
  if (arena_ != nullptr) Value::Arena::drop(arena_);
}

Value DocumentArena::string(std::string_view text) {
  return Value::boxed(arena_->place<std::string>(text.data(), text.size()), Value::kString, true);
}

Value DocumentArena::string(std::string&& text) {
  return Value::boxed(arena_->place<std::string>(std::move(text)), Value::kString, true);
}

Value DocumentArena::array(Array items) {
  return Value::boxed(arena_->place<Array>(std::move(items)), Value::kArray, true);
}

Value DocumentArena::object(Object members) {
  normalize_object(members);
  return Value::boxed(arena_->place<Object>(std::move(members)), Value::kObject, true);
}

Value DocumentArena::finish(Value root) {
  t_values.arena = outer_;
  // Null, booleans and short numbers are one word: the arena holds nothing of theirs.
  if (root.tag() < Value::kNumber || (root.bits_ & Value::kInArena) == 0) return root;
  Value::SharedBlock* block = arena_->hold_root(std::move(root));
  arena_ = nullptr;
  return Value::boxed(block, Value::kShared, true);
}

}  // namespace vt::json
