/*
 * Every path and operation of the coverage model is walked, anything not yet seen is turned into
 * gap records, and the records are sorted for display. operation_gaps adds the operation, response
 * and default-response gaps and hands each parameter to parameter_gaps. uncovered_keywords applies
 * the same keyword test on its own and keeps views into the model instead of copies.
 * uncovered_state, built on is_full, decides every keyword gap in both.
 */
#include "core/reports/gaps.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "core/reports/counting.h"

namespace vt::core::reports {

namespace {

// What a keyword still needs; none when it is full.
std::optional<UncoveredState> uncovered_state(const jcover::KeywordEntry& entry) {
  // This check runs before is_full, so an unseen keyword is a miss whatever its polarity rather
  // than one needing a single side.
  if (entry.valid == 0 && entry.invalid == 0) return UncoveredState::miss;
  if (is_full(entry)) return std::nullopt;
  // The keyword was seen but is not full. For example, a both-way keyword with valid 3 and invalid
  // 0 needs invalid, and a valid-only keyword seen only invalid needs valid.
  return entry.valid > 0 ? UncoveredState::needs_invalid : UncoveredState::needs_valid;
}

GapKind keyword_gap_kind(UncoveredState state) {
  switch (state) {
    case UncoveredState::miss:
      return GapKind::keyword_miss;
    case UncoveredState::needs_invalid:
      return GapKind::keyword_needs_invalid;
    case UncoveredState::needs_valid:
      return GapKind::keyword_needs_valid;
  }
  return GapKind::keyword_miss;
}

void parameter_gaps(http::Method method, const std::string& path, const Parameter& parameter,
                    std::vector<CoverageGap>& gaps) {
  // gap holds the fields shared by every gap of this parameter and is copied for each entry, so it
  // stays unchanged between entries.
  CoverageGap gap;
  gap.method = method;
  gap.path = path;
  gap.location = parameter.location;
  gap.parameter = parameter.name;
  // A parameter that was never present yields one parameter_uncovered gap and nothing for its
  // keywords or examples.
  if (parameter.keywords.presence_count == 0) {
    gap.kind = GapKind::parameter_uncovered;
    gaps.push_back(std::move(gap));
    return;
  }
  for (const auto& [pointer, entry] : parameter.keywords) {
    // Examples are handled before the keyword filter, which keeps only entries of kind keyword. An
    // example counts as used once it is seen valid.
    if (entry.kind == jcover::EntryKind::example) {
      if (entry.valid > 0) continue;
      gaps.push_back(gap);
      gaps.back().kind = GapKind::example_unseen;
      continue;
    }
    // The whole-schema entry and the "/$ref" entry give no gap.
    if (!is_counted_keyword_below_root(pointer, entry)) continue;
    auto state = uncovered_state(entry);
    if (!state) continue;
    gaps.push_back(gap);
    CoverageGap& keyword_gap = gaps.back();
    keyword_gap.kind = keyword_gap_kind(*state);
    keyword_gap.schema_path = pointer;
    // The polarity is kept so that satisfiability_word can show it.
    keyword_gap.satisfiability = entry.polarity;
  }
}

void operation_gaps(http::Method method, const std::string& path, const Operation& operation,
                    std::vector<CoverageGap>& gaps) {
  // An unseen operation is still checked for its responses and parameters below.
  if (operation.hits == 0)
    gaps.push_back(CoverageGap{GapKind::operation_unseen, method, 0, path, {}, {}, {}, {}});
  const ResponseCoverage& responses = operation.response_coverage;
  for (const ResponseEntry& response : responses.responses) {
    // Each status pattern with no count yields a gap whose status is the pattern's text.
    if (response.count > 0) continue;
    gaps.push_back(CoverageGap{
        GapKind::response_uncovered, method, 0, path, status_pattern_text(response.pattern), {}, {}, {}});
  }
  // The default response is only checked when it is declared. It is pushed after the listed
  // responses, so it stays last among gaps with equal sort keys.
  if (responses.has_default && responses.default_response.count == 0) {
    gaps.push_back(CoverageGap{GapKind::response_uncovered, method, 0, path, "default", {}, {}, {}});
  }
  for (const Parameter& parameter : operation.parameters) parameter_gaps(method, path, parameter, gaps);
}

}  // namespace

std::string_view gap_kind_word(GapKind kind) {
  switch (kind) {
    case GapKind::operation_unseen:
      return "operation_unseen";
    case GapKind::response_uncovered:
      return "response_uncovered";
    case GapKind::parameter_uncovered:
      return "parameter_uncovered";
    case GapKind::keyword_miss:
      return "keyword_miss";
    case GapKind::keyword_needs_valid:
      return "keyword_needs_valid";
    case GapKind::keyword_needs_invalid:
      return "keyword_needs_invalid";
    case GapKind::example_unseen:
      return "example_unseen";
  }
  return "operation_unseen";
}

std::string_view satisfiability_word(std::uint8_t polarity) {
  switch (static_cast<jcover::Polarity>(polarity)) {
    case jcover::Polarity::valid_only:
      return "Positive";
    case jcover::Polarity::invalid_only:
      return "Negative";
    default:
      return "Normal";
  }
}

std::string_view uncovered_state_word(UncoveredState state) {
  switch (state) {
    case UncoveredState::miss:
      return "miss";
    case UncoveredState::needs_invalid:
      return "needs_invalid";
    case UncoveredState::needs_valid:
      return "needs_valid";
  }
  return "miss";
}

std::vector<CoverageGap> coverage_gaps(const CoverageModel& model) {
  std::vector<CoverageGap> gaps;
  for (const PathItem& item : model.paths) {
    // position is the cursor that next_method_operation advances through item.methods; it restarts
    // for each path.
    std::size_t position = 0;
    while (auto entry = next_method_operation(item.methods, position)) {
      operation_gaps(entry->first, item.path, *entry->second, gaps);
    }
  }
  // Methods compare by name as text, and kinds by their numbers, so within one operation the
  // operation_unseen gap comes before response gaps and response gaps come before parameter gaps.
  // Two response gaps of one operation have equal keys and keep their response order.
  std::stable_sort(gaps.begin(), gaps.end(), [](const CoverageGap& a, const CoverageGap& b) {
    const auto key = [](const CoverageGap& gap) {
      return std::make_tuple(std::string_view(gap.path), http::method_name(gap.method),
                             static_cast<int>(gap.kind), std::string_view(gap.parameter),
                             std::string_view(gap.schema_path));
    };
    return key(a) < key(b);
  });
  return gaps;
}

std::vector<UncoveredKeyword> uncovered_keywords(const CoverageModel& model) {
  std::vector<UncoveredKeyword> keywords;
  for (const PathItem& item : model.paths) {
    std::size_t position = 0;
    while (auto entry = next_method_operation(item.methods, position)) {
      for (const Parameter& parameter : entry->second->parameters) {
        for (const auto& [pointer, keyword] : parameter.keywords) {
          // Unlike parameter_gaps, presence_count is not checked, so the keywords of a parameter
          // that was never present are listed too.
          if (!is_counted_keyword_below_root(pointer, keyword)) continue;
          auto state = uncovered_state(keyword);
          if (!state) continue;
          // path, parameter and schema_path are views into the model, so the result must not
          // outlive the model or see it changed.
          keywords.push_back(UncoveredKeyword{entry->first, item.path, parameter.name, pointer,
                                              parameter.location, *state, keyword.polarity});
        }
      }
    }
  }
  // The key has no kind, and entries with equal keys keep the order in which the model was walked.
  std::stable_sort(keywords.begin(), keywords.end(),
                   [](const UncoveredKeyword& a, const UncoveredKeyword& b) {
                     const auto key = [](const UncoveredKeyword& keyword) {
                       return std::make_tuple(keyword.path, http::method_name(keyword.method),
                                              keyword.parameter, keyword.schema_path);
                     };
                     return key(a) < key(b);
                   });
  return keywords;
}

}  // namespace vt::core::reports
