// Which keyword entries the reports count, and when a counted keyword is covered: the rule every
// report follows, written once. Where a report deliberately counts otherwise, the difference is
// named here and nowhere else.
#pragma once

#include <string_view>

#include "jcover/keyword_entries.h"

namespace vt::core::reports {

// A counted keyword of a parameter or a request body: an entry of kind keyword other than the
// "$ref" member itself (a reference is followed, never judged on its own). The report model, the
// summary statistics, the Markdown comment, the terminal table and the HTML page count
// parameters by this.
bool is_counted_keyword(std::string_view pointer, const jcover::KeywordEntry& entry);

// The same, leaving out the entry under the empty pointer (the schema as a whole) too. Response
// bodies are counted this way in the report model and the statistics, and so are parameters in
// the views that list what a test could still do (coverage_gaps, uncovered_keywords): no single
// value can be aimed at the whole schema.
bool is_counted_keyword_below_root(std::string_view pointer, const jcover::KeywordEntry& entry);

// A counted keyword is full when it was seen both valid and invalid, or, for a keyword that can
// only be satisfied (only be violated), once it was seen valid (invalid).
bool is_full(const jcover::KeywordEntry& entry);

// The HTML page's parameter sections are more lenient with one-sided keywords: one that can only
// be satisfied or only be violated counts as covered once it was seen at all, whichever way.
// Keywords with both outcomes need both, as for is_full.
bool is_covered_on_page(const jcover::KeywordEntry& entry);

}  // namespace vt::core::reports
