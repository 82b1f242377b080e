// The coverage of one media type of a documented response body, and the media-type tests that
// loading and tracing share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml_hints.h"
#include "http/media_type.h"
#include "jcover/keyword_map.h"
#include "json/value.h"
#include "jsonschema/validator.h"
#include "util/shared.h"

namespace vt::core {

struct ContentCoverage {
  std::string media_type;            // the essence: type "/" subtype (with any suffix), no parameters
  util::Shared<json::Value> schema;  // hydrated, as left by validator construction; shared by its uses
  jcover::KeywordMap keywords;
  std::uint64_t hits = 0;
  http::MediaType parsed;                          // its `text` is the document's key as written
  std::optional<jsonschema::Validator> validator;  // always set for records built from a document
  DeferredXmlHints xml_hints;
};

// text/json, application/json, application/x-json, application/jwt, application/jose+jwe and
// application/*+json (the subtype "+json" included). Type and subtype as the parser gives them.
bool is_json_media_type(std::string_view type, std::string_view subtype);
// application/xml and text/xml; "+xml" types are not.
bool is_xml_media_type(std::string_view type, std::string_view subtype);

// 0 for "*/*", 1 when one of type and subtype is "*", 2 otherwise.
int media_range_specificity(const ContentCoverage& content);
// Stable: equal specificities keep their (sorted key) order.
void order_by_specificity(std::vector<ContentCoverage>& contents);

}  // namespace vt::core
