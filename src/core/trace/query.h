// The query string of one interaction, parsed once before its parameters are traced.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vt::core {

// Names in order of first appearance, each with its values in order of appearance, so every
// walk over the table is deterministic. A query of a few names (nearly every one) is searched in
// order; the index by name is built at the ninth distinct name. `clear` keeps the room of a small
// table (its entries, their names and value lists), so a table reused request after request
// allocates nothing for queries no bigger than earlier ones.
class QueryTable {
 public:
  using Entry = std::pair<std::string, std::vector<std::string>>;

  void append(std::string name, std::string value);
  // The same for texts still in the query string (copied in, into the room `clear` kept).
  void append(std::string_view name, std::string_view value);
  const std::vector<std::string>* find(std::string_view name) const;
  std::span<const Entry> entries() const { return {entries_.data(), size_}; }
  bool empty() const { return size_ == 0; }
  void clear();

 private:
  static constexpr std::size_t kOrderedNames = 8;
  // What `clear` keeps at most: room for this many entries, after this many bytes of text.
  static constexpr std::size_t kKeptEntries = 16;
  static constexpr std::size_t kKeptBytes = 4096;

  std::size_t position(std::string_view name) const;  // size_ when absent
  // `at` (the name's position), or the new entry made for the name when it is absent.
  std::size_t entry_for(std::string_view name, std::size_t at);

  std::vector<Entry> entries_;  // the first size_ are the table's; the others room kept by `clear`
  std::size_t size_ = 0;
  std::size_t bytes_ = 0;                               // of the texts appended since the last `clear`
  std::unordered_map<std::string, std::size_t> index_;  // empty while searched in order
};

struct RequestParts {
  QueryTable query;
  // name[key]=value pairs, grouped by name then key (filled only for deepObject operations).
  std::unordered_map<std::string, QueryTable> deep_object;

  void clear() {
    query.clear();
    if (!deep_object.empty()) deep_object.clear();  // an empty map's clear still sweeps its buckets
  }
};

// Fills `parts` from a URL's query component (without '?'); application/x-www-form-urlencoded
// decoding. With `deep_object`, bracketed names are grouped by base name as well.
void parse_query(RequestParts& parts, std::optional<std::string_view> query, bool deep_object);

// (sub-key, first value) of every "name.sub-key" entry with a value, in order of appearance;
// none when there is no such entry.
std::optional<std::vector<std::pair<std::string_view, std::string_view>>> dotted_query_entries(
    const QueryTable& query, std::string_view name);

}  // namespace vt::core
