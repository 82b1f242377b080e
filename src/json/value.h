// The JSON value every layer speaks: specifications, schemas and decoded bodies.
//
// Numbers keep their literal text (as read from JSON text, or the canonical decimal text of a
// number made from YAML or Python), so they print exactly as written. Object members are kept
// sorted by key (byte-wise), unique, so every walk over an object visits keys in sorted order.
//
// A value is one machine word, so that a decoded body of many small numbers costs a few times
// its text rather than tens of times: null and booleans live in the word itself, as does the
// text of a number of up to seven characters; longer numbers, strings, arrays and objects live
// in a heap block the word points to (which also keeps their address stable when the value moves).
//
// A value can also be shared (`Value::shared`): copies of it then hold the same block, counted,
// instead of copying the tree. Reading a shared value is reading the value it holds; the first
// change through a mutable accessor gives the changed value a tree of its own (copy on write),
// so sharing never shows, except in memory and in the time a copy takes. Schemas that copy the
// same referenced definitions share them this way.
//
// A document read from text (`DocumentArena`) keeps its blocks, and its arrays' and objects'
// element storage, in one arena of its own: made by bumping a pointer, freed all at once with the
// last holder of the document's root. Its root holds the arena the way a shared value holds its
// block (copies of the root are counted; a change copies the tree out first), but it does not
// count as shared. A copy of any value inside it is a tree of its own, as for any other value.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::json {

enum class Type : std::uint8_t { null, boolean, number, string, array, object };

class Value;

// Element storage of arrays and objects: from the arena of the document being read on this thread,
// if any (see DocumentArena), else from the general allocator through blocks the thread keeps.
// `bytes` is the same when a block is freed as when it was allocated.
void* allocate_elements(std::size_t bytes);
void free_elements(void* block, std::size_t bytes) noexcept;

template <typename T>
struct ElementAllocator {
  using value_type = T;
  ElementAllocator() noexcept = default;
  template <typename U>
  ElementAllocator(const ElementAllocator<U>&) noexcept {}  // NOLINT: converting, as allocators are
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_elements(n * sizeof(T))); }
  void deallocate(T* block, std::size_t n) noexcept { free_elements(block, n * sizeof(T)); }
  friend bool operator==(ElementAllocator, ElementAllocator) noexcept { return true; }
};

// The literal text of a number: a view into its value. The conversion to `std::string` (a copy)
// serves callers that take the text as `const std::string&`.
class NumberText : public std::string_view {
 public:
  explicit NumberText(std::string_view text) : std::string_view(text) {}
  operator std::string() const { return std::string(data(), size()); }  // NOLINT: implicit by design
};

using Array = std::vector<Value, ElementAllocator<Value>>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member, ElementAllocator<Member>>;  // sorted by key, keys unique

