#include "core/load/validator_build.h"

#include <algorithm>
#include <charconv>

#include "core/load/schema_preparation.h"
#include "jcover/keyword_walk.h"
#include "jcover/triviality.h"
#include "json/pointer.h"
#include "jsonschema/equality.h"
#include "jsonschema/formats/checks.h"

namespace vt::core {

using json::Value;

namespace {

constexpr int kMaxFailedAttempts = 5;
// Every removal costs one more meta-schema check and compilation of the whole schema; past this
// many a "pattern" failure ends the build like any other, so that a document stuffed with broken
// patterns costs a bounded number of compilations instead of one per pattern.
constexpr std::size_t kMaxRemovedPatterns = 100;
constexpr std::string_view kPatternSuffix = "/pattern";

// The object that a pointer names inside the schema, ready to be changed, or nullptr. The way
// down goes through the mutable accessors, so a part this schema holds shared with the load's
// other schemas (a referenced definition) is copied for this schema alone, along that way only.
Value* find_object(Value& schema, std::string_view pointer) {
  // Looked up first: nothing is copied for a pointer that names no object.
  const Value* found = json::resolve_pointer(std::as_const(schema), pointer);
  if (found == nullptr || !found->is_object()) return nullptr;
  std::optional<std::vector<std::string>> segments = json::split_pointer(pointer);
  if (!segments) return nullptr;
  Value* node = &schema;
  for (const std::string& segment : *segments) {
    if (node->is_object()) {
      node = node->find(segment);
    } else {
      std::size_t index = 0;
      std::from_chars(segment.data(), segment.data() + segment.size(), index);
      node = &node->as_array()[index];  // in range: the pointer resolved
    }
  }
  return node;
}

bool ends_with_pattern(std::string_view location) {
  return location.size() >= kPatternSuffix.size() &&
         location.substr(location.size() - kPatternSuffix.size()) == kPatternSuffix;
}

// Takes the "pattern" member out of the object at `location`'s parent, when there is one.
std::optional<RemovedPattern> remove_failing_pattern(Value& schema, std::string_view location) {
  if (!ends_with_pattern(location)) return std::nullopt;
  std::string_view parent = location.substr(0, location.size() - kPatternSuffix.size());
  Value* object = find_object(schema, parent);
  if (object == nullptr) return std::nullopt;
  Value* pattern = object->find("pattern");
  if (pattern == nullptr) return std::nullopt;
  RemovedPattern removed{std::string(parent) + std::string(kPatternSuffix), std::move(*pattern)};
  object->erase("pattern");
  return removed;
}

// A value the draft's meta-schema refuses for "pattern": what the compiler leaves out.
bool is_refused_pattern(const Value& value, jsonschema::Draft draft) {
  return !value.is_string() ||
         (draft == jsonschema::Draft::draft4 && !jsonschema::is_regex(value.as_string()));
}

// Adds the "pattern" members the compiler left out, in pointer order after those already
// listed: every "pattern" keyword with a refused value that the schema reaches, found by the
// keyword walk (which follows references as the compiler does).
void add_left_out_patterns(const Value& schema, jsonschema::Draft draft,
                           std::vector<RemovedPattern>& removed) {
  jcover::KeywordEntries entries;
  jcover::NodeSet visited;
  // A reference the walk cannot follow ends it early; the caller's own walk then fails as well.
  (void)jcover::build_keyword_map(schema, schema, draft, visited, std::string(), entries);
  std::vector<std::string_view> found;
  for (const auto& [pointer, entry] : entries) {
    if (entry.kind != jcover::EntryKind::keyword || !ends_with_pattern(pointer)) continue;
    const Value* value = json::resolve_pointer(schema, pointer);
    if (value != nullptr && is_refused_pattern(*value, draft)) found.push_back(pointer);
  }
  std::sort(found.begin(), found.end());
  const std::size_t listed = removed.size();
  for (std::string_view pointer : found) {
    auto same = [pointer](const RemovedPattern& earlier) { return earlier.location == pointer; };
    if (std::any_of(removed.begin(), removed.begin() + static_cast<std::ptrdiff_t>(listed), same)) continue;
    removed.push_back(RemovedPattern{std::string(pointer), *json::resolve_pointer(schema, pointer)});
  }
}

void restore_patterns(Value& schema, const std::vector<RemovedPattern>& removed) {
  for (const RemovedPattern& pattern : removed) {
    std::string_view location = pattern.location;
    Value* object = find_object(schema, location.substr(0, location.size() - kPatternSuffix.size()));
    if (object != nullptr) object->insert("pattern", pattern.value);
  }
}

// The options of every attempt, made once per draft: they hold no state, only the registered
// formats and keywords, and are never changed after this first use.
const std::shared_ptr<const jsonschema::Options>& shared_validator_options(jsonschema::Draft draft) {
  static const auto draft4 =
      std::make_shared<const jsonschema::Options>(validator_options(jsonschema::Draft::draft4));
  static const auto draft2020 =
      std::make_shared<const jsonschema::Options>(validator_options(jsonschema::Draft::draft2020_12));
  return draft == jsonschema::Draft::draft4 ? draft4 : draft2020;
}

bool is_example_value(const Value& /*value*/) { return true; }

bool is_nullable_value(const Value& value) { return value.is_bool(); }

}  // namespace

jsonschema::Draft schema_draft(SchemaDialect dialect) {
  return dialect == SchemaDialect::openapi31 ? jsonschema::Draft::draft2020_12 : jsonschema::Draft::draft4;
}

std::optional<std::string> ExampleKeyword::validate(const Value& instance) const {
  if (is_valid(instance)) return std::nullopt;
  return std::string("Example does not match");
}

bool ExampleKeyword::is_valid(const Value& instance) const {
  return jsonschema::json_equal(instance, expected_);
}

std::optional<std::string> NullableKeyword::validate(const Value& instance) const {
  if (is_valid(instance)) return std::nullopt;
  return std::string("instance is null but nullable=false");
}

bool NullableKeyword::is_valid(const Value& instance) const {
  if (nullable_) return true;
  return !instance.is_null() && !(instance.is_string() && instance.as_string() == "null");
}

Result<std::unique_ptr<jsonschema::KeywordValidator>> make_example_keyword(const Value& value,
                                                                           std::string_view /*location*/) {
  return std::unique_ptr<jsonschema::KeywordValidator>(std::make_unique<ExampleKeyword>(value));
}

Result<std::unique_ptr<jsonschema::KeywordValidator>> make_nullable_keyword(const Value& value,
                                                                            std::string_view /*location*/) {
  if (!value.is_bool()) return Error{"`nullable` value should be boolean"};
  return std::unique_ptr<jsonschema::KeywordValidator>(std::make_unique<NullableKeyword>(value.as_bool()));
}

jsonschema::Options validator_options(jsonschema::Draft draft) {
  using namespace jsonschema;
  Options options;
  options.draft = draft;
  options.validate_formats = true;
  options.check_meta_schema = true;
  // The registration order is part of the contract: later registrations of a name would win.
  options.with_format("binary", any_string_format())
      .with_format("byte", any_string_format())
      .with_format("uuid", string_format(is_uuid))
      .with_format("uuid4", string_format(is_uuid4))
      .with_format("int64", value_format(is_int64))
      .with_format("int32", value_format(is_int32))
      .with_format("double", value_format(is_double))
      .with_format("duration", string_format(is_duration))
      .with_format("idn-hostname", string_format(is_idn_hostname))
      .with_format("iri", string_format(is_iri))
      .with_format("iri-reference", string_format(is_iri_reference))
      .with_format("json-pointer", string_format(is_json_pointer))
      .with_format("relative-json-pointer", string_format(is_relative_json_pointer))
      .with_format("uri-reference", string_format(is_uri_reference))
      .with_format("uri-template", string_format(is_uri_template));
  options.with_keyword("example", make_example_keyword, is_example_value)
      .with_keyword("default", make_example_keyword, is_example_value)
      .with_keyword("nullable", make_nullable_keyword, is_nullable_value)
      .with_keyword("x-nullable", make_nullable_keyword, is_nullable_value);
  options.null_admitting_keywords = {"nullable", "x-nullable"};
  // The meta-schema check sees only the parts of a schema its meta-schema describes: a pattern it
  // would refuse in a definition that a reference leads to (OpenAPI 3.0's "components") costs
  // that pattern only, as it does where the check sees it.
  options.skip_invalid_patterns = true;
  return options;
}

util::Shared<Value> kept_schema(Value schema, const ValidatorBuild& build) {
  if (build.removed_patterns.empty()) return util::Shared<Value>(build.validator.schema_handle());
  return util::Shared<Value>(std::move(schema));
}

ValidatorBuildResult build_validator(Value& schema, jsonschema::Draft draft, ValidatorCache* cache,
                                     bool* schema_taken, bool may_wait) {
  SharedPartChecks* checks = cache != nullptr ? cache->part_checks() : nullptr;
  strip_xml_objects(schema, checks);
  strip_read_only_properties(schema, checks);
  // The equal schemas a load meets are small ones (a parameter's, an error response's own part
  // beside the definitions it refers to): a larger one is not looked up, which spares hashing
  // it. In Stripe's and Kubernetes' descriptions every schema found equal to an earlier one has
  // a dozen nodes of its own at most, while the others have well over a hundred on average.
  constexpr std::size_t kMostOwnNodesLookedUp = 64;
  std::optional<std::size_t> hash;
  if (cache != nullptr) {
    hash = cache->hash(schema, kMostOwnNodesLookedUp);
    if (hash) {
      if (const ValidatorBuild* earlier = cache->find(schema, draft, *hash)) return *earlier;
    }
  }

  std::vector<RemovedPattern> removed;
  int failed_attempts = 0;
  while (true) {
    const std::shared_ptr<const jsonschema::Options>& options = shared_validator_options(draft);
    jsonschema::CompileSession* session = cache != nullptr ? cache->session(draft) : nullptr;
    // Until a pattern has been taken out, the schema is what the validator keeps, so it can go
    // to the validator whole instead of being copied, and comes back if the attempt fails.
    const bool take_schema = schema_taken != nullptr && removed.empty();
    std::shared_ptr<Value> owned = take_schema ? std::make_shared<Value>(std::move(schema)) : nullptr;
    jsonschema::BuildResult built =
        !take_schema ? jsonschema::compile(schema, *options, session)
        : may_wait && session != nullptr
            ? jsonschema::compile_when_used(std::shared_ptr<const Value>(owned), options, *session)
            : jsonschema::compile(std::shared_ptr<const Value>(owned), *options, session);
    if (take_schema) {
      if (built.ok() && !built.value().left_out_patterns()) {
        *schema_taken = true;
      } else if (built.ok()) {
        // Listing the patterns left out makes the caller keep its own schema after all.
        schema = built.value().schema();
      } else if (owned.use_count() == 1) {
        schema = std::move(*owned);
      } else {
        schema = *owned;
      }
    }
    if (built.ok()) {
      restore_patterns(schema, removed);
      if (built.value().left_out_patterns()) add_left_out_patterns(schema, draft, removed);
      ValidatorBuild build{std::move(built).value(), std::move(removed)};
      // Only a build that removed nothing is kept: restoring nested removals can leave the
      // schema different from the one looked up, and such builds are rare.
      if (hash && build.removed_patterns.empty()) cache->add(*hash, build);
      return build;
    }
    ++failed_attempts;
    if (removed.size() < kMaxRemovedPatterns) {
      if (auto pattern = remove_failing_pattern(schema, built.error().instance_location)) {
        removed.push_back(std::move(*pattern));
        continue;
      }
    }
    if (failed_attempts >= kMaxFailedAttempts) return built.error();
  }
}

}  // namespace vt::core
