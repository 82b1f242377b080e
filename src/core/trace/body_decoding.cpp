/*
 * Picks a decoding by media type in a fixed order: JSON, multipart, form-urlencoded, XML, then
 * text and octet streams. The first match decides, and any other type gives nothing. Multipart and
 * form assembly is handed to decoding_walk, and XML to decode_xml_body.
 */
#include "core/trace/body_decoding.h"

#include <string>

#include "core/content.h"
#include "core/trace/decoding_walk.h"
#include "core/trace/xml_body.h"
#include "jcover/inspection.h"
#include "json/reader.h"
#include "util/utf8.h"

namespace vt::core {

namespace {

// Invalid UTF-8 is replaced so the result is always a valid JSON string.
json::Value body_text(std::string_view body) { return json::Value::string(util::utf8_replace_invalid(body)); }

}  // namespace

std::optional<json::Value> decode_request_body(const http::MediaType& media_type, std::string_view body,
                                               const Parameter& record) {
  const std::string& type = media_type.type;
  const std::string& subtype = media_type.subtype;
  if (is_json_media_type(type, subtype)) {
    // The reader's depth limit keeps a hostile body from exhausting the stack.
    auto value = json::parse_json_text(body);
    // A parse failure gives none rather than an error, so the body is simply not traced.
    if (!value.ok()) return std::nullopt;
    return std::move(value).value();
  }
  if (type == "multipart") {
    // A file upload described as one binary string is traced as the whole body.
    if (jcover::is_binary_string_schema(record.schema)) return body_text(body);
    const std::string* boundary = media_type.parameter("boundary");
    // Without a boundary the parts cannot be split apart.
    if (boundary == nullptr) return std::nullopt;
    return multipart_to_object(body, *boundary, record.schema, record.property_encodings);
  }
  if (type == "application" && subtype == "x-www-form-urlencoded") {
    return form_to_object(body, record.schema, record.property_encodings);
  }
  if (is_xml_media_type(type, subtype)) return decode_xml_body(body, record.xml_hints);
  // Text and octet streams are not parsed at all; the whole body becomes one string.
  if (type == "text" || (type == "application" && subtype == "octet-stream")) return body_text(body);
  return std::nullopt;
}

}  // namespace vt::core