class Value {
 public:
  Value() noexcept {}  // null (user-provided: some compilers cannot see a defaulted one inside the class)
  Value(const Value& other);
  Value(Value&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      release();
      bits_ = std::exchange(other.bits_, 0);
    }
    return *this;
  }
  ~Value() { release(); }

  static Value boolean(bool b);
  // `literal` must be a valid JSON number text; it is kept as given.
  static Value number(std::string literal);
  static Value number(std::string_view literal);
  static Value number(const char* literal) { return number(std::string_view(literal)); }
  static Value number(std::int64_t i);
  static Value number(std::uint64_t u);
  // Shortest text that reads back as the same double; NaN and the infinities give null.
  static Value number_from_double(double d);
  static Value string(std::string s);
  // The same, made in its place from a view of its characters (no string made first to move in).
  static Value string(std::string_view text);
  static Value string(const char* text) { return string(std::string_view(text)); }
  static Value array(Array items = {});
  // Sorts the members by key; of several members with one key the last one given wins.
  static Value object(Object members = {});
  // The same value, shared: copies of the result hold one block (any number of threads may copy
  // and read them at once). Null, booleans and short numbers are one word and stay as they are.
  // A value copied to be shared is copied into one block of its own with the storage of its
  // arrays and objects (unless it holds shared values), freed at once with its last holder.
  static Value shared(const Value& value);
  static Value shared(Value&& value);
  // The same for `value`, a value inside the document `document` (a document's root): where it
  // lies in the document's arena, the shared block stands for it where it lies, holding the
  // document (counted) instead of a copy; otherwise it is copied as shared(value) copies it.
  static Value shared_within(const Value& document, const Value& value);
  // `value`, a value inside the document `document` (a document's root), as copied_whole(value)
  // gives it to its holders (a tree of its own, not shared): where it lies in the document's
  // arena, the block stands for it where it lies, holding the document instead of a copy.
  static Value whole_within(const Value& document, const Value& value);
  // A copy of `value` that stands for a tree of its own, made in one block with the storage of
  // its arrays and objects (the shared values it holds are held by count, as a copy holds them):
  // copies of it share the block, counted, and the first change through a mutable accessor
  // gives the changed value a tree of its own first, as for a document's root. It is not shared
  // (`is_shared`). One-word values, strings, numbers and values already held in a block come
  // back as a plain copy would.
  static Value copied_whole(const Value& value);
  // The same for the object `object` with the members of `added` besides its own, each in the
  // place of a member of its name (`added` sorted by key, its keys unique, as an object's are).
  static Value copied_whole(const Value& object, const Object& added);
  // Whether this value stands for a tree held in a block of its own that a change copies out
  // first: a document's root, or a value copied whole.
  bool is_block_root() const { return (bits_ & kBlockBits) == (kShared | kInArena); }
  // Whether this value is held shared (copies made of it share its block). A document's root
  // is not: copies of it share the document, but it stands for a tree of its own.
  bool is_shared() const { return (bits_ & kBlockBits) == kShared; }
  // The value this one stands for: itself, or the value its shared block holds (whose address is
  // the same for every holder of the block).
  const Value& held() const {
    if (tag() != kShared) return *this;
    return *reinterpret_cast<const Value*>(static_cast<std::uintptr_t>(bits_ & ~kBlockBits));
  }

  Type type() const { return kTypeOfTag[held().bits_ & kTagMask]; }
  bool is_null() const { return bits_ == 0; }
  bool is_bool() const { return tag() == kBool; }
  bool is_number() const { return tag() == kInlineNumber || held().tag() == kNumber; }
  bool is_string() const { return held().tag() == kString; }
  bool is_array() const { return held().tag() == kArray; }
  bool is_object() const { return held().tag() == kObject; }

  // Accessors: only valid for the matching type (a mismatch throws std::bad_variant_access).
  bool as_bool() const {
    expect(kBool);
    return (bits_ >> kTagBits) != 0;
  }
  // The literal text; it lives in the value itself for short numbers, so it is valid as long as
  // this value is neither moved nor changed.
  NumberText number_text() const;
  const std::string& as_string() const { return *held().pointer<std::string>(kString); }
  std::string& as_string() { return *own().pointer<std::string>(kString); }
  const Array& as_array() const { return *held().pointer<Array>(kArray); }
  Array& as_array() { return *own().pointer<Array>(kArray); }
  const Object& as_object() const { return *held().pointer<Object>(kObject); }
  // Mutable members: callers keep them sorted and unique (use insert/erase to be safe).
  Object& as_object() { return *own().pointer<Object>(kObject); }

  // Object member lookup by exact key (binary search); nullptr when absent or not an object.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Array element; nullptr when out of range or not an array.
  const Value* at(std::size_t index) const;

  // Insert or replace a member of an object, keeping the order; returns the stored value.
  Value& insert(std::string key, Value value);
  bool erase(std::string_view key);

  // Members of an object or elements of an array; 0 for scalars.
  std::size_t size() const;

  // Structural equality; numbers compare by their literal text.
  friend bool operator==(const Value& a, const Value& b);
  friend class DocumentArena;

  // The boxes a thread freed, kept for its next values (the value's own code uses it).
  class BoxCache;
  // The arena of a document being read (see DocumentArena).
  class Arena;

 private:
  static_assert(std::endian::native == std::endian::little, "inline number text sits above the tag byte");
  static_assert(sizeof(void*) == sizeof(std::uint64_t));

  // The low three bits; heap blocks are at least 8-byte aligned, so pointers leave them free.
  enum Tag : std::uint64_t {
    kNull = 0,
    kBool = 1,          // the value in bit 3
    kInlineNumber = 2,  // up to seven characters in bytes 1..7, NUL-padded
    kNumber = 3,        // std::string*
    kString = 4,        // std::string*
    kArray = 5,         // Array*
    kObject = 6,        // Object*
    kShared = 7,        // SharedBlock*: a value of one of the boxed kinds, held by several
  };
  static constexpr unsigned kTagBits = 3;
  static constexpr std::uint64_t kTagMask = 7;
  // Blocks are 16-byte aligned, which leaves bit 3 of a boxed value's word free: set, it marks a
  // value in a document's arena (freed with the arena, never by itself), or, on a shared value,
  // the root of such a document (its block holds the arena).
  static constexpr std::uint64_t kInArena = 8;
  static constexpr std::uint64_t kBlockBits = kTagMask | kInArena;
  // The kinds of word (the low four bits) whose value frees a block of its own: boxed values out
  // of any arena, shared values, and document roots.
  static constexpr std::uint32_t kFreesBlock = 0x80F8;
  static constexpr std::size_t kInlineChars = 7;
  static constexpr Type kTypeOfTag[8] = {Type::null,   Type::boolean, Type::number, Type::number,
                                         Type::string, Type::array,   Type::object, Type::null};

  // The held value comes first, so a block's address is its value's address.
  struct SharedBlock;

  // This value with a block of its own, ready to be changed.
  Value& own() {
    if (tag() == kShared) unshare();
    return *this;
  }
  void unshare();

  Tag tag() const { return static_cast<Tag>(bits_ & kTagMask); }
  void expect(Tag t) const {
    if (tag() != t) type_mismatch();
  }
  [[noreturn]] static void type_mismatch();
  template <typename T>
  T* pointer(Tag t) const {
    expect(t);
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(bits_ & ~kBlockBits));
  }
  // `block` holds a value of kind `t`; `in_arena` when it is in the arena of the document being
  // read.
  template <typename T>
  static Value boxed(T* block, Tag t, bool in_arena = false) {
    Value v;
    v.bits_ =
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block)) | t | (in_arena ? kInArena : 0);
    return v;
  }
  // A value of kind `t` in a new block of `T` made from `args`: in the arena of the document being
  // read on this thread, if any, else a block of its own.
  template <typename T, typename... Args>
  static Value make_boxed(Tag t, Args&&... args);
  bool frees_block() const { return ((kFreesBlock >> (bits_ & kBlockBits)) & 1u) != 0; }
  void release() noexcept {
    if (frees_block()) destroy();
  }
  // Shared blocks are not containers here: copying or freeing one is a count, not a walk.
  bool is_container() const { return tag() == kArray || tag() == kObject; }
  // The containers left to copy: each copy's place and its original.
  class CopyList;
  static void copy_one_level(Value& dst, const Value& src, CopyList& pending);
  // Makes `dst`, a null, one more holder of the shared block `src` stands for: a copy of a shared value.
  static void hold_shared(Value& dst, const Value& src);
  // The copy of `tree` (with `added`, for an object; see copied_whole) in an arena of its own
  // measured to fit it, held as its root.
  static SharedBlock* copy_into_arena(const Value& tree, const Object* added);
  // A block standing for `value` where it lies in the arena of the document `document`, holding
  // the document; null where that arena does not hold it.
  static SharedBlock* block_in_place(const Value& document, const Value& value);
  static void place_one_level(Arena& arena, Value& dst, const Value& src, CopyList& pending);
  void free_block() noexcept;
  void free_block(BoxCache& cache) noexcept;
  void destroy() noexcept;

  std::uint64_t bits_ = 0;
};

