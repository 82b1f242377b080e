// Raising entries to valid only (trivially true for schema nodes) where every keyword below
// them is valid only, once a schema's walk has placed them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "jcover/keyword_entries.h"

namespace vt::jcover {

// What the keyword entries at and below `pointer` amount to for the entries above it: whether
// there is a keyword among them, and whether every one is valid only.
struct KeywordSummary {
  std::string_view pointer;
  std::size_t depth = 0;  // how many "/" the pointer holds
  bool any_keyword = false;
  bool all_valid_only = true;
};
// The summary of a shared part's entries (propagated already), the part lying at `pointer`.
KeywordSummary summarize_keywords(std::string_view pointer, const KeywordEntries& entries);

// Raises a keyword or schema node of polarity both/normal to valid only/trivially true when it
// has keyword entries below it and every one of them is valid only. Deeper entries are settled
// first, so a raised keyword counts for its ancestors.
//
// `parts` stand for the entries of shared parts kept apart from `entries` (none of them at or
// below another's pointer or an entry's): each counts for the entries above it as one keyword
// at its pointer that is valid only when all of the part's are.
void propagate_valid_only(KeywordEntries& entries, std::span<const KeywordSummary> parts = {});

}  // namespace vt::jcover
