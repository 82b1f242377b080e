// Turning the raw text of a parameter value (a path segment, a query value, a header, a cookie, a
// form field) into the JSON values its schema is traced with. The decoding (AllowedTypes) says
// which kinds the schema admits; the rules say how the value's location serialises arrays and
// objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/parameter.h"
#include "json/value.h"

namespace vt::core {

// How a text writes arrays and objects: an OpenAPI 3 style with its explode flag, or a Swagger
// 2.0 collection format.
using DecodeRules = ParameterForm;

// All seven kinds, numeric-string flag set, explode set, style form: texts become null, a
// boolean or a string, never a number.
inline constexpr AllowedTypes kUntypedDecoding{
    .numeric = true, .explode = true, .style = ParameterStyle::form, .types = jcover::kAnyType};

// The candidates decoded from one text, in decoding order. Most texts give one or two, which
// are kept in place.
class TypedCandidates {
 public:
  void clear();
  void push_back(json::Value value);
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const json::Value& operator[](std::size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }

 private:
  static constexpr std::size_t kInline = 2;
  json::Value inline_[kInline];
  std::vector<json::Value> more_;
  std::size_t count_ = 0;
};

// Scalar recognisers; each reads the whole text, no trimming.
// "null" in any ASCII case.
bool is_null_word(std::string_view text);
// true, yes, on, 1 / false, no, off, 0 in any ASCII case; nothing for any other text.
std::optional<bool> boolean_word(std::string_view text);
// A decimal integer that fits 64 bits ("-" for signed, optional "+" for unsigned), as a JSON
// number in plain decimal form; no text that starts with "00".
std::optional<json::Value> integer_value(std::string_view text);
// A binary64 decimal reading (also inf, infinity and nan); the shortest round-trip text, or null
// when the result is not finite. No text that starts with "00".
std::optional<json::Value> number_value(std::string_view text);

// The decoding derived from a schema alone: explode set, style form; all kinds with the
// numeric-string flag when the schema's types cannot be read.
AllowedTypes schema_decoding(const json::Value& schema);

// The item decoding and item schema of an array schema: items never split further, and items that
// may be text never become numbers.
struct ItemDecoding {
  AllowedTypes decoding;
  const json::Value& schema;
};
ItemDecoding item_decoding(const json::Value& schema);

// The one immutable empty object standing for an undescribed schema.
const json::Value& empty_schema();

// One value: the first admitted kind that fits, else the text as a string.
json::Value decode_typed_value(std::string_view text, AllowedTypes decoding, const DecodeRules& rules,
                               const json::Value& schema);

// One candidate per admitted kind that fits (at least one), for schemas admitting several.
void decode_candidates(std::string_view text, AllowedTypes decoding, const DecodeRules& rules,
                       const json::Value& schema, TypedCandidates& out);

// ---- Arrays and objects (style_splitting.cpp) ----------------------------------------------
// The array and object forms of a parameter text, by style and explode flag (or Swagger 2.0
// collection format): "1,2,3", ".1.2", ";id=1;id=2", "R,100,G,200", "R=100,G=200".

// The array step (`want_object` false) or object step (true) for one text: a JSON array, an
// object, or the whole text as a string where the rules keep it whole.
json::Value split_value(std::string_view text, const DecodeRules& rules, bool want_object,
                        const json::Value& schema);

// Splits on every `separator` (empty items included; an empty text is one empty item) and decodes
// each item with the item decoding and item schema of `schema`, under the same rules.
json::Value split_items(std::string_view text, char separator, const DecodeRules& rules,
                        const json::Value& schema);

// "R,100,G,200": names and values alternate; a trailing name without value is dropped. Values
// stay strings; a later equal name wins.
json::Value object_from_pairs(std::string_view text);

// "R=100,G=200" with the separator given: name before the first "=", value after it; pieces
// without "=" are dropped. Values stay strings; a later equal name wins.
json::Value object_from_assignments(std::string_view text, char separator);

}  // namespace vt::core
