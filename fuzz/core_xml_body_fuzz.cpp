// XML bodies to JSON: decoding never crashes, whether the schema gives hints or not. The first
// byte picks one of a few schemas; the rest is the body.
#include <array>

#include "core/load/xml_hint_reading.h"
#include "core/trace/xml_body.h"
#include "core/xml_hints.h"
#include "fuzz_support.h"
#include "json/reader.h"
#include "json/writer.h"

using namespace vt;

namespace {

// Schema 0 is empty, so it gives no hints. Schema 1 has a wrapped and renamed array, attribute
// properties (one with a prefix and namespace) and additionalProperties. Schema 2 is a wrapped
// array of objects, schema 3 recurses through $ref "#" under anyOf and allOf, and schema 4 is a
// plain string.
constexpr std::array<const char*, 5> kSchemas = {
    "{}",
    R"({"type": "object", "properties": {"id": {"type": "integer"}, "name": {"type": "string"},
        "tags": {"type": "array", "xml": {"wrapped": true, "name": "tag-list"}, "items": {"type": "string", "xml": {"name": "tag"}}},
        "code": {"type": "number", "xml": {"attribute": true}},
        "flag": {"type": ["boolean", "null"], "xml": {"attribute": true, "prefix": "p", "namespace": "urn:x"}}},
        "additionalProperties": {"type": "integer"}})",
    R"({"type": "array", "xml": {"wrapped": true}, "items": {"type": "object", "properties": {"a": {"type": "array", "items": {"type": "integer"}}}}})",
    R"({"anyOf": [{"type": "integer"}, {"type": "object", "properties": {"x": {"$ref": "#"}}}], "allOf": [{"type": "string"}]})",
    R"({"type": "string"})",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no selector byte.
  if (size == 0) return 0;
  // The hints are built once per process; a fixed schema that fails to parse aborts through
  // fuzz::fail, just like a finding.
  static const std::array<core::XmlHints, kSchemas.size()> hints = [] {
    std::array<core::XmlHints, kSchemas.size()> all;
    for (std::size_t i = 0; i < kSchemas.size(); ++i) {
      auto schema = json::parse_json_text(kSchemas[i]);
      if (!schema.ok()) fuzz::fail("fixed schema does not parse");
      all[i] = core::build_xml_hints(*schema);
    }
    return all;
  }();
  std::string_view body = fuzz::as_text(data + 1, size - 1);
  // The first byte modulo 5 picks the schema: for example, byte 7 selects schema 2.
  auto value = core::decode_xml_body(body, hints[data[0] % hints.size()]);
  if (value) {
    // A decoded value, once written compactly and parsed again, must equal itself, so anything the
    // decoder returns is representable as JSON.
    auto again = json::parse_json_text(json::write_compact(*value), 100000);
    fuzz::check(again.ok() && *again == *value, "decoded body is not plain JSON");
  }
  // coerce_xml_text is tried with an empty type set and with one built from the selector byte; its
  // results are discarded, because only a crash counts here.
  for (jcover::TypeSet types : {jcover::TypeSet(0), jcover::TypeSet(data[0])})
    (void)core::coerce_xml_text(body, types);
  return 0;
}
