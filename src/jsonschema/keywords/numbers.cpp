// Belongs to the keyword families unit (keywords/families.h).
// Numbers: bounds (draft 4's boolean exclusive bounds read by "minimum" and "maximum") and
// multiples.
#include <string>
#include <string_view>
#include <utility>

#include "json/decimal.h"
#include "jsonschema/internal/keyword_compiler.h"
#include "jsonschema/keywords/families.h"

namespace vt::jsonschema::keywords {
namespace {

using namespace internal;

constexpr TraceOutcome kInvalid = TraceOutcome::invalid;

// The comparison a limit makes. The exclusive forms reject a value equal to the limit.
enum class Bound : std::uint8_t { minimum, maximum, exclusive_minimum, exclusive_maximum };

// Whether `text` is a non-negative integer written without sign, fraction, exponent or leading
// zero ("0", "5000"), as most limits and many instances are: such texts order by their length,
// then byte by byte.
bool is_plain_count(std::string_view text) {
  // An empty text is not a plain count, nor is a longer text with a leading zero such as "05". The
  // loop rejects any sign, dot or exponent character.
  if (text.empty() || (text[0] == '0' && text.size() > 1)) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Compares the instance's number text with the limit's text directly, without turning either into
// a binary number.
bool within(Bound bound, std::string_view text, std::string_view limit) {
  int c = 0;
  if (is_plain_count(text) && is_plain_count(limit)) {
    // Plain counts compare by length first: "999" against "1000" gives -1, since 3 < 4. Equal
    // lengths compare byte by byte, so "120" against "119" gives 1.
    c = text.size() != limit.size() ? (text.size() < limit.size() ? -1 : 1) : text.compare(limit);
  } else {
    // Negatives, fractions, exponents and leading zeros go through compare_number_texts. A
    // negative c means the instance is below the limit.
    c = json::compare_number_texts(text, limit);
  }
  // With limit "5" and text "5", c is 0. minimum passes that value, while exclusive_minimum fails
  // it.
  switch (bound) {
    case Bound::minimum:
      return c >= 0;
    case Bound::maximum:
      return c <= 0;
    case Bound::exclusive_minimum:
      return c > 0;
    case Bound::exclusive_maximum:
      return c < 0;
  }
  return true;
}

// The limit is quoted in the text form stored at compile time.
std::string bound_message(const json::Value& v, Bound bound, const std::string& limit) {
  switch (bound) {
    case Bound::minimum:
      return render(v) + " is less than the minimum of " + limit;
    case Bound::maximum:
      return render(v) + " is greater than the maximum of " + limit;
    case Bound::exclusive_minimum:
      return render(v) + " is less than or equal to the minimum of " + limit;
    case Bound::exclusive_maximum:
      return render(v) + " is greater than or equal to the maximum of " + limit;
  }
  return {};
}

class BoundKeyword final : public CheckKeyword {
 public:
  BoundKeyword(SharedLocation loc, Bound bound, std::string limit)
      : CheckKeyword(std::move(loc)), bound_(bound), limit_(std::move(limit)) {}
  // Non-numbers are not applicable rather than invalid.
  TraceOutcome check(const json::Value& v) const override {
    if (!v.is_number()) return kNotApplicable;
    return outcome_of(within(bound_, v.number_text(), limit_));
  }
  std::string describe(const json::Value& v) const override { return bound_message(v, bound_, limit_); }

 private:
  Bound bound_;
  std::string limit_;
};

// A draft 4 bound with a boolean "exclusiveMinimum" or "exclusiveMaximum" beside it. One
// comparison is made, and its outcome is reported at both words' locations.
class LegacyBoundKeyword final : public Keyword {
 public:
  LegacyBoundKeyword(SharedLocation loc, SharedLocation exclusive_loc, Bound bound, std::string limit)
      : Keyword(std::move(loc)),
        exclusive_loc_(std::move(exclusive_loc)),
        bound_(bound),
        limit_(std::move(limit)) {}

  bool is_valid(const json::Value& v, EvalContext&) const override {
    return !v.is_number() || within(bound_, v.number_text(), limit_);
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    TraceOutcome outcome =
        v.is_number() ? outcome_of(within(bound_, v.number_text(), limit_)) : kNotApplicable;
    report(ctx, at, outcome);
    ctx.sink->on_keyword(at, exclusive_loc_, outcome);
    // A not-applicable outcome counts as passing; only an invalid one fails.
    return outcome != kInvalid;
  }
  std::string describe(const json::Value& v) const override { return bound_message(v, bound_, limit_); }

 private:
  SharedLocation exclusive_loc_;
  Bound bound_;
  std::string limit_;
};

class MultipleOfKeyword final : public CheckKeyword {
 public:
  MultipleOfKeyword(SharedLocation loc, std::string divisor)
      : CheckKeyword(std::move(loc)), divisor_(std::move(divisor)) {}
  TraceOutcome check(const json::Value& v) const override {
    if (!v.is_number()) return kNotApplicable;
    return outcome_of(json::number_text_is_multiple_of(v.number_text(), divisor_));
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + " is not a multiple of " + divisor_;
  }

 private:
  std::string divisor_;
};

// A non-number limit compiles nothing. In draft 4, a boolean companion of true makes the bound
// exclusive and false keeps it inclusive. A missing or non-boolean companion, or any draft 2020
// schema, gives a plain inclusive bound.
void compile_bound(KeywordSite& k) {
  if (!k.value.is_number()) return;
  bool is_max = k.key == "maximum";
  const json::Value* exclusive =
      k.d4 ? k.schema.find(is_max ? "exclusiveMaximum" : "exclusiveMinimum") : nullptr;
  if (exclusive && exclusive->is_bool()) {
    const bool excludes = exclusive->as_bool();
    const Bound bound = is_max ? (excludes ? Bound::exclusive_maximum : Bound::maximum)
                               : (excludes ? Bound::exclusive_minimum : Bound::minimum);
    k.node.add(make_keyword<LegacyBoundKeyword>(
        std::move(k.here), k.compiler.shared_child(k.at, is_max ? "exclusiveMaximum" : "exclusiveMinimum"),
        bound, std::string(k.value.number_text())));
  } else {
    k.node.add(make_keyword<BoundKeyword>(std::move(k.here), is_max ? Bound::maximum : Bound::minimum,
                                          std::string(k.value.number_text())));
  }
}

void compile_exclusive_bound(KeywordSite& k) {
  // Draft 2020's numeric exclusive bounds stand alone. A non-number value compiles nothing.
  if (!k.value.is_number()) return;
  k.node.add(make_keyword<BoundKeyword>(
      std::move(k.here), k.key == "exclusiveMaximum" ? Bound::exclusive_maximum : Bound::exclusive_minimum,
      std::string(k.value.number_text())));
}

void compile_multiple_of(KeywordSite& k) {
  // A non-number divisor compiles nothing. The divisor is kept as text, like the bounds.
  if (!k.value.is_number()) return;
  k.node.add(make_keyword<MultipleOfKeyword>(std::move(k.here), std::string(k.value.number_text())));
}

constexpr KeywordInfo kWords[] = {
    {"minimum", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::counted, nullptr, compile_bound},
    {"maximum", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::counted, nullptr, compile_bound},
    {"exclusiveMinimum", k2020, kPlain, kAsserts, kNo, kCompanion, Coverage::valid_only_when_false, nullptr,
     compile_exclusive_bound},
    {"exclusiveMaximum", k2020, kPlain, kAsserts, kNo, kCompanion, Coverage::valid_only_when_false, nullptr,
     compile_exclusive_bound},
    {"multipleOf", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::counted, nullptr, compile_multiple_of},
};

}  // namespace

std::span<const KeywordInfo> number_words() { return kWords; }

}  // namespace vt::jsonschema::keywords
