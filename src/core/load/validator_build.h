// Compiling the validator of one traced schema (a parameter's, a request body's or a response
// media type's): the schema is prepared, the JSON Schema validator gets the OpenAPI keywords and
// formats, and "pattern" members the validator refuses are taken out one at a time and handed
// back, so that one bad regular expression costs the coverage of that keyword only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/load/schema_dialect.h"
#include "core/load/validator_cache.h"
#include "json/value.h"
#include "jsonschema/validator.h"
#include "util/result.h"
#include "util/shared.h"

namespace vt::core {

using ValidatorBuildResult = Result<ValidatorBuild, jsonschema::BuildError>;

// Draft 4 for Swagger 2.0 and OpenAPI 3.0, 2020-12 for OpenAPI 3.1; never read from "$schema".
jsonschema::Draft schema_draft(SchemaDialect dialect);

// Prepares `schema` in place (strip_xml_objects, strip_read_only_properties) and compiles it,
// or takes the build of an equal prepared schema from `cache`.
// A failure located at a "pattern" member removes that member and tries again (up to 100 such
// removals); any other failure is retried until five attempts have failed in all, and the last
// one is the error. On success the removed members are back in `schema`, which then equals the
// prepared schema; on failure they stay removed. A removal inside a part held shared copies that
// part for `schema` alone. Patterns the meta-schema check would refuse where it does not look
// (in a definition only a reference leads to) are left out by the compiler, and listed after
// the removed ones in pointer order; `schema` keeps them, and keeps its shared parts shared.
// With `schema_taken`, a build that took no pattern out may take `schema` over instead of copying
// it: `*schema_taken` is then true, `schema` is left null and the validator's schema is the one.
// With `may_wait` too (and `cache`), the compilation may wait for the validator's first use,
// where it surely succeeds (jsonschema::compile_when_used): the build is then the same.
ValidatorBuildResult build_validator(json::Value& schema, jsonschema::Draft draft,
                                     ValidatorCache* cache = nullptr, bool* schema_taken = nullptr,
                                     bool may_wait = false);

// What a use keeps of a schema `build` succeeded on: the validator's own copy when no pattern was
// taken out (the two are then equal), so the schema is held once; else `schema` itself.
util::Shared<json::Value> kept_schema(json::Value schema, const ValidatorBuild& build);

// The options of one attempt: the draft, format assertion and the meta-schema check on, the
// OpenAPI formats and the keywords "example", "default", "nullable" and "x-nullable"; "nullable"
// or "x-nullable" true lets JSON null satisfy its schema object's "type".
jsonschema::Options validator_options(jsonschema::Draft draft);

// "example" and "default": the trace reports whether an instance equals the keyword's value
// under JSON Schema equality (1 equals 1.0), which the examples dimension counts; a value that
// differs from a documented example or default is no less valid, so the keyword never decides
// validity. Never fails to build.
class ExampleKeyword : public jsonschema::KeywordValidator {
 public:
  explicit ExampleKeyword(json::Value expected) : expected_(std::move(expected)) {}
  std::optional<std::string> validate(const json::Value& instance) const override;
  bool is_valid(const json::Value& instance) const override;
  bool asserts() const override { return false; }

 private:
  json::Value expected_;
};

// "nullable" and "x-nullable": with false, JSON null and the string "null" (exactly) are invalid.
// With true, JSON null also satisfies the same schema object's "type" (see validator_options).
class NullableKeyword : public jsonschema::KeywordValidator {
 public:
  explicit NullableKeyword(bool nullable) : nullable_(nullable) {}
  std::optional<std::string> validate(const json::Value& instance) const override;
  bool is_valid(const json::Value& instance) const override;

 private:
  bool nullable_;
};

Result<std::unique_ptr<jsonschema::KeywordValidator>> make_example_keyword(const json::Value& value,
                                                                           std::string_view location);
// A value that is not a JSON boolean fails the build with "`nullable` value should be boolean".
Result<std::unique_ptr<jsonschema::KeywordValidator>> make_nullable_keyword(const json::Value& value,
                                                                            std::string_view location);

}  // namespace vt::core
