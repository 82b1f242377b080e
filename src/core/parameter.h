// A declared parameter, a request-body media type or a Swagger body parameter, with what tracing
// needs to decode its raw values: the schema's compiled validator, its keyword coverage and the
// serialisation rules of its location.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/parameter_serialisation.h"
#include "core/xml_hints.h"
#include "jcover/keyword_map.h"
#include "jcover/type_set.h"
#include "json/value.h"
#include "jsonschema/validator.h"
#include "util/shared.h"

namespace vt::core {

enum class ParameterLocation : std::uint8_t {
  path = 0,
  query = 1,
  header = 2,
  cookie = 3,
  body = 4,
  form_data = 5
};

// "path", "query", "header", "cookie", "body", "form_data".
const char* parameter_location_word(ParameterLocation location);

// How a parameter's text is decoded (its decoding): which JSON kinds the text may become, and how
// its location writes arrays and objects. Small and copied by value.
struct AllowedTypes {
  // The schema describes numeric strings: with the string bit also set, decoders make no number
  // from a text.
  bool numeric = false;
  bool explode = false;
  ParameterStyle style = ParameterStyle::form;  // of the query family
  jcover::TypeSet types = 0;                    // the kinds the schema admits

  friend constexpr bool operator==(const AllowedTypes&, const AllowedTypes&) = default;
};

// Property name -> decoding (explode and style set) of a form or multipart body field.
using PropertyEncodings = std::unordered_map<std::string, AllowedTypes>;

// One record per (location, name) of an operation, of one form (OpenAPI 3 or Swagger 2.0).
// Fields not listed for a kind of record keep their defaults.
//   schema-style (path, query, header, cookie, form_data): name, decoding and the form's
//     serialisation;
//   bodies (location body): name (an OpenAPI 3 body's is its media-type key), media_type,
//     property_encodings, xml_hints.
// Every record built from a document has a validator; hand-made records may lack one.
struct Parameter {
  ParameterLocation location = ParameterLocation::query;
  std::string name;
  util::Shared<json::Value> schema;  // hydrated, as left by validator construction; shared by its uses
  jcover::KeywordMap keywords;
  ParameterForm form;
  std::optional<jsonschema::Validator> validator;
  AllowedTypes decoding;
  std::string media_type;
  PropertyEncodings property_encodings;
  DeferredXmlHints xml_hints;

  bool is_body() const { return location == ParameterLocation::body; }
};

}  // namespace vt::core
