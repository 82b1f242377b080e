/*
 * Turns the raw text of a parameter value into JSON candidates. Recognisers for null, boolean,
 * integer and number words feed two functions. decode_typed_value keeps the first admitted kind
 * that fits; decode_candidates keeps every fitting kind in a TypedCandidates buffer. Array and
 * object kinds are handed to split_value. When the schema also admits strings, the numeric-string
 * flag keeps numeric-looking text from becoming a number.
 */
#include "core/trace/typed_values.h"

#include <bit>
#include <charconv>
#include <string>
#include <system_error>

#include "jcover/inspection.h"
#include "util/ascii.h"

namespace vt::core {

namespace {

// Empty text does not count as all digits, so callers refuse a lone "-" or an exponent with no
// digits.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!util::is_ascii_digit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// What a finite-looking literal that the reader could not represent stands for: its magnitude
// decides between overflow (no finite value) and underflow (a signed zero).
json::Value out_of_range_number(std::string_view mantissa, long long exponent, bool negative) {
  // magnitude is the count of integral digits after leading zeros, or minus the zeros that lead
  // the fraction. "1e400" gives 1+400 > 0, which has no finite value. "0.001e-400" gives -2-400,
  // which becomes a zero with the text's sign.
  std::size_t point = mantissa.find('.');
  std::string_view integral = mantissa.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  std::size_t first = integral.find_first_not_of('0');
  long long magnitude = 0;
  if (first != std::string_view::npos) {
    magnitude = static_cast<long long>(integral.size() - first);
  } else {
    std::size_t nonzero = fraction.find_first_not_of('0');
    magnitude = nonzero == std::string_view::npos ? 0 : -static_cast<long long>(nonzero);
  }
  if (exponent + magnitude > 0) return json::Value();
  return json::Value::number_from_double(negative ? -0.0 : 0.0);
}

// Both numeric readers refuse texts that start with "00"; a sign before the zeros hides them from
// this check.
bool has_two_zeros(std::string_view text) { return text.size() >= 2 && text[0] == '0' && text[1] == '0'; }

}  // namespace

void TypedCandidates::clear() {
  // Only the used inline slots are reset, which drops their contents. Any values past kInline sit
  // in more_.
  for (std::size_t i = 0; i < kInline && i < count_; ++i) inline_[i] = json::Value();
  more_.clear();
  count_ = 0;
}

void TypedCandidates::push_back(json::Value value) {
  if (count_ < kInline) {
    inline_[count_] = std::move(value);
  } else {
    more_.push_back(std::move(value));
  }
  ++count_;
}

bool is_null_word(std::string_view text) { return util::equal_ignoring_ascii_case(text, "null"); }

std::optional<bool> boolean_word(std::string_view text) {
  // "1" and "0" read as booleans here, so a schema that admits boolean takes them before integer
  // does.
  for (std::string_view word : {"true", "yes", "on", "1"}) {
    if (util::equal_ignoring_ascii_case(text, word)) return true;
  }
  for (std::string_view word : {"false", "no", "off", "0"}) {
    if (util::equal_ignoring_ascii_case(text, word)) return false;
  }
  return std::nullopt;
}

std::optional<json::Value> integer_value(std::string_view text) {
  if (has_two_zeros(text) || text.empty()) return std::nullopt;
  const char* end = text.data() + text.size();
  // from_chars reads the '-' itself. The digit check first refuses "-" alone, "--1" and "-+1".
  // Values below the int64 range fail with an error.
  if (text.front() == '-') {
    if (!all_digits(text.substr(1))) return std::nullopt;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return json::Value::number(value);
  }
  // from_chars takes no '+', so it is dropped first. The unsigned read refuses anything above the
  // uint64 range, such as "18446744073709551616".
  std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  if (!all_digits(digits)) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return json::Value::number(value);
}

std::optional<json::Value> number_value(std::string_view text) {
  if (has_two_zeros(text)) return std::nullopt;
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (util::equal_ignoring_ascii_case(body, "inf") || util::equal_ignoring_ascii_case(body, "infinity") ||
      util::equal_ignoring_ascii_case(body, "nan")) {
    return json::Value();
  }
  // digits [ "." digits ] [ ("e" | "E") [sign] digits ], at least one mantissa digit.
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < body.size() && util::is_ascii_digit(static_cast<unsigned char>(body[i]))) ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && util::is_ascii_digit(static_cast<unsigned char>(body[i])))
      ++i, ++mantissa_digits;
  }
  // mantissa_digits counts digits on both sides of the point, so "." is refused while ".5" and
  // "5." are read.
  if (mantissa_digits == 0) return std::nullopt;
  std::string_view mantissa = body.substr(0, i);
  long long exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) exponent_negative = body[i++] == '-';
    std::string_view exponent_digits = body.substr(i);
    if (!all_digits(exponent_digits)) return std::nullopt;
    for (char c : exponent_digits) {
      // Growth stops once the exponent reaches a trillion, which keeps it within long long for any
      // digit count. Exponents that large only decide between overflow and underflow.
      if (exponent < 1'000'000'000'000LL) exponent = exponent * 10 + (c - '0');
    }
    if (exponent_negative) exponent = -exponent;
    i = body.size();
  }
  // Trailing characters, as in "1.5x", are refused.
  if (i != body.size()) return std::nullopt;

  // from_chars takes a leading '-' but no '+'.
  std::string_view readable = negative ? text : body;
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(readable.data(), readable.data() + readable.size(), value);
  // The grammar has already held, so only the magnitude decides between null and a signed zero.
  if (ec == std::errc::result_out_of_range) return out_of_range_number(mantissa, exponent, negative);
  if (ec != std::errc() || ptr != readable.data() + readable.size()) return std::nullopt;
  return json::Value::number_from_double(value);
}

