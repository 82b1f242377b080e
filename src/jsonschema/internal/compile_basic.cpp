// Belongs to the compiler unit (compiler.h).
// Words that judge one value by itself: type, enum, const, numeric bounds, string length,
// pattern and format.
#include "jsonschema/internal/schema_compiler.h"
#include "regex/regex.h"

namespace vt::jsonschema::internal {

void compile_type(KeywordSite& k) {
  std::uint8_t bits = 0;
  // Type names are ORed into one bit set. Non-string entries, in the array form or alone, add no
  // bit.
  auto add = [&](const json::Value& t) {
    if (t.is_string()) bits |= type_bit(t.as_string());
  };
  if (k.value.is_array()) {
    for (const auto& t : k.value.as_array()) add(t);
  } else {
    add(k.value);
  }
  // A schema that sets any of Options::null_admitting_keywords to true also admits null, whatever
  // "type" lists.
  if (k.compiler.admits_null(k.schema)) bits |= type_bit("null");
  k.node.add(make_type(std::move(k.here), bits, &k.value, k.d4));
}

void compile_enum(KeywordSite& k) {
  if (!k.value.is_array()) return k.compiler.fail("\"enum\" must be an array", k.loc);
  k.node.add(make_enum(std::move(k.here), &k.value));
}

void compile_const(KeywordSite& k) { k.node.add(make_const(std::move(k.here), &k.value)); }

// A value that is not a number adds nothing. The bound is kept as the number's text, not a
// converted value.
void compile_bound(KeywordSite& k) {
  if (!k.value.is_number()) return;
  bool is_max = k.key == "maximum";
  const json::Value* exclusive = k.d4 ? k.schema.find(is_max ? "exclusiveMaximum" : "exclusiveMinimum") : nullptr;
  // Under draft 4 a boolean exclusiveMaximum or exclusiveMinimum beside the bound is folded into
  // one legacy keyword, with its own location. Otherwise the bound is inclusive.
  if (exclusive && exclusive->is_bool()) {
    k.node.add(make_legacy_bound(std::move(k.here),
                                 k.compiler.shared_child(k.at, is_max ? "exclusiveMaximum" : "exclusiveMinimum"),
                                 is_max, exclusive->as_bool(), std::string(k.value.number_text())));
  } else {
    k.node.add(
        make_bound(std::move(k.here), is_max ? Bound::maximum : Bound::minimum, std::string(k.value.number_text())));
  }
}

void compile_exclusive_bound(KeywordSite& k) {
  // Only the numeric form is compiled here. The draft 4 boolean form is not a number, so it
  // returns and is handled by compile_bound beside "maximum" or "minimum".
  if (!k.value.is_number()) return;
  k.node.add(make_bound(std::move(k.here),
                        k.key == "exclusiveMaximum" ? Bound::exclusive_maximum : Bound::exclusive_minimum,
                        std::string(k.value.number_text())));
}

void compile_multiple_of(KeywordSite& k) {
  if (!k.value.is_number()) return;
  k.node.add(make_multiple_of(std::move(k.here), std::string(k.value.number_text())));
}

void compile_string_length(KeywordSite& k) {
  if (auto n = to_count(k.value)) k.node.add(make_string_length(std::move(k.here), *n, k.key == "maxLength"));
}

void compile_pattern(KeywordSite& k) {
  // With invalid patterns skipped, a non-string, or under draft 4 an expression that is not valid
  // ECMA syntax, is noted as left out instead of failing the build.
  if (k.compiler.skips_invalid_patterns() &&
      (!k.value.is_string() || (k.d4 && !regex::is_valid_ecma_regex(k.value.as_string())))) {
    return k.compiler.note_left_out_pattern();
  }
  if (!k.value.is_string()) return k.compiler.fail("\"pattern\" must be a string", k.loc);
  SharedRegex r = k.compiler.compile_regex(k.value.as_string(), k.loc);
  // A null regex from compile_regex adds no keyword.
  if (r) k.node.add(make_pattern(std::move(k.here), std::move(r), k.value.as_string()));
}

void compile_format(KeywordSite& k) {
  if (!k.value.is_string()) return;
  // A nullopt check means neither a registered nor a built-in check applies for this draft, so the
  // format compiles to nothing.
  if (auto check = k.compiler.format_check(k.value.as_string(), k.info.doc->draft)) {
    k.node.add(make_format(std::move(k.here), k.value.as_string(), std::move(*check)));
  }
}

}  // namespace vt::jsonschema::internal
