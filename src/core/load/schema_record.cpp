#include "core/load/schema_record.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/load/schema_coverage.h"
#include "core/load/validator_build.h"
#include "core/load/xml_hint_reading.h"
#include "jcover/keyword_layout.h"
#include "jcover/shared_part_cache.h"
#include "jcover/valid_only_propagation.h"
#include "util/invariant.h"

namespace vt::core {

namespace {

using jcover::EntryKind;

bool has_file_type(const json::Value& schema) {
  const json::Value* type = schema.find("type");
  return type != nullptr && type->is_string() && type->as_string() == "file";
}

// What laying out a record's keywords takes: its marks from before the walk, the walk (through
// the load's shared parts where they serve, else whole), propagation and the marks after it.
struct LayoutInputs {
  PreWalkMarks marks;                              // none: the walk runs on no marks
  std::shared_ptr<jcover::SharedPartCache> parts;  // null: the walk runs whole
  jcover::KeywordEntries entries;                  // the marks from before the walk, once set
  util::Shared<json::Value> kept;
  jsonschema::Draft draft = jsonschema::Draft::draft4;
  std::vector<RemovedPattern> removed_patterns;
  jcover::PartFinish finish = jcover::PartFinish{};
  std::optional<jsonschema::Validator> validator;  // set before laying out
};

BuildOutcome<std::shared_ptr<const jcover::KeywordLayout>> lay_out(LayoutInputs& in) {
  const bool walk = !in.marks || in.marks(in.kept.get(), in.entries);
  if (walk && in.parts != nullptr) {
    std::vector<std::string_view> removed;
    removed.reserve(in.removed_patterns.size());
    for (const RemovedPattern& pattern : in.removed_patterns) removed.push_back(pattern.location);
    if (auto composed = jcover::compose_layout(*in.parts, in.entries, in.kept.get(), in.draft, removed,
                                               in.finish, in.kept, *in.validator)) {
      return composed;
    }
  }
  if (walk) {
    if (auto walk_error = walk_schema(in.kept.get(), in.draft, in.entries)) return std::move(*walk_error);
  }
  jcover::propagate_valid_only(in.entries);
  if (in.finish & jcover::kAllValidOnly) jcover::mark_all_valid_only(in.entries);
  mark_invalid_patterns(in.removed_patterns, in.entries);
  if (in.finish & jcover::kUntraceable) jcover::mark_all_untraceable(in.entries);
  return jcover::KeywordLayout::build(std::move(in.entries), in.kept, &*in.validator);
}

// A record's layout made on its first use. Only for a schema whose walk cannot fail (every
// reference in it resolves), so that what the load would have reported stays the same.
class RecordLayout final : public jcover::DeferredLayout {
 public:
  explicit RecordLayout(LayoutInputs in) : in_(std::move(in)) {}

 private:
  std::shared_ptr<const jcover::KeywordLayout> make() override {
    auto made = lay_out(in_);
    // The references were all found to resolve: the walk cannot fail.
    if (!made) invariant_failed("a deferred keyword walk failed");
    in_ = LayoutInputs{};
    return std::move(made).value();
  }

  LayoutInputs in_;
};

}  // namespace

BuildOutcome<SchemaRecord> build_schema_record(json::Value schema, const SchemaRecordSteps& steps) {
  DeferredXmlHints xml_hints;
  if (steps.xml_hints) xml_hints = DeferredXmlHints(schema, build_xml_hints);
  const bool file_type = steps.may_be_file && has_file_type(schema);
  if (file_type) schema.erase("type");
  // The schema goes to the validator whole where it is what the record keeps. Its keywords are
  // laid out when first used where its references all resolve: its validator, which the layout
  // takes, may then be compiled when first used too.
  std::shared_ptr<jcover::SharedPartCache> parts =
      steps.validators != nullptr ? steps.validators->shared_parts() : nullptr;
  const bool layout_waits = steps.references_resolve && parts != nullptr;
  bool schema_taken = false;
  ValidatorBuildResult validator = build_validator(schema, steps.draft, steps.validators,
                                                   file_type ? nullptr : &schema_taken, layout_waits);
  if (!validator) return validator_failed(validator.error());
  if (file_type) schema.insert("type", json::Value::string("file"));

  LayoutInputs layout;
  // The validator never saw the "file" the record's schema says again. What is kept is marked
  // and walked: the schema itself or the validator's equal copy, as it prepared it.
  layout.kept = file_type ? util::Shared<json::Value>(std::move(schema))
                          : kept_schema(std::move(schema), validator.value());
  util::Shared<json::Value> kept = layout.kept;
  // The definitions the schema shares with the load's other schemas bring their entries along,
  // built once; a schema they cannot serve is walked whole.
  layout.parts = std::move(parts);
  layout.draft = steps.draft;
  layout.removed_patterns = std::move(validator.value().removed_patterns);
  layout.finish = static_cast<jcover::PartFinish>((steps.all_valid_only ? jcover::kAllValidOnly : 0) |
                                                  (steps.untraceable ? jcover::kUntraceable : 0));
  layout.validator = validator.value().validator;
  layout.marks = steps.before_walk;

  jcover::KeywordMap keywords;
  if (layout_waits) {
    keywords = jcover::KeywordMap(std::make_shared<RecordLayout>(std::move(layout)));
  } else {
    auto made = lay_out(layout);
    if (!made) return std::move(made).error();
    keywords = jcover::KeywordMap(std::move(made).value());
  }
  return SchemaRecord{std::move(kept), std::move(validator.value().validator), std::move(keywords),
                      std::move(xml_hints)};
}

}  // namespace vt::core
