// ECMA-262 regular expressions for JSON Schema "pattern" (and "patternProperties"), matched with
// PCRE2. The pattern is parsed by parser.h (see there for the accepted syntax) and rewritten
// into PCRE2 syntax that keeps ECMA's meaning: \d and \w ASCII only, \s ECMA's white space, '$'
// only at the very end, '.' not matching \n \r U+2028 U+2029, code-point semantics for
// characters outside the BMP, back-references to groups that did not take part (or are written
// after the reference, or enclose it) matching the empty string.
//
// Known differences from an ECMA engine:
//   - compile() refuses what PCRE2 cannot run, although is_valid_ecma_regex accepts it: a
//     look-behind whose alternatives are not each of fixed length ("(?<=a+)"), a repetition
//     bound above 65535 on a body with a capture group, and patterns whose compiled form passes
//     PCRE2's size limit (e.g. a group repeated tens of thousands of times);
//   - after a repeated group, a back-reference sees the capture of the last round that set it,
//     where ECMA clears captures at the start of every round: "^(?:(a)|b)+\1$" does not match
//     "abb";
//   - a back-reference inside a look-behind is read left to right.
//
// Matching runs under a budget (MatchLimits): a search that exceeds it counts as no match and
// returns promptly, so a catastrophic pattern such as "^(a+)+$" cannot stall the caller. A
// subject that is not valid UTF-8 never matches.
//
// A Regex is immutable after compile(): search() may be called from several threads at once.
// Copies share the compiled code. The JIT code is made at the first search (once, whichever thread
// gets there first), since most compiled patterns are never searched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace vt::regex {

// A search first runs PCRE2's JIT code with a small budget scaled down by the subject length
// (one JIT step may scan the whole subject), then, if that did not settle it, PCRE2's
// interpreter under these limits. One million interpreter steps take roughly 10 ms.
struct MatchLimits {
  std::uint32_t match_limit = 1'000'000;     // backtracking steps of the interpreter
  std::uint32_t depth_limit = 1'000'000;     // nested backtracking points of the interpreter
  std::uint32_t heap_limit_kib = 16 * 1024;  // the interpreter's backtracking memory
};

enum class MatchOutcome : std::uint8_t {
  Match,
  NoMatch,
  BudgetExceeded,  // ran out of MatchLimits (or of memory) before deciding
  InvalidSubject,  // the subject is not valid UTF-8
};

// The searches of one larger task (one validation of a document, say). A search that runs out of
// its budget takes the whole budget, so a catastrophic pattern checked against many values would
// cost that many budgets; after kMaxOverruns exceeded searches, every further search made with
// this object gets a thousandth of the steps. Subjects that settle quickly are not affected.
// Belongs to one caller at a time (it is not for sharing between threads).
class SearchBudget {
 public:
  static constexpr std::uint32_t kMaxOverruns = 4;

  bool reduced() const { return overruns_ >= kMaxOverruns; }

 private:
  friend class Regex;
  std::uint32_t overruns_ = 0;
};

class Regex {
 public:
  // Errors: the parser's message for invalid syntax, or PCRE2's for what it cannot run.
  static Result<Regex> compile(std::string_view ecma_pattern, const MatchLimits& limits = {});

  // Unanchored search: true when the pattern matches somewhere in subject.
  bool search(std::string_view subject) const { return search_outcome(subject) == MatchOutcome::Match; }
  MatchOutcome search_outcome(std::string_view subject) const;
  // The same, under `budget`, which counts this search when it runs out.
  bool search(std::string_view subject, SearchBudget& budget) const {
    return search_outcome(subject, budget) == MatchOutcome::Match;
  }
  MatchOutcome search_outcome(std::string_view subject, SearchBudget& budget) const;

  const std::string& pattern() const;        // as given to compile()
  const std::string& pcre2_pattern() const;  // what PCRE2 compiled

 private:
  struct Compiled;
  explicit Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  MatchOutcome search_within(std::string_view subject, const MatchLimits& limits,
                             std::uint64_t jit_work) const;
  std::shared_ptr<const Compiled> compiled_;
};

// The "regex" format: true when the text is a valid ECMA-262 pattern by the parser's rules.
bool is_valid_ecma_regex(std::string_view pattern);

}  // namespace vt::regex
