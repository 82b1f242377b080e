// A fuzzed schema compiled when first used ends as it does compiled at once: the same failure, or
// a validator judging every probe the same. A difference means the wait check that let the compile
// wait missed something the compiler refuses (the validator it leaves then refuses everything).
// Input fields (NUL-separated): flags (first byte: bit 0 draft 4, bit 1 skip invalid patterns),
// the schema's own part, an object of definitions held shared under "/components/schemas" as a
// load's hydration places them.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "json/reader.h"
#include "json/value.h"
#include "jsonschema/validator.h"

using namespace vt;

namespace {

std::shared_ptr<const jsonschema::Options> options_for(unsigned char flags) {
  auto options = std::make_shared<jsonschema::Options>();
  options->draft = (flags & 1) != 0 ? jsonschema::Draft::draft4 : jsonschema::Draft::draft2020_12;
  options->skip_invalid_patterns = (flags & 2) != 0;
  // As OpenAPI's "nullable": a boolean, which the wait check is told without running the factory.
  options->with_keyword(
      "nullable",
      [](const json::Value& value,
         std::string_view) -> Result<std::unique_ptr<jsonschema::KeywordValidator>> {
        if (!value.is_bool()) return Error{"`nullable` value should be boolean"};
        return std::unique_ptr<jsonschema::KeywordValidator>();
      },
      [](const json::Value& value) { return value.is_bool(); });
  options->null_admitting_keywords = {"nullable"};
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto fields = fuzz::split_fields(fuzz::as_text(data, size), 3);
  const std::string_view flags = fuzz::field(fields, 0);
  auto own = json::parse_json_text(fuzz::field(fields, 1));
  auto definitions = json::parse_json_text(fuzz::field(fields, 2));
  if (!own.ok()) return 0;
  json::Value schema = std::move(own).value();
  if (schema.is_object() && definitions.ok() && definitions->is_object()) {
    json::Object shared;
    for (const auto& [name, definition] : definitions->as_object())
      shared.emplace_back(name, json::Value::shared(definition));
    schema.insert("components", json::Value::object({{"schemas", json::Value::object(std::move(shared))}}));
  }
  const auto options = options_for(flags.empty() ? 0 : static_cast<unsigned char>(flags[0]));
  const auto held = std::make_shared<const json::Value>(std::move(schema));

  const jsonschema::BuildResult now = jsonschema::compile(*held, *options);
  jsonschema::CompileSession session;
  // Twice through one session: the second wait check passes over what the first found safe.
  for (int round = 0; round < 2; ++round) {
    const jsonschema::BuildResult later = jsonschema::compile_when_used(held, options, session);
    fuzz::check(later.ok() == now.ok(), "compiled when used, the build succeeds or fails as at once");
    if (!now.ok()) {
      fuzz::check(later.error().message == now.error().message, "the same failure");
      continue;
    }
    const json::Value probes[] = {json::Value(),
                                  json::Value::boolean(true),
                                  json::Value::number(std::int64_t{0}),
                                  json::Value::string(""),
                                  json::Value::array({}),
                                  json::Value::object({}),
                                  *held};
    for (const json::Value& probe : probes) {
      fuzz::check(later.value().is_valid(probe) == now.value().is_valid(probe),
                  "the same judgement of a probe");
    }
  }
  return 0;
}
