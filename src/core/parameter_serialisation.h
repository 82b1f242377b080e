// How a parameter's raw text writes arrays and objects: the OpenAPI 3 styles, the Swagger 2.0
// collection formats, and the serialisation a record keeps of either. Each style and each
// format is one row of its table below; a new one is its row here and its case where texts are
// split (trace/style_splitting.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace vt::core {

// OpenAPI 3 "style". The query family keeps the codes 0 to 3, which the style byte of a decoding
// (AllowedTypes) holds; the path family follows them.
enum class ParameterStyle : std::uint8_t {
  form = 0,
  space_delimited = 1,
  pipe_delimited = 2,
  deep_object = 3,
  simple = 4,
  label = 5,
  matrix = 6,
};

// Who may name a style: path parameters name one of the path family; query parameters and the
// encodings of form-body fields one of the query family.
enum class StyleFamily : std::uint8_t { path, query };

struct StyleRow {
  ParameterStyle style;
  std::string_view name;  // as the document writes it, compared byte for byte
  StyleFamily family;
  bool explodes_by_default;  // the "explode" of a parameter or encoding that does not say
};

inline constexpr StyleRow kParameterStyles[] = {
    {ParameterStyle::form, "form", StyleFamily::query, true},
    {ParameterStyle::space_delimited, "spaceDelimited", StyleFamily::query, false},
    {ParameterStyle::pipe_delimited, "pipeDelimited", StyleFamily::query, false},
    {ParameterStyle::deep_object, "deepObject", StyleFamily::query, false},
    {ParameterStyle::simple, "simple", StyleFamily::path, false},
    {ParameterStyle::label, "label", StyleFamily::path, false},
    {ParameterStyle::matrix, "matrix", StyleFamily::path, false},
};

// The style of `family` that the document names `name`; none for any other text.
std::optional<ParameterStyle> parameter_style_named(StyleFamily family, std::string_view name);
// The style's name in a document: "form", "spaceDelimited", ..., "matrix".
std::string_view parameter_style_name(ParameterStyle style);
bool explodes_by_default(ParameterStyle style);

// Swagger 2.0 "collectionFormat" (array serialisation).
enum class CollectionFormat : std::uint8_t { csv = 0, ssv = 1, tsv = 2, pipes = 3, multi = 4 };

struct CollectionFormatRow {
  CollectionFormat format;
  std::string_view name;  // as the document writes it, compared byte for byte
  bool repeats_name;      // items as repeated values of the name: query and formData parameters only
};

inline constexpr CollectionFormatRow kCollectionFormats[] = {
    {CollectionFormat::csv, "csv", false},    {CollectionFormat::ssv, "ssv", false},
    {CollectionFormat::tsv, "tsv", false},    {CollectionFormat::pipes, "pipes", false},
    {CollectionFormat::multi, "multi", true},
};

// The format that the document names `name`, leaving out the formats that repeat the name unless
// `repeated_names` allows them; none for any other text.
std::optional<CollectionFormat> collection_format_named(std::string_view name, bool repeated_names);

// An OpenAPI 3 record: how a schema-style parameter writes arrays and objects, its "style" (path
// and query parameters; header values are always simple and cookie values form ones) and
// "explode". Request bodies keep the defaults.
struct OpenApiForm {
  ParameterStyle style = ParameterStyle::simple;
  bool explode = false;
};

// A Swagger 2.0 record: how a schema-style parameter writes arrays ("collectionFormat"). The body
// parameter keeps the default.
struct SwaggerForm {
  CollectionFormat collection_format = CollectionFormat::csv;
};

// Which tracer a record belongs to, with the serialisation that tracer alone reads.
using ParameterForm = std::variant<OpenApiForm, SwaggerForm>;

}  // namespace vt::core
