// ECMA patterns: parsing, compiling and searching never crash or stall, whatever the pattern
// and subject. Input: pattern NUL subject; both are capped so one run stays short.
#include "fuzz_support.h"
#include "regex/parser.h"
#include "regex/regex.h"

using namespace vt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto fields = fuzz::split_fields(fuzz::as_text(data, size), 2);
  std::string_view pattern = fuzz::field(fields, 0);
  std::string_view subject = fuzz::field(fields, 1);
  if (pattern.size() > 2048 || subject.size() > 4096) return 0;

  auto ast = regex::parse(pattern);
  fuzz::check(ast.ok() == regex::is_valid_ecma_regex(pattern), "is_valid_ecma_regex disagrees with parse");
  regex::ParseOptions strict;
  strict.nest_limit = 8;
  strict.allow_back_references = false;
  strict.allow_look_around = false;
  strict.dot_excludes_only_line_feed = true;
  auto strict_ast = regex::parse(pattern, strict);
  if (strict_ast.ok()) fuzz::check(ast.ok(), "accepted under stricter options only");

  auto compiled = regex::Regex::compile(pattern);
  if (!compiled.ok()) return 0;
  fuzz::check(ast.ok(), "compiled a pattern the parser rejects");
  regex::MatchOutcome alone = compiled->search_outcome(subject);
  (void)compiled->search_outcome(pattern);
  (void)compiled->search_outcome(std::string_view());
  // Under a shared budget the answer may only turn into BudgetExceeded, never into another one.
  regex::SearchBudget budget;
  for (int i = 0; i < 6; ++i) {
    regex::MatchOutcome shared = compiled->search_outcome(subject, budget);
    fuzz::check(shared == alone || shared == regex::MatchOutcome::BudgetExceeded,
                "shared budget changed the answer");
  }
  return 0;
}
