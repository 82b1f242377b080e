#include "core/load/schema_record.h"

#include <cstdint>
#include <utility>

#include "core/load/schema_coverage.h"
#include "core/load/validator_build.h"
#include "core/load/xml_hint_reading.h"
#include "jcover/marking.h"

namespace vt::core {

namespace {

using jcover::EntryKind;

bool has_file_type(const json::Value& schema) {
  const json::Value* type = schema.find("type");
  return type != nullptr && type->is_string() && type->as_string() == "file";
}

void mark_all_valid_only(jcover::KeywordEntries& map) {
  for (auto& [pointer, entry] : map) {
    if (entry.kind == EntryKind::keyword || entry.kind == EntryKind::alternative ||
        entry.kind == EntryKind::schema_node) {
      entry.polarity = static_cast<std::uint8_t>(jcover::Polarity::valid_only);
    }
  }
}

void mark_all_untraceable(jcover::KeywordEntries& map) {
  for (auto& [pointer, entry] : map) {
    entry = jcover::KeywordEntry{};
    entry.kind = EntryKind::untraceable;
    entry.polarity = static_cast<std::uint8_t>(jcover::UntraceableReason::untraceable_media_type);
  }
}

}  // namespace

BuildOutcome<SchemaRecord> build_schema_record(json::Value schema, const SchemaRecordSteps& steps) {
  util::Shared<XmlHints> xml_hints;
  if (steps.xml_hints) xml_hints = build_xml_hints(schema);
  const bool file_type = steps.may_be_file && has_file_type(schema);
  if (file_type) schema.erase("type");
  ValidatorBuildResult validator = build_validator(schema, steps.draft, steps.validators);
  if (!validator) return validator_failed(validator.error());
  if (file_type) schema.insert("type", json::Value::string("file"));

  jcover::KeywordEntries entries;
  bool walk = !steps.before_walk || steps.before_walk(schema, entries);
  if (walk) {
    if (auto walk_error = walk_schema(schema, steps.draft, entries)) return std::move(*walk_error);
  }
  jcover::propagate_valid_only(entries);
  if (steps.all_valid_only) mark_all_valid_only(entries);
  mark_invalid_patterns(validator.value().removed_patterns, entries);
  if (steps.untraceable) mark_all_untraceable(entries);

  // The validator never saw the "file" the record's schema says again.
  util::Shared<json::Value> kept =
      file_type ? util::Shared<json::Value>(std::move(schema)) : kept_schema(std::move(schema), validator.value());
  jcover::KeywordMap keywords = freeze_keywords(std::move(entries), kept, validator.value().validator);
  return SchemaRecord{std::move(kept), std::move(validator.value().validator), std::move(keywords),
                      std::move(xml_hints)};
}

}  // namespace vt::core
