#include "regex/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "regex/parser.h"
#include "regex/translate.h"
#include "util/recent_by_text.h"

namespace vt::regex {

namespace {

constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 1024 * 1024;
// Work granted to a JIT search, in steps times subject bytes (see search_within): about 10 ms.
constexpr std::uint64_t kJitWork = 20'000'000;
// What a reduced SearchBudget leaves of the step limits.
constexpr std::uint32_t kReducedShare = 1000;
constexpr std::uint64_t kJitMinSteps = 100;
constexpr std::uint32_t kParensNestLimit = 4000;  // the translation adds wrappers to the ECMA nesting

// Per-thread match state for JIT searches: PCRE2 match data, contexts and JIT stacks are not to be
// shared between threads running at once, the compiled code is. Match data of one ovector pair
// suffices for a yes/no answer, so one object serves every pattern.
struct Scratch {
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;

  Scratch() {
    data = pcre2_match_data_create(1, nullptr);
    context = pcre2_match_context_create(nullptr);
    jit_stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (context != nullptr && jit_stack != nullptr) pcre2_jit_stack_assign(context, nullptr, jit_stack);
  }
  ~Scratch() {
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
    pcre2_match_data_free(data);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

std::string pcre2_error_text(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

MatchOutcome outcome_of(int rc) {
  if (rc >= 0) return MatchOutcome::Match;  // 0: matched, the ovector being too small for the groups
  if (rc == PCRE2_ERROR_NOMATCH) return MatchOutcome::NoMatch;
  if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) return MatchOutcome::InvalidSubject;
  return MatchOutcome::BudgetExceeded;
}

}  // namespace

struct Regex::Compiled {
  std::string pattern;
  std::string pcre2_pattern;
  MatchLimits limits;
  pcre2_code* code = nullptr;
  // Most patterns of a document are never searched, so the JIT compile waits for the first search.
  // pcre2_jit_compile changes the code object, so it runs once, before any thread matches with it.
  mutable std::once_flag jit_once;
  mutable bool jit = false;  // written inside jit_once only

  bool use_jit() const {
    // Without JIT (unsupported platform, or out of executable memory) the interpreter still runs.
    std::call_once(jit_once, [this] { jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0; });
    return jit;
  }

  Compiled() = default;
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() { pcre2_code_free(code); }
};

Result<Regex> Regex::compile(std::string_view ecma_pattern, const MatchLimits& limits) {
  Result<Ast> ast = parse(ecma_pattern);
  if (!ast) return ast.error();
  Result<std::string> translated = to_pcre2_pattern(*ast);
  if (!translated) return translated.error();

  auto compiled = std::make_shared<Compiled>();
  compiled->pattern = std::string(ecma_pattern);
  compiled->pcre2_pattern = std::move(*translated);
  compiled->limits = limits;

  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context == nullptr) return Error{"out of memory compiling regular expression"};
  pcre2_set_parens_nest_limit(context, kParensNestLimit);
  int error = 0;
  PCRE2_SIZE offset = 0;
  // The translation wrote every character as an escape and validated the UTF-8, so the pattern
  // check can be skipped; the subject check stays on (see search_outcome).
  compiled->code = pcre2_compile(
      reinterpret_cast<PCRE2_SPTR>(compiled->pcre2_pattern.data()), compiled->pcre2_pattern.size(),
      PCRE2_UTF | PCRE2_NO_UTF_CHECK | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C | PCRE2_NEVER_UCP,
      &error, &offset, context);
  pcre2_compile_context_free(context);
  if (compiled->code == nullptr)
    return Error{"cannot compile regular expression: " + pcre2_error_text(error)};
  return Regex(std::move(compiled));
}

MatchOutcome Regex::search_outcome(std::string_view subject) const {
  return search_within(subject, compiled_->limits, kJitWork);
}

MatchOutcome Regex::search_outcome(std::string_view subject, SearchBudget& budget) const {
  MatchOutcome outcome;
  if (budget.reduced()) {
    MatchLimits limits = compiled_->limits;  // the step count bounds the time, so only it shrinks
    limits.match_limit = std::max<std::uint32_t>(limits.match_limit / kReducedShare, 1);
    outcome = search_within(subject, limits, kJitWork / kReducedShare);
  } else {
    outcome = search_within(subject, compiled_->limits, kJitWork);
  }
  if (outcome == MatchOutcome::BudgetExceeded && !budget.reduced()) ++budget.overruns_;
  return outcome;
}

MatchOutcome Regex::search_within(std::string_view subject, const MatchLimits& limits,
                                  std::uint64_t jit_work) const {
  Scratch& s = scratch();
  if (s.data == nullptr || s.context == nullptr) return MatchOutcome::BudgetExceeded;
  static const char kEmpty[] = "";
  auto text = reinterpret_cast<PCRE2_SPTR>(subject.data() != nullptr ? subject.data() : kEmpty);
  std::uint32_t options = 0;
  if (compiled_->use_jit()) {
    // One step of the JIT's budget may scan the whole subject, so its step count is scaled down
    // by the subject length; what the JIT cannot settle within that goes to the interpreter,
    // whose steps are small and whose budget therefore bounds the time well.
    std::uint64_t steps = std::max(jit_work / (subject.size() + 1), kJitMinSteps);
    pcre2_set_match_limit(s.context,
                          static_cast<std::uint32_t>(std::min<std::uint64_t>(steps, limits.match_limit)));
    int rc = pcre2_match(compiled_->code, text, subject.size(), 0, 0, s.data, s.context);
    if (rc != PCRE2_ERROR_MATCHLIMIT && rc != PCRE2_ERROR_JIT_STACKLIMIT) return outcome_of(rc);
    options = PCRE2_NO_JIT | PCRE2_NO_UTF_CHECK;  // the JIT run has checked the UTF-8
  }
  pcre2_set_match_limit(s.context, limits.match_limit);
  pcre2_set_depth_limit(s.context, limits.depth_limit);
  pcre2_set_heap_limit(s.context, limits.heap_limit_kib);
  // The interpreter keeps its backtracking frames in the match data, up to the heap limit; a
  // fresh one per call hands that memory back instead of parking it in every thread.
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
  if (data == nullptr) return MatchOutcome::BudgetExceeded;
  int rc =
      pcre2_match(compiled_->code, text, subject.size(), 0, options | PCRE2_NO_JIT, data.get(), s.context);
  return outcome_of(rc);
}

const std::string& Regex::pattern() const { return compiled_->pattern; }
const std::string& Regex::pcre2_pattern() const { return compiled_->pcre2_pattern; }

bool is_valid_ecma_regex(std::string_view pattern) {
  // A schema's "pattern" is asked about more than once in a load (by the check of the document
  // and by the compile), so the thread keeps the answers for the last short texts it was asked
  // about, one per slot of a small table.
  constexpr std::size_t kKeptLength = 256;
  if (pattern.size() > kKeptLength) return parse(pattern).ok();
  thread_local util::RecentByText<bool, 64> answers;
  return answers.answer(pattern, [pattern] { return parse(pattern).ok(); });
}

}  // namespace vt::regex
