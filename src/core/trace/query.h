// The query string of one interaction, parsed once before its parameters are traced.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vt::core {

// Names in order of first appearance, each with its values in order of appearance, so every
// walk over the table is deterministic. A query of a few names (nearly every one) is searched in
// order; the index by name is built at the ninth distinct name.
class QueryTable {
 public:
  void append(std::string name, std::string value);
  const std::vector<std::string>* find(std::string_view name) const;
  const std::vector<std::pair<std::string, std::vector<std::string>>>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  static constexpr std::size_t kOrderedNames = 8;

  std::size_t position(std::string_view name) const;  // entries_.size() when absent

  std::vector<std::pair<std::string, std::vector<std::string>>> entries_;
  std::unordered_map<std::string, std::size_t> index_;  // empty while searched in order
};

struct RequestParts {
  QueryTable query;
  // name[key]=value pairs, grouped by name then key (filled only for deepObject operations).
  std::unordered_map<std::string, QueryTable> deep_object;
};

// Fills `parts` from a URL's query component (without '?'); application/x-www-form-urlencoded
// decoding. With `deep_object`, bracketed names are grouped by base name as well.
void parse_query(RequestParts& parts, std::optional<std::string_view> query, bool deep_object);

// (sub-key, first value) of every "name.sub-key" entry with a value, in order of appearance;
// none when there is no such entry.
std::optional<std::vector<std::pair<std::string_view, std::string_view>>> dotted_query_entries(
    const QueryTable& query, std::string_view name);

}  // namespace vt::core
