// Belongs to the keyword families unit (keywords/families.h).
// Strings: length, pattern, and the content words, counted but never compiled.
#include <string>
#include <string_view>
#include <utility>

#include "jsonschema/internal/keyword_compiler.h"
#include "jsonschema/keywords/families.h"
#include "regex/regex.h"

namespace vt::jsonschema::keywords {
namespace {

using namespace internal;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is the code point count
// for well-formed UTF-8. For example, "é" (0xC3 0xA9) counts as 1.
std::uint64_t code_points(const std::string& s) {
  std::uint64_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

class StringLengthKeyword final : public CheckKeyword {
 public:
  StringLengthKeyword(SharedLocation loc, std::uint64_t limit, bool is_max)
      : CheckKeyword(std::move(loc)), limit_(limit), is_max_(is_max) {}
  TraceOutcome check(const json::Value& v) const override {
    // Non-strings are outside this keyword and never fail it.
    if (!v.is_string()) return kNotApplicable;
    // Code points are never more than bytes: most strings are decided without counting.
    const std::string& s = v.as_string();
    // With limit 3, "héé" is 5 bytes, so the byte test fails; it has 3 code points, so it is valid
    // after counting.
    if (is_max_) return outcome_of(s.size() <= limit_ || code_points(s) <= limit_);
    // With minLength 2, "é" passes the byte test at 2 bytes but has only 1 code point, so it
    // fails.
    return outcome_of(s.size() >= limit_ && code_points(s) >= limit_);
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + (is_max_ ? " is longer than " : " is shorter than ") + std::to_string(limit_) +
           " character" + (limit_ == 1 ? "" : "s");
  }

 private:
  std::uint64_t limit_;
  bool is_max_;
};

// Not a CheckKeyword: the searches of one run share a budget.
class PatternKeyword final : public Keyword {
 public:
  PatternKeyword(SharedLocation loc, SharedRegex regex, std::string source)
      : Keyword(std::move(loc)), regex_(std::move(regex)), source_(std::move(source)) {}
  // ctx.patterns is the budget shared by every search in the run and is passed to each search.
  TraceOutcome check(const json::Value& v, EvalContext& ctx) const {
    if (!v.is_string()) return kNotApplicable;
    return outcome_of(regex_->search(v.as_string(), ctx.patterns));
  }
  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    // kNotApplicable counts as valid.
    return check(v, ctx) != TraceOutcome::invalid;
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    TraceOutcome outcome = check(v, ctx);
    report(ctx, at, outcome);
    return outcome != TraceOutcome::invalid;
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + " does not match \"" + source_ + "\"";
  }

 private:
  SharedRegex regex_;
  std::string source_;
};

void compile_string_length(KeywordSite& k) {
  // When to_count rejects the value, no keyword is added; the key alone decides between maxLength
  // and minLength.
  if (auto n = to_count(k.value))
    k.node.add(make_keyword<StringLengthKeyword>(std::move(k.here), *n, k.key == "maxLength"));
}

Verdict check_pattern(const WordValue& word, Refusal* why) {
  const json::Value& value = word.value;
  // A value the draft's meta-schema refuses (under draft 4 a text that is no ECMA-262 regular
  // expression) is left out where the options ask for it.
  if (word.options.skip_invalid_patterns &&
      (!value.is_string() ||
       (word.draft == Draft::draft4 && !regex::is_valid_ecma_regex(value.as_string())))) {
    return Verdict::left_out;
  }
  if (!value.is_string()) return refuse(word, why, "\"pattern\" must be a string");
  // Compiling here only decides acceptance; compile_pattern compiles the text again.
  const auto compiled = compiled_regex(value.as_string());
  if (!compiled) return refuse(word, why, regex_failure(value.as_string(), compiled.message()));
  return Verdict::accepted;
}

void compile_pattern(KeywordSite& k) {
  auto compiled = compiled_regex(k.value.as_string());
  // A compile failure is reported to the compiler at the keyword's location, and nothing is added
  // to the node.
  if (!compiled) return k.compiler.fail(regex_failure(k.value.as_string(), compiled.message()), k.loc);
  k.node.add(
      make_keyword<PatternKeyword>(std::move(k.here), std::move(compiled).value(), k.value.as_string()));
}

constexpr KeywordInfo kWords[] = {
    {"minLength", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::valid_only_at_zero, nullptr,
     compile_string_length},
    {"maxLength", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::counted, nullptr, compile_string_length},
    {"pattern", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::pattern, check_pattern, compile_pattern},
    // The content of a string: counted, never compiled.
    {"contentEncoding", k2020, kPlain, kQuiet, kNo, kAlone, Coverage::counted, nullptr, nullptr},
    {"contentMediaType", k2020, kPlain, kQuiet, kNo, kAlone, Coverage::counted, nullptr, nullptr},
    {"contentSchema", k2020, kSchema, kQuiet, kNo, kAlone, Coverage::none, nullptr, nullptr},
};

}  // namespace

// Returns the whole table as a span, in table order.
std::span<const KeywordInfo> string_words() { return kWords; }

}  // namespace vt::jsonschema::keywords
