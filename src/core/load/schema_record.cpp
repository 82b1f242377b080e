#include "core/load/schema_record.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>
#include <utility>

#include "core/load/schema_coverage.h"
#include "core/load/validator_build.h"
#include "core/load/xml_hint_reading.h"
#include "jcover/keyword_parts.h"
#include "jcover/marking.h"

namespace vt::core {

namespace {

using jcover::EntryKind;

bool has_file_type(const json::Value& schema) {
  const json::Value* type = schema.find("type");
  return type != nullptr && type->is_string() && type->as_string() == "file";
}

}  // namespace

BuildOutcome<SchemaRecord> build_schema_record(json::Value schema, const SchemaRecordSteps& steps) {
  DeferredXmlHints xml_hints;
  if (steps.xml_hints) xml_hints = DeferredXmlHints(schema, build_xml_hints);
  const bool file_type = steps.may_be_file && has_file_type(schema);
  if (file_type) schema.erase("type");
  // The schema goes to the validator whole where it is what the record keeps.
  bool handed_over = false;
  ValidatorBuildResult validator =
      build_validator(schema, steps.draft, steps.validators, file_type ? nullptr : &handed_over);
  if (!validator) return validator_failed(validator.error());
  if (file_type) schema.insert("type", json::Value::string("file"));
  const json::Value& prepared = handed_over ? validator.value().validator.schema() : schema;

  jcover::KeywordEntries entries;
  bool walk = !steps.before_walk || steps.before_walk(prepared, entries);
  // The validator never saw the "file" the record's schema says again. What is kept is walked:
  // the schema itself or the validator's equal copy.
  util::Shared<json::Value> kept =
      file_type ? util::Shared<json::Value>(std::move(schema)) : kept_schema(std::move(schema), validator.value());
  const json::Value& walked = kept.get();

  // The definitions the schema shares with the load's other schemas bring their entries along,
  // built once; a schema they cannot serve is walked whole.
  const jcover::PartFinish finish = static_cast<jcover::PartFinish>(
      (steps.all_valid_only ? jcover::kAllValidOnly : 0) | (steps.untraceable ? jcover::kUntraceable : 0));
  std::shared_ptr<const jcover::KeywordLayout> composed;
  if (walk && steps.validators != nullptr) {
    std::vector<std::string_view> removed;
    removed.reserve(validator.value().removed_patterns.size());
    for (const RemovedPattern& pattern : validator.value().removed_patterns) removed.push_back(pattern.location);
    composed = jcover::compose_layout(*steps.validators->keyword_parts(), entries, walked, steps.draft, removed,
                                      finish, kept, validator.value().validator);
  }
  jcover::KeywordMap keywords;
  if (composed) {
    keywords = jcover::KeywordMap(std::move(composed));
  } else {
    if (walk) {
      if (auto walk_error = walk_schema(walked, steps.draft, entries)) return std::move(*walk_error);
    }
    jcover::propagate_valid_only(entries);
    if (steps.all_valid_only) jcover::mark_all_valid_only(entries);
    mark_invalid_patterns(validator.value().removed_patterns, entries);
    if (steps.untraceable) jcover::mark_all_untraceable(entries);
    keywords = freeze_keywords(std::move(entries), kept, validator.value().validator);
  }
  return SchemaRecord{std::move(kept), std::move(validator.value().validator), std::move(keywords),
                      std::move(xml_hints)};
}

}  // namespace vt::core
