/*
 * Shared helpers for the keyword compilers: JSON pointer texts for a schema's children,
 * non-negative integer counts read from numbers, bits for type names, error message texts, regular
 * expressions compiled through a per-thread cache, and the subschema nodes of an array of schemas.
 * The index overloads format the index as decimal digits and pass it on to the text forms.
 */
#include "jsonschema/internal/keyword_compiler.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <limits>

#include "json/decimal.h"
#include "util/recent_by_text.h"

namespace vt::jsonschema::internal {

std::string child_pointer(std::string_view parent, std::string_view key) {
  std::string out;
  out.reserve(parent.size() + 1 + key.size());
  out.append(parent);
  json::append_pointer_segment(out, key);
  return out;
}
std::string child_pointer(std::string_view parent, std::size_t index) {
  std::string out;
  // 21 bytes fit the separator plus the up to 20 decimal digits of a 64-bit index.
  out.reserve(parent.size() + 21);
  out.append(parent);
  json::append_pointer_segment(out, index);
  return out;
}

std::optional<std::uint64_t> to_count(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  // Most counts are a few plain digits: read them directly.
  const std::string_view digits = v.number_text();
  if (!digits.empty() && digits.size() <= 18 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t count = 0;
    for (char c : digits) count = count * 10 + static_cast<std::uint64_t>(c - '0');
    return count;
  }
  const std::string text(digits);  // strtoull below needs the terminating NUL
  // Negative numbers and fractions such as "2.5" are not counts; "-0" and "2.0" pass on to the
  // steps below.
  if (!json::number_text_is_integer(text) || json::compare_number_texts(text, "0") < 0) return std::nullopt;
  // Counts at or above the uint64 maximum saturate to it, so strtoull and strtold below never
  // overflow.
  if (json::compare_number_texts(text, "18446744073709551615") >= 0) return UINT64_MAX;
  if (json::number_text_is_plain_integer(text)) return std::strtoull(text.c_str(), nullptr, 10);
  // Exponent or fraction forms of an integer, for example "1e3" becomes 1000.
  return static_cast<std::uint64_t>(std::strtold(text.c_str(), nullptr));
}

// Each type name gets its own bit so a set of types fits one byte; an unknown name gives 0.
std::uint8_t type_bit(std::string_view name) {
  if (name == "null") return 1;
  if (name == "boolean") return 2;
  if (name == "integer") return 4;
  if (name == "number") return 8;
  if (name == "string") return 16;
  if (name == "array") return 32;
  if (name == "object") return 64;
  return 0;
}

std::string word_message(std::string_view word, std::string_view rest) {
  std::string message;
  message.reserve(word.size() + rest.size() + 2);
  message.push_back('"');
  message.append(word);
  message.push_back('"');
  message.append(rest);
  return message;
}

std::string not_a_schema(std::string_view pointer) {
  return "Invalid schema at \"" + std::string(pointer) + "\": expected an object or a boolean";
}

std::string regex_failure(std::string_view pattern, const std::string& reason) {
  return "Invalid regular expression \"" + std::string(pattern) + "\": " + reason;
}

Result<SharedRegex> compiled_regex(std::string_view pattern) {
  // The last patterns compiled on this thread, their failures too, so a check and its compile
  // step agree and compile each pattern once.
  thread_local util::RecentByText<Result<SharedRegex>, 16> made;
  // Failures are cached as well, so a bad pattern is compiled once and reports the same message
  // each time.
  return made.answer(pattern, [pattern]() -> Result<SharedRegex> {
    auto compiled = regex::Regex::compile(pattern);
    if (!compiled) return Error{compiled.message()};
    return std::make_shared<const regex::Regex>(std::move(compiled).value());
  });
}

const Node* KeywordCompiler::child_subschema(const json::Value& held_or_block, std::string_view parent,
                                             std::size_t index, const SchemaInfo& info) {
  // digits10 + 2 bytes hold every digit of any size_t, so to_chars cannot run out of room.
  char digits[std::numeric_limits<std::size_t>::digits10 + 2];
  const auto written = std::to_chars(digits, digits + sizeof digits, index);
  // An index's segment is its decimal digits, which escape nothing.
  return child_subschema(held_or_block, parent,
                         std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)), info);
}

KeywordList<const Node*> KeywordCompiler::subschema_list(const json::Value& list, std::string_view loc,
                                                         const SchemaInfo& info) {
  KeywordList<const Node*> nodes(list.size());
  // One node per item, in list order; each item's pointer is `loc` followed by its index.
  for (std::size_t i = 0; i < list.size(); ++i)
    nodes.emplace_back(child_subschema(list.as_array()[i], loc, i, info));
  return nodes;
}

}  // namespace vt::jsonschema::internal
