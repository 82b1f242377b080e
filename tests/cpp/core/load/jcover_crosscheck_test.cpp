// The keyword map and the validator must agree about every schema: each location the trace can
// report has an entry. Checked on the schemas of real documents (every definition or component
// schema, alone and as the "$ref" a document would give, and every "schema" member), each
// hydrated, prepared and compiled as the builders do, and traced with generated instances: valid
// ones built from the schema, the same with wrong-typed parts, and plain values of every type.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/load/model_loader.h"
#include "core/load/validator_build.h"
#include "core/model.h"
#include "hydration/hydration.h"
#include "jcover/keyword_walk.h"
#include "jcover/tracing.h"
#include "json/pointer.h"
#include "json/reader.h"
#include "test_support.h"
#include "util/invariant.h"
#include "yaml/reader.h"

namespace vt {
namespace {

using json::Value;

// Same rule as the loaders: a ".json" extension picks the JSON reader, any other the YAML reader;
// a parse failure gives nullopt, which the test asserts against with the file's path.
std::optional<Value> parse_document(const test_support::DocumentFile& file) {
  auto parsed = file.path.extension() == ".json" ? json::parse_json_text(*file.text)
                                                 : yaml::parse_yaml_text(*file.text);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

// One schema to check and the name failures report it under: a JSON pointer into the document, or
// "$ref " followed by that pointer for the referenced form.
struct Fragment {
  std::string name;
  Value schema;
};

// Every value under a "schema" key, anywhere in the document.
void collect_schema_members(const Value& node, std::string& path, std::vector<Fragment>& out) {
  // path is one buffer shared by the whole walk: each level appends its segment, recurses, then
  // cuts back to mark, so at "/paths" the key "x" gives "/paths/x" and the next sibling starts
  // again from "/paths".
  if (node.is_array()) {
    for (std::size_t i = 0; i < node.size(); ++i) {
      std::size_t mark = path.size();
      json::append_pointer_segment(path, i);
      collect_schema_members(node.as_array()[i], path, out);
      path.resize(mark);
    }
  } else if (node.is_object()) {
    for (const auto& [key, value] : node.as_object()) {
      std::size_t mark = path.size();
      json::append_pointer_segment(path, key);
      // Only object or boolean values count as schemas; the walk still descends into each one, so
      // a "schema" nested under another, or a property that happens to be named "schema", is
      // collected too.
      if (key == "schema" && (value.is_object() || value.is_bool())) out.push_back(Fragment{path, value});
      collect_schema_members(value, path, out);
      path.resize(mark);
    }
  }
}

std::vector<Fragment> fragments_of(const Value& document) {
  std::vector<Fragment> out;
  // Swagger 2.0 keeps named schemas under /definitions and OpenAPI 3 under /components/schemas; a
  // document lacking one container just skips it.
  for (std::string_view container : {"/definitions", "/components/schemas"}) {
    const Value* schemas = json::resolve_pointer(document, container);
    if (!schemas || !schemas->is_object()) continue;
    for (const auto& [name, schema] : schemas->as_object()) {
      std::string pointer(container);
      json::append_pointer_segment(pointer, name);
      out.push_back(Fragment{pointer, schema});
      // The same schema reached as a document would give it: a one-member object whose "$ref" is
      // "#" plus the pointer, such as "#/definitions/Pet", which hydration must resolve against
      // the document.
      out.push_back(Fragment{"$ref " + pointer, Value::object({{"$ref", Value::string("#" + pointer)}})});
    }
  }
  std::string path;
  collect_schema_members(document, path, out);
  return out;
}

// Instances built from a schema: the types it names, its properties and items, its enum values;
// with `mutate`, some parts are replaced by values of other types.
class InstanceGenerator {
 public:
  // root_ is held by reference, so the root schema must outlive the generator; mutate is the
  // chance, from 0 to 1, that any node is replaced by a scalar, and a fixed seed repeats the same
  // draws.
  InstanceGenerator(const Value& root, unsigned seed, double mutate)
      : root_(root), rng_(seed), mutate_(mutate) {}

  Value make(const Value& schema) {
    // The budget resets per instance and caps it at 400 generated schema nodes, so wide or
    // self-referencing schemas still give small values.
    budget_ = 400;
    return generate(schema, 0);
  }

  // Eight fixed values covering every JSON type, drawn evenly by pick(8); the default branch is
  // the eighth, a one-member object.
  Value scalar() {
    switch (pick(8)) {
      case 0:
        return Value();
      case 1:
        return Value::boolean(pick(2) == 0);
      case 2:
        return Value::number(std::int64_t{-3});
      case 3:
        return Value::number("1.5");
      case 4:
        return Value::string("");
      case 5:
        return Value::string("x");
      case 6:
        return Value::array({Value::number(std::int64_t{1}), Value::string("a")});
      default:
        return Value::object({{"a", Value::number(std::int64_t{1})}});
    }
  }

 private:
  // A uniform index from 0 to n - 1; every caller passes at least 1, either a constant or a size
  // it has checked to be nonzero.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  // Follows a chain of "$ref" members inside root, at most 32 hops so a reference cycle ends;
  // leading '#' are stripped so "#/definitions/Loop" resolves as the pointer "/definitions/Loop",
  // and an unresolved reference leaves the last schema reached.
  const Value& follow(const Value& schema) {
    const Value* current = &schema;
    for (int hops = 0; hops < 32 && current->is_object(); ++hops) {
      const Value* ref = current->find("$ref");
      if (!ref || !ref->is_string()) break;
      std::string_view text = ref->as_string();
      while (!text.empty() && text.front() == '#') text.remove_prefix(1);
      const Value* target = json::resolve_pointer(root_, text);
      if (!target) break;
      current = target;
    }
    return *current;
  }

  Value generate(const Value& given, int depth) {
    // The budget and depth checks come first; with mutate 0 the draw never succeeds, since a value
    // from [0, 1) is never below 0, but it still advances the generator.
    if (budget_ == 0 || depth > 8 || chance(mutate_)) return scalar();
    --budget_;
    const Value& schema = follow(given);
    if (!schema.is_object()) return scalar();
    // enum, const and the combinators are each taken only on a successful draw, so a schema with
    // an enum still yields an instance from its type about one time in five.
    if (const Value* e = schema.find("enum"); e && e->is_array() && e->size() > 0 && chance(0.8)) {
      return e->as_array()[pick(e->size())];
    }
    if (const Value* c = schema.find("const"); c && chance(0.8)) return *c;
    // The first combinator whose draw succeeds wins and one member is generated alone, so an allOf
    // instance may satisfy only that member.
    for (std::string_view key : {"allOf", "anyOf", "oneOf"}) {
      const Value* members = schema.find(key);
      if (members && members->is_array() && members->size() > 0 && chance(0.7)) {
        return generate(members->as_array()[pick(members->size())], depth + 1);
      }
    }
    std::string type;
    if (const Value* t = schema.find("type")) {
      if (t->is_string()) type = t->as_string();
      if (t->is_array() && t->size() > 0) {
        const Value& name = t->as_array()[pick(t->size())];
        if (name.is_string()) type = name.as_string();
      }
    }
    // With no usable "type", object is inferred from properties or additionalProperties and array
    // from items; anything else falls to a scalar below.
    if (type.empty()) {
      if (schema.find("properties") || schema.find("additionalProperties"))
        type = "object";
      else if (schema.find("items"))
        type = "array";
    }
    if (type == "object") return object(schema, depth);
    if (type == "array") {
      json::Array items;
      const Value* item_schema = schema.find("items");
      // Arrays get 0 to 2 items; with tuple-form items, item i follows the i-th schema and
      // positions past the list get scalars.
      std::size_t n = pick(3);
      for (std::size_t i = 0; i < n; ++i) {
        if (item_schema && item_schema->is_array()) {
          items.push_back(i < item_schema->size() ? generate(item_schema->as_array()[i], depth + 1)
                                                  : scalar());
        } else {
          items.push_back(item_schema ? generate(*item_schema, depth + 1) : scalar());
        }
      }
      return Value::array(std::move(items));
    }
    if (type == "string") {
      static constexpr const char* kStrings[] = {"",    "x",    "abc", "2020-01-01T00:00:00Z",
                                                 "123", "null", "a/b"};
      return Value::string(kStrings[pick(std::size(kStrings))]);
    }
    if (type == "integer") {
      // 4294967296 is 2 to the 32nd, one past the largest 32-bit unsigned value.
      static constexpr std::int64_t kIntegers[] = {0, 1, -5, 100000, 4294967296};
      return Value::number(kIntegers[pick(std::size(kIntegers))]);
    }
    if (type == "number") return Value::number(pick(2) ? std::string("1.5") : std::string("-2"));
    if (type == "boolean") return Value::boolean(pick(2) == 0);
    if (type == "null") return Value();
    return scalar();
  }

  // Required properties are always present, others about 60% of the time; an object
  // additionalProperties adds an "extra-key" member, and one time in five an "unknown" member is
  // added.
  Value object(const Value& schema, int depth) {
    json::Object members;
    const Value* required = schema.find("required");
    if (const Value* properties = schema.find("properties"); properties && properties->is_object()) {
      for (const auto& [name, property] : properties->as_object()) {
        bool needed = false;
        if (required && required->is_array()) {
          for (const Value& r : required->as_array())
            needed = needed || (r.is_string() && r.as_string() == name);
        }
        if (needed || chance(0.6)) members.emplace_back(name, generate(property, depth + 1));
      }
    }
    if (const Value* extra = schema.find("additionalProperties");
        extra && extra->is_object() && chance(0.7)) {
      members.emplace_back("extra-key", generate(*extra, depth + 1));
    }
    if (chance(0.2)) members.emplace_back("unknown", scalar());
    return Value::object(std::move(members));
  }

  const Value& root_;
  std::mt19937 rng_;
  double mutate_;
  std::size_t budget_ = 0;
};

// Counts over one document's fragments: a fragment counts in schemas only once hydration and the
// validator build both succeed, otherwise in skipped.
struct Totals {
  std::size_t schemas = 0;
  std::size_t skipped = 0;
  std::size_t traces = 0;
  std::vector<std::string> failures;
};

void check_fragment(const Fragment& fragment, const Value& document, jsonschema::Draft draft,
                    Totals& totals) {
  // A fragment that does not hydrate or compile is skipped rather than failed: the check is about
  // schemas the builders would accept.
  auto hydrated = hydration::hydrate(fragment.schema, document);
  if (!hydrated.ok()) {
    ++totals.skipped;
    return;
  }
  Value schema = std::move(hydrated).value();
  auto build = core::build_validator(schema, draft);
  if (!build.ok()) {
    ++totals.skipped;
    return;
  }
  ++totals.schemas;
  jcover::KeywordEntries entries;
  if (auto error = jcover::fill_keyword_map(schema, draft, entries)) {
    totals.failures.push_back(fragment.name + ": walk failed: " + error->message);
    return;
  }
  // Patterns the validator build removed are marked untraceable with a zero second byte, as the
  // builders do, before the layout is built from entries, schema and validator.
  for (const core::RemovedPattern& removed : build.value().removed_patterns) {
    jcover::mark_entry(entries, removed.location, jcover::EntryKind::untraceable, 0);
  }
  jcover::KeywordMap map(jcover::KeywordLayout::build(entries, schema, &build.value().validator));

  // Sixteen instances per schema: eight plain scalars from seed 1, an empty object and array, then
  // for seeds 0 to 2 one unmutated instance and one with 15% mutation at seed plus 100.
  std::vector<Value> instances;
  InstanceGenerator plain(schema, 1, 0.0);
  for (int i = 0; i < 8; ++i) instances.push_back(plain.scalar());
  instances.push_back(Value::object());
  instances.push_back(Value::array());
  for (unsigned seed = 0; seed < 3; ++seed) {
    InstanceGenerator valid_ish(schema, seed, 0.0);
    instances.push_back(valid_ish.make(schema));
    InstanceGenerator broken(schema, seed + 100, 0.15);
    instances.push_back(broken.make(schema));
  }
  double timestamp = 1.0;
  for (const Value& instance : instances) {
    ++totals.traces;
    try {
      jcover::trace_value(map, instance, build.value().validator, timestamp++);
    } catch (const InvariantError& e) {
      totals.failures.push_back(fragment.name + ": " + e.what());
      return;
    }
  }
}

struct DocumentCase {
  const char* file;
  bool big;  // one of the big documents kept outside the project
};

class CrossCheck : public testing::TestWithParam<DocumentCase> {};

TEST_P(CrossCheck, EveryReportedLocationHasAnEntry) {
  VT_READ_DOCUMENT(file, GetParam().file, GetParam().big);
  auto document = parse_document(file);
  ASSERT_TRUE(document.has_value()) << file.path;
  // The draft comes from the document's dialect, so every fragment of a document is compiled and
  // walked under the same one.
  jsonschema::Draft draft = core::schema_draft(core::schema_dialect(*document));

  Totals totals;
  for (const Fragment& fragment : fragments_of(*document)) check_fragment(fragment, *document, draft, totals);

  // At least one fragment must compile, so a document whose every fragment is skipped still fails.
  EXPECT_GT(totals.schemas, 0u);
  std::string listing;
  // Only the first 20 failures are listed; the message still gives the full count.
  for (std::size_t i = 0; i < totals.failures.size() && i < 20; ++i) listing += "\n  " + totals.failures[i];
  EXPECT_TRUE(totals.failures.empty()) << totals.failures.size() << " schemas disagree:" << listing;
  RecordProperty("schemas", static_cast<int>(totals.schemas));
  RecordProperty("traces", static_cast<int>(totals.traces));
  RecordProperty("skipped", static_cast<int>(totals.skipped));
}

// gtest accepts only letters, digits and underscores in parameter names, so "v3.1-tictactoe.yaml"
// becomes "v3_1_tictactoe_yaml".
std::string case_name(const testing::TestParamInfo<DocumentCase>& info) {
  std::string name = info.param.file;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Documents, CrossCheck,
                         testing::Values(DocumentCase{"v2.0-petstore-expanded.json", false},
                                         DocumentCase{"v3.0-petstore-expanded.yaml", false},
                                         DocumentCase{"v3.1-tictactoe.yaml", false},
                                         DocumentCase{"v3.1-webhook-example.yaml", false}),
                         case_name);
INSTANTIATE_TEST_SUITE_P(BigDocuments, CrossCheck,
                         testing::Values(DocumentCase{"kubernetes-v1.12.2.swagger2.0.json", true}),
                         case_name);

}  // namespace
}  // namespace vt