static_assert(sizeof(Value) == 8);

// While one lives, the values made on its thread are placed in an arena of its own (reading a
// document: the readers make one for every text they read). finish() hands the arena to the root
// of the document read; a scope left without finish() frees what was made in it, which must then
// no longer be held anywhere (a reader that fails drops everything it made). Scopes nest.
class DocumentArena {
 public:
  // How the reader makes the values: `changing` when it may change a value after making it (add
  // members, grow a string, move elements out); `final` when every value is complete as it is
  // made and never changed after, which spares the arena the list of what it must take apart.
  enum class Values : std::uint8_t { changing, final };

  // `expected_bytes`: about what the document's values will take (its text's length serves).
  explicit DocumentArena(std::size_t expected_bytes, Values values = Values::changing);
  ~DocumentArena();
  DocumentArena(const DocumentArena&) = delete;
  DocumentArena& operator=(const DocumentArena&) = delete;

  // `root`, made in this scope, holding the arena from now on; the scope places nothing more.
  Value finish(Value root);

  // Until finish(): the values Value::string, Value::array and Value::object make, made in this
  // arena without looking up the thread's (a reader makes one for nearly every byte or two).
  // The arena must be the thread's, as the values' element storage still comes from there.
  Value string(std::string_view text);
  Value string(std::string&& text);
  Value array(Array items = {});
  Value object(Object members = {});

 private:
  Value::Arena* arena_;
  Value::Arena* outer_;
};

// Sorts members by key and drops earlier duplicates (the last member with a key wins).
void normalize_object(Object& members);

}  // namespace vt::json
