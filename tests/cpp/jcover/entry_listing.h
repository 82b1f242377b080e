// Keyword entries written out as short codes, for comparing what a walk or a propagation left.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "jcover/keyword_entries.h"

namespace vt::jcover {

// "k0".."k2" keyword, "a0".."a2" alternative, "ex" example, "n0".."n2" schema node.
inline std::string code(const KeywordEntry& e) {
  switch (e.kind) {
    case EntryKind::keyword:
      return "k" + std::to_string(e.polarity);
    case EntryKind::alternative:
      return "a" + std::to_string(e.polarity);
    case EntryKind::example:
      return "ex";
    case EntryKind::schema_node:
      return "n" + std::to_string(e.polarity);
    case EntryKind::untraceable:
      return "u" + std::to_string(e.polarity);
  }
  return "?";
}

using Listing = std::vector<std::pair<std::string, std::string>>;

inline Listing listing(const KeywordEntries& entries) {
  Listing out;
  for (const auto& [pointer, e] : entries) out.emplace_back(pointer, code(e));
  std::sort(out.begin(), out.end());
  return out;
}

inline Listing sorted(Listing l) {
  std::sort(l.begin(), l.end());
  return l;
}

}  // namespace vt::jcover
