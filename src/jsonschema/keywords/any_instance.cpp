// Belongs to the keyword families unit (keywords/families.h).
// Words that judge an instance of any kind: type, enum, const and format, and OpenAPI's
// null-admitting words.
#include <string>
#include <string_view>
#include <utility>

#include "json/decimal.h"
#include "jsonschema/equality.h"
#include "jsonschema/internal/keyword_compiler.h"
#include "jsonschema/keywords/families.h"

namespace vt::jsonschema::keywords {
namespace {

using namespace internal;

constexpr TraceOutcome kValid = TraceOutcome::valid;
constexpr TraceOutcome kInvalid = TraceOutcome::invalid;

class TypeKeyword final : public CheckKeyword {
 public:
  TypeKeyword(SharedLocation loc, std::uint8_t types, const json::Value* names, bool integer_by_text)
      : CheckKeyword(std::move(loc)), types_(types), names_(names), integer_by_text_(integer_by_text) {}

  // Each instance type maps to one bit, which is tested against the mask built by compile_type.
  TraceOutcome check(const json::Value& v) const override {
    static constexpr std::uint8_t kBits[] = {1, 2, 8, 16, 32, 64};  // by json::Type
    // Indexed by the value of json::Type, so this order must follow its enumerators.
    std::uint8_t bit = kBits[static_cast<int>(v.type())];
    if (types_ & bit) return kValid;
    // A value whose bit is 8 also passes when the mask holds bit 4 and its number text passes the
    // integer test. compile_type sets integer_by_text_ from k.d4, which chooses the plain-integer
    // test.
    if (bit == 8 && (types_ & 4)) {
      const std::string_view text = v.number_text();
      return outcome_of(integer_by_text_ ? json::number_text_is_plain_integer(text)
                                         : json::number_text_is_integer(text));
    }
    return kInvalid;
  }
  // Lists only the string names written in the keyword's value, quoted and comma-separated. For
  // example, ["string","null"] against 5 gives render(5) + ` is not of types "string", "null"`. A
  // bit added through admits_null is not named.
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
  // Points into the compiled schema, which has to outlive the keyword.
  const json::Value* names_;  // inside the compiled schema
  bool integer_by_text_;
};

class EnumKeyword final : public CheckKeyword {
 public:
  EnumKeyword(SharedLocation loc, const json::Value* members)
      : CheckKeyword(std::move(loc)), members_(members) {}
  // A string is compared only with string members by text; any other value goes through json_equal
  // member by member. An empty array rejects every instance. members_ is an array because
  // check_enum refuses anything else.
  TraceOutcome check(const json::Value& v) const override {
    if (v.is_string()) {
      // The usual case, names against names: equal texts, as json_equal has it for strings.
      const std::string& text = v.as_string();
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
  std::string describe(const json::Value&) const override { return render(*value_) + " was expected"; }

 private:
  const json::Value* value_;
};

class FormatKeyword final : public CheckKeyword {
 public:
  FormatKeyword(SharedLocation loc, std::string name, FormatCheck check)
      : CheckKeyword(std::move(loc)), name_(std::move(name)), format_(std::move(check)) {}
  TraceOutcome check(const json::Value& v) const override {
    // An instance the format does not apply to is neither valid nor invalid.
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

// Values that are not strings are ignored. A null bit is added when the compiler says the schema
// admits null, even if "null" is not written.
void compile_type(KeywordSite& k) {
  std::uint8_t bits = 0;
  auto add = [&](const json::Value& t) {
    if (t.is_string()) bits |= type_bit(t.as_string());
  };
  if (k.value.is_array()) {
    for (const auto& t : k.value.as_array()) add(t);
  } else {
    add(k.value);
  }
  if (k.compiler.admits_null(k.schema)) bits |= type_bit("null");
  k.node.add(make_keyword<TypeKeyword>(std::move(k.here), bits, &k.value, k.d4));
}

// Only the array form is checked, not the members.
Verdict check_enum(const WordValue& word, Refusal* why) {
  return word.value.is_array() ? Verdict::accepted : refuse(word, why, "\"enum\" must be an array");
}

void compile_enum(KeywordSite& k) { k.node.add(make_keyword<EnumKeyword>(std::move(k.here), &k.value)); }

void compile_const(KeywordSite& k) { k.node.add(make_keyword<ConstKeyword>(std::move(k.here), &k.value)); }

// A value that is not a string compiles to nothing. So does a name for which format_check gives no
// check.
void compile_format(KeywordSite& k) {
  if (!k.value.is_string()) return;
  if (auto check = k.compiler.format_check(k.value.as_string(), k.draft)) {
    k.node.add(make_keyword<FormatKeyword>(std::move(k.here), k.value.as_string(), std::move(*check)));
  }
}

// Rows with a null check accept any value, and rows with a null compile entry add nothing here, as
// with the last two.
constexpr KeywordInfo kWords[] = {
    {"type", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::alternatives, nullptr, compile_type},
    {"enum", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::alternatives, check_enum, compile_enum},
    {"const", k2020, kPlain, kAsserts, kNo, kAlone, Coverage::counted, nullptr, compile_const},
    {"format", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::format, nullptr, compile_format},
    // OpenAPI's: null admitted besides the "type" (compiled by the OpenAPI layer).
    {"nullable", kNone, kPlain, kAsserts, kNo, kAlone, Coverage::valid_only_when_true, nullptr, nullptr},
    // An annotation, as every "x-" word.
    {"x-nullable", kNone, kPlain, kAsserts, kNote, kAlone, Coverage::valid_only_when_true, nullptr, nullptr},
};

}  // namespace

// Hands the rows to the families unit as a span over the static table.
std::span<const KeywordInfo> any_instance_words() { return kWords; }

}  // namespace vt::jsonschema::keywords
