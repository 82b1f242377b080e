// Belongs to the keywords unit (keywords.h).
// Keywords that judge one value by itself: type, enum, const, numeric bounds, string length,
// pattern, format, caller keywords and the false schema.
#include <string_view>
#include <utility>

#include "json/decimal.h"
#include "jsonschema/equality.h"
#include "jsonschema/internal/keywords.h"

namespace vt::jsonschema::internal {
namespace {

// Shorthands for the outcomes used throughout this file.
constexpr TraceOutcome kValid = TraceOutcome::valid;
constexpr TraceOutcome kInvalid = TraceOutcome::invalid;

class TypeKeyword final : public CheckKeyword {
 public:
  TypeKeyword(SharedLocation loc, std::uint8_t types, const json::Value* names, bool integer_by_text)
      : CheckKeyword(std::move(loc)), types_(types), names_(names), integer_by_text_(integer_by_text) {}

  TraceOutcome check(const json::Value& v) const override {
    // The table has no integer entry, so every number gets the number bit, 8.
    static constexpr std::uint8_t kBits[] = {1, 2, 8, 16, 32, 64};  // by json::Type
    std::uint8_t bit = kBits[static_cast<int>(v.type())];
    if (types_ & bit) return kValid;
    // A number that the type set accepts only as "integer" is judged by its text. With "integer",
    // 2.0 fails under draft 4 because it has a fraction, and passes otherwise because its value is
    // whole.
    if (bit == 8 && (types_ & 4)) {
      const std::string_view text = v.number_text();
      return outcome_of(integer_by_text_ ? json::number_text_is_plain_integer(text)
                                         : json::number_text_is_integer(text));
    }
    return kInvalid;
  }
  // Lists only the string names in the value. Given ["string", "null"], the message reads `... is
  // not of types "string", "null"`.
  std::string describe(const json::Value& v) const override {
    std::string names;
    std::size_t count = 0;
    auto add = [&](const json::Value& name) {
      if (!name.is_string()) return;
      if (!names.empty()) names += ", ";
      names += '"' + name.as_string() + '"';
      ++count;
    };
    if (names_->is_array()) {
      for (const json::Value& name : names_->as_array()) add(name);
    } else {
      add(*names_);
    }
    return render(v) + " is not of type" + (count > 1 ? "s " : " ") + names;
  }

 private:
  std::uint8_t types_;
  const json::Value* names_;  // inside the compiled schema
  bool integer_by_text_;
};

class EnumKeyword final : public CheckKeyword {
 public:
  EnumKeyword(SharedLocation loc, const json::Value* members) : CheckKeyword(std::move(loc)), members_(members) {}
  // Checks the members in order. An empty list rejects every value.
  TraceOutcome check(const json::Value& v) const override {
    if (v.is_string()) {
      // The usual case, names against names: equal texts, as json_equal has it for strings.
      const std::string& text = v.as_string();
      // A string can only equal a string member, so other members are skipped without a full
      // comparison.
      for (const auto& m : members_->as_array()) {
        if (m.is_string() && m.as_string() == text) return kValid;
      }
      return kInvalid;
    }
    for (const auto& m : members_->as_array()) {
      if (json_equal(m, v)) return kValid;
    }
    return kInvalid;
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + " is not one of " + render(*members_);
  }

 private:
  const json::Value* members_;
};

class ConstKeyword final : public CheckKeyword {
 public:
  ConstKeyword(SharedLocation loc, const json::Value* value) : CheckKeyword(std::move(loc)), value_(value) {}
  TraceOutcome check(const json::Value& v) const override { return outcome_of(json_equal(*value_, v)); }
  // The message shows the expected value, not the instance.
  std::string describe(const json::Value&) const override { return render(*value_) + " was expected"; }