AllowedTypes schema_decoding(const json::Value& schema) {
  jcover::TypeSetResult types = jcover::schema_type_set(schema);
  if (!types.ok()) return kUntypedDecoding;
  return {.numeric = jcover::is_numeric_string_schema(schema),
          .explode = true,
          .style = ParameterStyle::form,
          .types = types.types};
}

const json::Value& empty_schema() {
  static const json::Value empty = json::Value::object();
  return empty;
}

ItemDecoding item_decoding(const json::Value& schema) {
  const json::Value* items = schema.find("items");
  // The returned item schema refers into schema or to the static empty object, so it must not
  // outlive schema.
  const json::Value& item_schema = items != nullptr ? *items : empty_schema();
  jcover::TypeSetResult types = jcover::schema_type_set(item_schema);
  if (!types.ok())
    return {{.numeric = true, .explode = true, .style = ParameterStyle::form, .types = 0x1f}, item_schema};
  // Array and object are removed, so items never split further. Admitting string sets numeric, so
  // with kinds integer and string an item "5" stays the string "5".
  jcover::TypeSet item_types = types.types & ~(jcover::kTypeArray | jcover::kTypeObject);
  bool numeric = jcover::is_numeric_string_schema(item_schema) || (item_types & jcover::kTypeString) != 0;
  return {{.numeric = numeric, .explode = true, .style = ParameterStyle::form, .types = item_types},
          item_schema};
}

json::Value decode_typed_value(std::string_view text, AllowedTypes decoding, const DecodeRules& rules,
                               const json::Value& schema) {
  jcover::TypeSet types = decoding.types;
  // number_guard example: with kinds integer and string and the numeric flag set, "42" skips both
  // numeric readers and ends as the string "42".
  bool number_guard = (types & jcover::kTypeString) != 0 && decoding.numeric;
  if ((types & jcover::kTypeNull) != 0 && is_null_word(text)) return json::Value();
  // Order matters: with boolean and integer both admitted, "1" becomes true, not 1.
  if ((types & jcover::kTypeBoolean) != 0) {
    if (auto b = boolean_word(text)) return json::Value::boolean(*b);
  }
  if ((types & jcover::kTypeInteger) != 0 && !number_guard) {
    if (auto integer = integer_value(text)) return std::move(*integer);
  }
  if ((types & jcover::kTypeNumber) != 0 && !number_guard) {
    if (auto number = number_value(text)) return std::move(*number);
  }
  // Array is tried before object and before the string fallback, so when admitted it takes every
  // text that no scalar took.
  if ((types & jcover::kTypeArray) != 0) return split_value(text, rules, false, schema);
  if ((types & jcover::kTypeObject) != 0) return split_value(text, rules, true, schema);
  return json::Value::string(std::string(text));
}

void decode_candidates(std::string_view text, AllowedTypes decoding, const DecodeRules& rules,
                       const json::Value& schema, TypedCandidates& out) {
  out.clear();
  jcover::TypeSet types = decoding.types;
  // Zero or one admitted kind takes the single-value path, which gives a string when no kind is
  // admitted.
  if (std::popcount(static_cast<unsigned>(types)) < 2) {
    out.push_back(decode_typed_value(text, decoding, rules, schema));
    return;
  }
  bool number_guard = (types & jcover::kTypeString) != 0 && decoding.numeric;
  if ((types & jcover::kTypeNull) != 0 && is_null_word(text)) out.push_back(json::Value());
  if ((types & jcover::kTypeBoolean) != 0) {
    if (auto b = boolean_word(text)) out.push_back(json::Value::boolean(*b));
  }
  if ((types & jcover::kTypeInteger) != 0 && !number_guard) {
    if (auto integer = integer_value(text)) out.push_back(std::move(*integer));
  }
  if ((types & jcover::kTypeNumber) != 0 && !number_guard) {
    if (auto number = number_value(text)) out.push_back(std::move(*number));
  }
  // Each fitting kind adds one value. With null, integer and string admitted and no numeric flag,
  // "1" gives the integer 1 and then the string "1".
  if ((types & jcover::kTypeString) != 0) out.push_back(json::Value::string(std::string(text)));
  if ((types & jcover::kTypeArray) != 0) out.push_back(split_value(text, rules, false, schema));
  if ((types & jcover::kTypeObject) != 0) out.push_back(split_value(text, rules, true, schema));
  // Reached only when no admitted kind fits. For example, kinds integer and number with "abc"
  // still give the string "abc".
  if (out.empty()) out.push_back(json::Value::string(std::string(text)));
}

}  // namespace vt::core
