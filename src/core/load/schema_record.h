// One traced schema (a parameter's, a request body's or a response media type's) made into what
// its record keeps: the XML hints kept to be read, the validator compiled, the keyword entries marked,
// walked, marked again where the validator refused a pattern, and frozen against the validator.
// Every builder of a traced schema goes through here; what sets them apart is said by
// SchemaRecordSteps.
#pragma once

#include <functional>
#include <utility>

#include "core/load/build_outcome.h"
#include "core/load/validator_cache.h"
#include "core/xml_hints.h"
#include "jcover/keyword_map.h"
#include "json/value.h"
#include "jsonschema/validator.h"
#include "util/shared.h"

namespace vt::core {

// The marks set before the keyword walk: what the location or the media type rules out. Called
// with the prepared schema (as validator construction leaves it). False when the schema has
// nothing else to cover: the walk is then skipped. Where the keywords are laid out when first
// used, so are the marks, after the load: what the marks need is held by value.
using PreWalkMarks = std::function<bool(const json::Value& schema, jcover::KeywordEntries& entries)>;

struct SchemaRecordSteps {
  jsonschema::Draft draft = jsonschema::Draft::draft4;
  // Hands out the build of an equal prepared schema made earlier in the same load.
  ValidatorCache* validators = nullptr;
  // XML hints are kept (read from the schema as it was before validator construction strips
  // "xml", when first asked for) only where a body may be decoded as XML.
  bool xml_hints = false;
  // A form field may be a file: a "type": "file" is compiled away (no JSON Schema type has that
  // name, and the validator then admits every type) and stays in the schema the record keeps.
  bool may_be_file = false;
  PreWalkMarks before_walk;
  // After valid-only propagation: no keyword can be seen violated (a header the client library
  // writes itself).
  bool all_valid_only = false;
  // Last of all: every entry untraceable, kept only to be reported (a media type whose bodies
  // tracing cannot decode).
  bool untraceable = false;
  // Every reference the schema holds resolves in it as validator construction leaves it
  // (hydrate_schema found none fragile), so the keyword walk cannot fail: the keywords are then
  // laid out when first used rather than now.
  bool references_resolve = false;
};

struct SchemaRecord {
  util::Shared<json::Value> schema;  // hydrated, as left by validator construction
  jsonschema::Validator validator;
  jcover::KeywordMap keywords;
  DeferredXmlHints xml_hints;  // empty unless asked for
};

// `schema` is hydrated. Fails with the validator's error, or with the walk's when it meets a
// reference it cannot follow.
BuildOutcome<SchemaRecord> build_schema_record(json::Value schema, const SchemaRecordSteps& steps);

// Hands the built parts to a Parameter or a ContentCoverage.
template <typename Record>
void keep_schema_record(SchemaRecord built, Record& record) {
  record.schema = std::move(built.schema);
  record.validator = std::move(built.validator);
  record.keywords = std::move(built.keywords);
  record.xml_hints = std::move(built.xml_hints);
}

}  // namespace vt::core
