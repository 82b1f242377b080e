/*
 * Stores query pairs in first-appearance order with room that survives `clear`, and fills them
 * from a query string. position searches entries linearly until index_ exists; entry_for builds
 * index_ when a ninth distinct name arrives, then keeps it current. `clear` resets the counts but
 * usually keeps the entries' strings and vectors for reuse. parse_query either decodes every pair
 * through form_urlencoded_each (deepObject) or splits the text itself, decoding only pairs that
 * need it.
 */
#include "core/trace/query.h"

#include "url/percent.h"

namespace vt::core {

// Returning size_ for an absent name is what tells entry_for to make a new entry.
std::size_t QueryTable::position(std::string_view name) const {
  if (index_.empty()) {
    for (std::size_t i = 0; i < size_; ++i) {
      if (entries_[i].first == name) return i;
    }
    return size_;
  }
  auto it = index_.find(std::string(name));
  return it == index_.end() ? size_ : it->second;
}

std::size_t QueryTable::entry_for(std::string_view name, std::size_t at) {
  if (at != size_) return at;
  if (!index_.empty()) {
    index_.emplace(name, at);
  } else if (size_ == kOrderedNames) {
    for (std::size_t i = 0; i < size_; ++i) index_.emplace(entries_[i].first, i);
    index_.emplace(name, at);
  }
  if (size_ < entries_.size()) {
    // Room kept by `clear`: the name is copied into the buffer already there.
    Entry& entry = entries_[size_];
    entry.first.assign(name);
    entry.second.clear();
  } else {
    entries_.emplace_back(std::string(name), std::vector<std::string>{});
  }
  ++size_;
  return at;
}

void QueryTable::append(std::string name, std::string value) {
  // bytes_ totals every appended name and value, so `clear` can recognise a large query.
  bytes_ += name.size() + value.size();
  const std::size_t at = entry_for(name, position(name));
  entries_[at].second.push_back(std::move(value));
}

void QueryTable::append(std::string_view name, std::string_view value) {
  bytes_ += name.size() + value.size();
  const std::size_t at = entry_for(name, position(name));
  entries_[at].second.emplace_back(value);
}

const std::vector<std::string>* QueryTable::find(std::string_view name) const {
  std::size_t at = position(name);
  return at == size_ ? nullptr : &entries_[at].second;
}

void QueryTable::clear() {
  // For example, room for 17 entries, or more than 4096 bytes of text, is all released.
  if (entries_.size() > kKeptEntries || bytes_ > kKeptBytes) {
    // A large query's room is not kept for the next one.
    entries_ = {};
    index_ = {};
  }
  // Dropping the index makes the next query start with the in-order search.
  if (!index_.empty()) index_.clear();
  size_ = 0;
  bytes_ = 0;
}

namespace {

// A name or value of a query that its form decoding leaves as it is: ASCII without '%' or '+'.
bool decodes_to_itself(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '%' || c == '+') return false;
  }
  return true;
}

}  // namespace

void parse_query(RequestParts& parts, std::optional<std::string_view> query, bool deep_object) {
  if (!query) return;
  if (deep_object) {
    url::form_urlencoded_each(*query, [&parts](std::string name, std::string value) {
      std::size_t open = name.find('[');
      // Only names like f[k] with a non-empty base and key are grouped. "[k]", "f[]" and "f[k" are
      // not grouped, and every pair also goes into the plain table.
      if (open != std::string::npos && open > 0 && name.size() > open + 1 && name.back() == ']') {
        std::string key = name.substr(open + 1, name.size() - open - 2);
        if (!key.empty()) parts.deep_object[name.substr(0, open)].append(std::move(key), value);
      }
      parts.query.append(std::move(name), std::move(value));
    });
    return;
  }
  // The pairs form_urlencoded_each gives; a pair whose texts decode to themselves (nearly every
  // one) goes into the table straight from the query string.
  const std::string_view text = *query;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    // Empty pieces from "&&" or a trailing '&' are skipped, and a piece without '=' gets an empty
    // value.
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    if (decodes_to_itself(name) && decodes_to_itself(value)) {
      parts.query.append(name, value);
    } else {
      parts.query.append(url::form_urlencoded_decode(name), url::form_urlencoded_decode(value));
    }
  }
}

std::optional<std::vector<std::pair<std::string_view, std::string_view>>> dotted_query_entries(
    const QueryTable& query, std::string_view name) {
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  for (const auto& [entry_name, values] : query.entries()) {
    std::string_view text = entry_name;
    // For name "color", "color.R" yields ("R", first value); "color." and "colorR" are skipped.
    if (text.size() > name.size() + 1 && text.starts_with(name) && text[name.size()] == '.' &&
        !values.empty()) {
      pairs.emplace_back(text.substr(name.size() + 1), values.front());
    }
  }
  if (pairs.empty()) return std::nullopt;
  return pairs;
}

}  // namespace vt::core