 private:
  const json::Value* value_;
};

// Whether `text` is a non-negative integer written without sign, fraction, exponent or leading
// zero ("0", "5000"), as most limits and many instances are: such texts order by their length,
// then byte by byte.
bool is_plain_count(std::string_view text) {
  // "05" and "" are refused, so they fall through to the general comparison in `within`.
  if (text.empty() || (text[0] == '0' && text.size() > 1)) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// `c` is negative when `text` is below `limit`. For plain counts, "99" against "100" gives -1 by
// length, and "120" against "100" is decided byte by byte. Any other text, such as "-1", "1.5" or
// "1e3", goes to `compare_number_texts`.
bool within(Bound bound, std::string_view text, std::string_view limit) {
  int c = 0;
  if (is_plain_count(text) && is_plain_count(limit)) {
    c = text.size() != limit.size() ? (text.size() < limit.size() ? -1 : 1) : text.compare(limit);
  } else {
    c = json::compare_number_texts(text, limit);
  }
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
  // Only reached for a value outside the four enumerators.
  return true;
}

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

// Keeps the limit as its number text, and each instance's text is compared against it by `within`.
class BoundKeyword final : public CheckKeyword {
 public:
  BoundKeyword(SharedLocation loc, Bound bound, std::string limit)
      : CheckKeyword(std::move(loc)), bound_(bound), limit_(std::move(limit)) {}
  TraceOutcome check(const json::Value& v) const override {
    if (!v.is_number()) return kNotApplicable;
    return outcome_of(within(bound_, v.number_text(), limit_));
  }
  std::string describe(const json::Value& v) const override { return bound_message(v, bound_, limit_); }

 private:
  Bound bound_;
  std::string limit_;
};

// A single check whose one outcome is reported both at the bound's location and at the exclusive
// flag's location. Non-numbers pass.
class LegacyBoundKeyword final : public Keyword {
 public:
  LegacyBoundKeyword(SharedLocation loc, SharedLocation exclusive_loc, Bound bound, std::string limit)
      : Keyword(std::move(loc)), exclusive_loc_(std::move(exclusive_loc)), bound_(bound), limit_(std::move(limit)) {}

  bool is_valid(const json::Value& v, EvalContext&) const override {
    return !v.is_number() || within(bound_, v.number_text(), limit_);
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    TraceOutcome outcome = v.is_number() ? outcome_of(within(bound_, v.number_text(), limit_)) : kNotApplicable;
    report(ctx, at, outcome);
    // The exclusive flag's entry gets the same outcome, including not applicable.
    ctx.sink->on_keyword(at, exclusive_loc_, outcome);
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
  MultipleOfKeyword(SharedLocation loc, std::string divisor) : CheckKeyword(std::move(loc)), divisor_(std::move(divisor)) {}
  // Non-numbers are not applicable; the multiple is tested on the two number texts.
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

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one per code point. The two
// bytes of "é" count as 1.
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
    if (!v.is_string()) return kNotApplicable;
    // Code points are never more than bytes: most strings are decided without counting.
    const std::string& s = v.as_string();
    // The byte count decides most strings without counting code points. With a limit of 5, "héllo"
    // has 6 bytes, so it is counted: 5 code points, valid. For a minimum, fewer bytes than the
    // limit fail at once.
    if (is_max_) return outcome_of(s.size() <= limit_ || code_points(s) <= limit_);
    return outcome_of(s.size() >= limit_ && code_points(s) >= limit_);
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + (is_max_ ? " is longer than " : " is shorter than ") + std::to_string(limit_) + " character" +
           (limit_ == 1 ? "" : "s");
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
  TraceOutcome check(const json::Value& v, EvalContext& ctx) const {
    if (!v.is_string()) return kNotApplicable;
    // Passes the run's `ctx.patterns` to every search, so the budget is shared. Non-strings are
    // not applicable.
    return outcome_of(regex_->search(v.as_string(), ctx.patterns));
  }
  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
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

class FormatKeyword final : public CheckKeyword {
 public:
  FormatKeyword(SharedLocation loc, std::string name, FormatCheck check)
      : CheckKeyword(std::move(loc)), name_(std::move(name)), format_(std::move(check)) {}
  TraceOutcome check(const json::Value& v) const override {
    // The format's `applies` decides which instances it judges; the rest are not applicable.
    if (!format_.applies(v)) return kNotApplicable;
    return outcome_of(format_.check(v));
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + " is not a \"" + name_ + "\"";
  }

 private:
  std::string name_;
  FormatCheck format_;
};

// A caller's validator. When `asserts()` is false, its result is still reported by `trace` but
// never makes the instance fail.
class CustomKeyword final : public Keyword {
 public:
  CustomKeyword(SharedLocation loc, std::unique_ptr<KeywordValidator> validator)
      : Keyword(std::move(loc)), validator_(std::move(validator)) {}
  // A non-asserting validator is not called at all here.
  bool is_valid(const json::Value& v, EvalContext&) const override {
    return !validator_->asserts() || validator_->is_valid(v);
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    bool valid = validator_->is_valid(v);
    report(ctx, at, outcome_of(valid));
    return valid || !validator_->asserts();
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext&,
                   ValidationError& out) const override {
    if (!validator_->asserts()) return true;
    // The validator's message is the error; no message means the value is valid.
    auto message = validator_->validate(v);
    if (!message) return true;
    out.message = std::move(*message);
    out.instance_location = at.to_pointer();
    out.schema_location = *location_;
    return false;
  }
  std::string describe(const json::Value& v) const override {
    // Calls the validator again; when it returns no message the text is empty.
    return validator_->validate(v).value_or(std::string());
  }

 private:
  std::unique_ptr<KeywordValidator> validator_;
};

class FalseKeyword final : public CheckKeyword {
 public:
  using CheckKeyword::CheckKeyword;
  // Every value is invalid.
  TraceOutcome check(const json::Value&) const override { return kInvalid; }
  std::string describe(const json::Value& v) const override { return "False schema does not allow " + render(v); }
};

}  // namespace

KeywordPtr make_type(SharedLocation loc, std::uint8_t types, const json::Value* names, bool integer_by_text) {
  return make_keyword<TypeKeyword>(std::move(loc), types, names, integer_by_text);
}
KeywordPtr make_enum(SharedLocation loc, const json::Value* members) {
  return make_keyword<EnumKeyword>(std::move(loc), members);
}
KeywordPtr make_const(SharedLocation loc, const json::Value* value) {
  return make_keyword<ConstKeyword>(std::move(loc), value);
}
KeywordPtr make_bound(SharedLocation loc, Bound bound, std::string limit) {
  return make_keyword<BoundKeyword>(std::move(loc), bound, std::move(limit));
}
KeywordPtr make_legacy_bound(SharedLocation loc, SharedLocation exclusive_loc, bool is_maximum, bool exclusive,
                             std::string limit) {
  // Combines the two flags into one bound: a maximum with a true exclusive flag becomes
  // `exclusive_maximum`, and a minimum without it stays `minimum`.
  Bound bound = is_maximum ? (exclusive ? Bound::exclusive_maximum : Bound::maximum)
                           : (exclusive ? Bound::exclusive_minimum : Bound::minimum);
  return make_keyword<LegacyBoundKeyword>(std::move(loc), std::move(exclusive_loc), bound, std::move(limit));
}
KeywordPtr make_multiple_of(SharedLocation loc, std::string divisor) {
  return make_keyword<MultipleOfKeyword>(std::move(loc), std::move(divisor));
}
KeywordPtr make_string_length(SharedLocation loc, std::uint64_t limit, bool is_max) {
  return make_keyword<StringLengthKeyword>(std::move(loc), limit, is_max);
}
KeywordPtr make_pattern(SharedLocation loc, SharedRegex regex, std::string source) {
  return make_keyword<PatternKeyword>(std::move(loc), std::move(regex), std::move(source));
}
KeywordPtr make_format(SharedLocation loc, std::string name, FormatCheck check) {
  return make_keyword<FormatKeyword>(std::move(loc), std::move(name), std::move(check));
}
KeywordPtr make_custom(SharedLocation loc, std::unique_ptr<KeywordValidator> validator) {
  return make_keyword<CustomKeyword>(std::move(loc), std::move(validator));
}
KeywordPtr make_false(SharedLocation loc) { return make_keyword<FalseKeyword>(std::move(loc)); }

}  // namespace vt::jsonschema::internal
