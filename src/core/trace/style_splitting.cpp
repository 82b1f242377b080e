// Belongs to the typed_values unit (typed_values.h): the array and object forms of a parameter
// text, by style and explode flag (or Swagger 2.0 collection format); each style and format has
// its case here. Decoding an item and splitting a text call each other, so the two halves are one
// unit.
#include "core/trace/typed_values.h"

#include <string>
#include <utility>
#include <variant>

namespace vt::core {

namespace {

json::Value whole(std::string_view text) { return json::Value::string(std::string(text)); }

// Calls `visit` with every piece between separators, empty ones included.
template <typename Visit>
void for_each_piece(std::string_view text, char separator, Visit&& visit) {
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      visit(text.substr(start));
      return;
    }
    visit(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string_view strip_leading(std::string_view text, char c) {
  std::size_t first = text.find_first_not_of(c);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// Matrix values that are not exploded: ";id=1,2" — everything after the first "=".
json::Value matrix_collapsed(std::string_view rest, bool want_object) {
  std::size_t eq = rest.find('=');
  if (eq == std::string_view::npos) return want_object ? json::Value::object() : json::Value::array();
  std::string_view value = rest.substr(eq + 1);
  if (want_object) return object_from_pairs(value);
  json::Array items;
  for_each_piece(value, ',', [&](std::string_view item) { items.push_back(whole(item)); });
  return json::Value::array(std::move(items));
}

// Exploded matrix values: ";id=1;id=2" — the value of every assignment.
json::Value matrix_exploded(std::string_view rest, bool want_object) {
  if (want_object) return object_from_assignments(rest, ';');
  json::Array items;
  for_each_piece(rest, ';', [&](std::string_view piece) {
    std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos) items.push_back(whole(piece.substr(eq + 1)));
  });
  return json::Value::array(std::move(items));
}

json::Value split_styled(std::string_view text, const OpenApiForm& rules, bool want_object,
                         const json::Value& schema) {
  switch (rules.style) {
    case ParameterStyle::simple:
      if (!want_object) return split_items(text, ',', rules, schema);
      return rules.explode ? object_from_assignments(text, ',') : object_from_pairs(text);
    case ParameterStyle::label: {
      std::string_view rest = strip_leading(text, '.');
      if (!want_object) return split_items(rest, ',', rules, schema);
      return rules.explode ? object_from_assignments(rest, '.') : object_from_pairs(rest);
    }
    case ParameterStyle::matrix: {
      std::string_view rest = strip_leading(text, ';');
      return rules.explode ? matrix_exploded(rest, want_object) : matrix_collapsed(rest, want_object);
    }
    // An exploded value of the query family is one of several repeated names: never split again.
    case ParameterStyle::form:
      if (rules.explode) return whole(text);
      return want_object ? object_from_pairs(text) : split_items(text, ',', rules, schema);
    case ParameterStyle::space_delimited:
      return rules.explode ? whole(text) : split_items(text, ' ', rules, schema);
    case ParameterStyle::pipe_delimited:
      return rules.explode ? whole(text) : split_items(text, '|', rules, schema);
    case ParameterStyle::deep_object:
      return whole(text);
  }
  return whole(text);
}

// Arrays only, also where an object is wanted.
json::Value split_collection(std::string_view text, const SwaggerForm& rules, const json::Value& schema) {
  switch (rules.collection_format) {
    case CollectionFormat::csv:
      return split_items(text, ',', rules, schema);
    case CollectionFormat::ssv:
      return split_items(text, ' ', rules, schema);
    case CollectionFormat::tsv:
      return split_items(text, '\t', rules, schema);
    case CollectionFormat::pipes:
      return split_items(text, '|', rules, schema);
    // A multi value reaching here is one of several repeated values: it is not split again.
    case CollectionFormat::multi:
      return whole(text);
  }
  return whole(text);
}

}  // namespace

json::Value split_items(std::string_view text, char separator, const DecodeRules& rules,
                        const json::Value& schema) {
  ItemDecoding items = item_decoding(schema);
  json::Array out;
  for_each_piece(text, separator, [&](std::string_view item) {
    out.push_back(decode_typed_value(item, items.decoding, rules, items.schema));
  });
  return json::Value::array(std::move(out));
}

json::Value split_value(std::string_view text, const DecodeRules& rules, bool want_object,
                        const json::Value& schema) {
  if (const OpenApiForm* styled = std::get_if<OpenApiForm>(&rules)) {
    return split_styled(text, *styled, want_object, schema);
  }
  return split_collection(text, std::get<SwaggerForm>(rules), schema);
}

json::Value object_from_pairs(std::string_view text) {
  json::Object members;
  std::optional<std::string_view> name;
  bool any_separator = text.find(',') != std::string_view::npos;
  if (!any_separator) return json::Value::object();
  for_each_piece(text, ',', [&](std::string_view piece) {
    if (!name) {
      name = piece;
      return;
    }
    members.emplace_back(std::string(*name), whole(piece));
    name.reset();
  });
  return json::Value::object(std::move(members));
}

json::Value object_from_assignments(std::string_view text, char separator) {
  json::Object members;
  for_each_piece(text, separator, [&](std::string_view piece) {
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return;
    members.emplace_back(std::string(piece.substr(0, eq)), whole(piece.substr(eq + 1)));
  });
  return json::Value::object(std::move(members));
}

}  // namespace vt::core
