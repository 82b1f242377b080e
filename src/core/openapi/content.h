// The coverage of one media type of a documented response body.
#pragma once

#include <cstdint>
#include <string>

#include "jcover/keyword_map.h"
#include "json/value.h"

namespace vt::core {

struct ContentCoverage {
  std::string media_type;  // the essence: type "/" subtype (with any suffix), no parameters
  json::Value schema;      // hydrated
  jcover::KeywordMap keywords;
  std::uint64_t hits = 0;
};

}  // namespace vt::core
