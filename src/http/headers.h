// Header names compared without regard to case: a hash map keyed by the Unicode lower-case
// form of the name, each map with its own random hash seed. Names are lower-cased on the fly
// (next_lowercase_char) rather than copied. A map of a few short names, as nearly every request
// and response has, is searched in order instead, without hashing anything (nor drawing its
// seed); it becomes a hash map at its seventeenth entry or its first long name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/unicode_lower.h"

namespace vt::http {

// ascii folds only 'A'-'Z' and is meant for names known to be pure ASCII, for which it gives
// the same answers as unicode. Every key the system makes itself is unicode.
enum class FoldKind : std::uint8_t { ascii, unicode };

struct HeaderKey {
  FoldKind kind = FoldKind::unicode;
  std::string name;  // as first inserted

  static HeaderKey unicode(std::string name) { return {FoldKind::unicode, std::move(name)}; }
  static HeaderKey ascii(std::string name) { return {FoldKind::ascii, std::move(name)}; }
};

// Iteration state over the lower-cased code points of a UTF-8 text; ill-formed bytes read as
// U+FFFD. A code point whose lower-case form is longer yields all of its code points in turn.
struct LowercaseCursor {
  explicit LowercaseCursor(std::string_view text) : text(text) {}

  std::string_view text;
  std::size_t pos = 0;
  LowerMapping pending;            // the rest of a multi-character mapping
  std::uint8_t pending_next = 0;   // next index into pending.chars
  std::uint8_t pending_count = 0;  // 0 when nothing is pending
};

std::optional<char32_t> next_lowercase_char(LowercaseCursor& cursor);

struct HashSeed {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// Seeded hash of the key's lower-case form (ASCII lowering for ascii keys, the Unicode mapping
// re-encoded as UTF-8 for unicode keys) followed by one 0xFF byte.
std::uint64_t hash_header_name(const HeaderKey& key, const HashSeed& seed);

struct HeaderEntry {
  HeaderKey key;
  std::string value;
};

class HeaderMap {
 public:
  HeaderMap() = default;  // allocates nothing until the first insert; no seed until it hashes

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t count);
  // The map's own seed once it hashes its names; zero while it searches them in order.
  const HashSeed& seed() const { return seed_; }

  // Entries in insertion order; callers must not rely on any order.
  std::vector<HeaderEntry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<HeaderEntry>::const_iterator end() const { return entries_.end(); }

  std::optional<std::string> insert(HeaderKey key, std::string value);
  // insert() of a unicode key, the name and value copied straight into their entry; true when
  // an earlier value was replaced.
  bool put(std::string_view name, std::string_view value);
  const std::string* find(std::string_view name) const;

 private:
  static constexpr std::uint32_t kEmpty = 0;
  // The most entries, and the longest name, searched in order. The bounds keep that search
  // within a few thousand byte comparisons, whatever the names.
  static constexpr std::size_t kOrderedEntries = 16;
  static constexpr std::size_t kOrderedNameBytes = 64;

  // Where a name is stored (`index`), or, when it is absent (index == size()), where it goes:
  // its slot and hash once hashed, whether it is pure ASCII while searched in order. Finding a
  // new name that the ordered search cannot take starts hashing.
  struct Place {
    std::size_t index;
    std::size_t slot;
    std::uint64_t hash;
    bool name_ascii;
  };
  Place locate(FoldKind kind, std::string_view name);
  // While searched in order: the index of the entry named `name`, or the entry count.
  std::size_t ordered_index(FoldKind kind, std::string_view name, bool name_ascii) const;
  // An empty entry for the absent name `place` was located for.
  HeaderEntry& add(const Place& place);

  bool hashed() const { return !slots_.empty(); }
  // Hashes every entry and lays out `slot_count` slots (a power of two).
  void start_hashing(std::size_t slot_count);
  void rehash(std::size_t slot_count);
  std::size_t mask() const { return slots_.size() - 1; }

  HashSeed seed_;
  std::vector<HeaderEntry> entries_;
  std::vector<std::uint64_t> hashes_;  // parallel to entries_ once hashed
  std::vector<std::uint32_t> slots_;   // entry index + 1, or kEmpty; size a power of two; empty
                                       // while the entries are searched in order
  std::uint32_t non_ascii_names_ = 0;  // while searched in order: bit i set when the name of
                                       // entry i is not pure ASCII
};

// The header names a reader keeps: those equal, compared as the map compares them, to one of the
// names added, and every name that is not pure ASCII (whose folding is left to the map). A reader
// whose headers only tracing reads keeps those it can look up, and nothing that could change an
// answer of `find` for them.
class HeaderNameSet {
 public:
  void add(std::string_view name);
  bool keeps(std::string_view name) const;
  // keeps() of a name known to be pure ASCII.
  bool keeps_ascii(std::string_view name) const;

 private:
  std::vector<std::string> folded_;  // Unicode lower-case forms, each once, by length then bytes
  std::uint64_t lengths_ = 0;        // bit n set: a form of n bytes (n < 64) is there
};

// Inserts or replaces; returns the replaced value. The stored key keeps its first spelling.
std::optional<std::string> insert_header(HeaderMap& map, HeaderKey key, std::string value);

// The value stored under name, compared by Unicode lower-case form; nullptr when absent.
const std::string* get_header(const HeaderMap& map, std::string_view name);

}  // namespace vt::http
