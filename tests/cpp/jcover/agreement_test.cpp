// Property check: for random schemas over the whole keyword vocabulary of both drafts, every
// location the validator's trace reports has an entry in the schema's keyword map, and tracing
// random instances never stops on an invariant.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "jcover/keyword_walk.h"
#include "jcover/tracing.h"
#include "json/writer.h"
#include "util/invariant.h"

namespace vt::jcover {
namespace {

using json::Value;
using jsonschema::Draft;

// Seeded schema and instance generator; all methods draw from one engine, so within one standard
// library build a seed and draft replay the same schema and instances in call order.
class RandomSchemas {
 public:
  RandomSchemas(unsigned seed, Draft draft) : rng_(seed), draft_(draft) {}

  // Uniform over 0 to n-1; every caller passes a positive count, since n of zero would wrap n - 1
  // to the largest size.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  // True with probability p, e.g. chance(0.7) about seven times in ten.
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  // Builds three definitions D0 to D2 before the root, so every "#/definitions/Dn" reference that
  // schema() emits (n from pick(3)) has a target; the root comes out as a boolean only outside
  // draft 4, and is then swapped for an empty object so "definitions" can be inserted.
  Value root() {
    json::Object definitions;
    for (int i = 0; i < 3; ++i) definitions.emplace_back("D" + std::to_string(i), schema(1));
    Value root = schema(0);
    if (!root.is_object()) root = Value::object();
    root.insert("definitions", Value::object(std::move(definitions)));
    return root;
  }

  // Past depth 2 only the six scalar cases can come up, so arrays and objects appear at depths 0
  // to 2 and their children at depth 3 are always scalars.
  Value instance(int depth = 0) {
    switch (pick(depth > 2 ? 6 : 8)) {
      case 0:
        return Value();
      case 1:
        return Value::boolean(chance(0.5));
      case 2:
        // The cast happens before subtracting, so pick(7) of 0 gives -3 rather than a wrapped
        // unsigned value; results span -3 to 3.
        return Value::number(static_cast<std::int64_t>(pick(7)) - 3);
      case 3:
        return Value::number("2.5");
      case 4:
        return Value::string(kNames[pick(std::size(kNames))]);
      case 5:
        return Value::string("123");
      case 6: {
        json::Array items;
        for (std::size_t i = 0, n = pick(4); i < n; ++i) items.push_back(instance(depth + 1));
        return Value::array(std::move(items));
      }
      default: {
        json::Object members;
        for (std::size_t i = 0, n = pick(4); i < n; ++i)
          members.emplace_back(kNames[pick(std::size(kNames))], instance(depth + 1));
        return Value::object(std::move(members));
      }
    }
  }

 private:
  // Names include a slash and a tilde, which need pointer escaping, an empty name, and a keyword
  // spelled as a property name.
  static constexpr const char* kNames[] = {"a", "b", "a/b", "x~y", "", "enum"};
  static constexpr const char* kTypes[] = {"null",   "boolean", "integer", "number",
                                           "string", "array",   "object"};

  // Draft 4 knows boolean schemas only for "additionalProperties" and "additionalItems".
  Value subschema(int depth, bool boolean_allowed = false) {
    // Leaves are forced beyond depth 3, which bounds recursion; in draft 4 where booleans are
    // barred, true becomes {} and false becomes {"not": {}}, which accept and reject alike.
    if (depth > 3 || chance(0.15)) {
      bool accept = chance(0.7);
      if (boolean_allowed || draft_ != Draft::draft4) return Value::boolean(accept);
      return accept ? Value::object() : Value::object({{"not", Value::object()}});
    }
    return schema(depth + 1);
  }

  Value schemas(int depth) {
    json::Array members;
    // Always one to three members, never an empty array.
    for (std::size_t i = 0, n = 1 + pick(3); i < n; ++i) members.push_back(subschema(depth));
    return Value::array(std::move(members));
  }

  Value names() {
    json::Array out;
    // Up to two draws with repeats dropped, so the result holds zero to two distinct names; two
    // draws of "a" give ["a"].
    for (std::size_t i = 0, n = pick(3); i < n; ++i) {
      std::string name = kNames[pick(std::size(kNames))];
      bool seen = false;
      for (const Value& v : out) seen = seen || v.as_string() == name;
      if (!seen) out.push_back(Value::string(name));
    }
    return Value::array(std::move(out));
  }

  // One to three keyword picks from 32 cases; the same keyword can be picked twice, and picks that
  // add nothing for the draft can leave an empty object.
  Value schema(int depth) {
    if (chance(0.05) && draft_ != Draft::draft4) return Value::boolean(chance(0.5));
    json::Object members;
    bool d4 = draft_ == Draft::draft4;
    for (std::size_t k = 0, n = 1 + pick(3); k < n; ++k) {
      switch (pick(32)) {
        case 0:
          members.emplace_back("type", Value::string(kTypes[pick(7)]));
          break;
        case 1: {
          json::Array types;
          for (const char* t : kTypes) {
            if (chance(0.4)) types.push_back(Value::string(t));
          }
          if (types.empty()) types.push_back(Value::string("string"));
          members.emplace_back("type", Value::array(std::move(types)));
          break;
        }
        case 2: {
          json::Array values;
          for (std::size_t i = 0, m = 1 + pick(3); i < m; ++i) values.push_back(instance(2));
          // Truncating to one member is the cheap way to keep the enum values distinct.
          if (d4) values.resize(1);  // draft 4 wants unique members
          members.emplace_back("enum", Value::array(std::move(values)));
          break;
        }
        case 3:
          if (!d4) members.emplace_back("const", instance(2));
          break;
        case 4:
          members.emplace_back(chance(0.5) ? "minimum" : "maximum", Value::number(std::int64_t{1}));
          break;
        case 5:
          // The boolean exclusiveMaximum is paired with a maximum in the same object.
          if (d4) {
            members.emplace_back("maximum", Value::number(std::int64_t{2}));
            members.emplace_back("exclusiveMaximum", Value::boolean(chance(0.5)));
          } else {
            members.emplace_back("exclusiveMinimum", Value::number(std::int64_t{0}));
          }
          break;
        case 6:
          members.emplace_back(chance(0.5) ? "minLength" : "maxLength", Value::number(std::int64_t(pick(3))));
          break;
        case 7: {
          static constexpr const char* kPatterns[] = {".*", "^a", "a^b", "[0-9]+", "^[\\s\\S]*$"};
          members.emplace_back("pattern", Value::string(kPatterns[pick(std::size(kPatterns))]));
          break;
        }
        case 8: {
          static constexpr const char* kFormats[] = {"date", "uuid", "email", "no-such-format", "ipv4"};
          members.emplace_back("format", Value::string(kFormats[pick(std::size(kFormats))]));
          break;
        }
        case 9:
          // The array form of items appears only in draft 4, about three times in ten.
          members.emplace_back("items", chance(0.7) || !d4 ? subschema(depth) : schemas(depth));
          break;
        case 10:
          if (d4)
            members.emplace_back("additionalItems", subschema(depth, true));
          else
            members.emplace_back("prefixItems", schemas(depth));
          break;
        case 11:
          if (!d4) {
            members.emplace_back("contains", subschema(depth));
            if (chance(0.5))
              members.emplace_back(chance(0.5) ? "minContains" : "maxContains",
                                   Value::number(std::int64_t{1}));
          }
          break;
        case 12:
          members.emplace_back(chance(0.5) ? "minItems" : "maxItems", Value::number(std::int64_t(pick(2))));
          break;
        case 13:
          members.emplace_back("uniqueItems", Value::boolean(chance(0.5)));
          break;
        case 14: {
          json::Object props;
          for (std::size_t i = 0, m = 1 + pick(2); i < m; ++i)
            props.emplace_back(kNames[pick(std::size(kNames))], subschema(depth));
          members.emplace_back("properties", Value::object(std::move(props)));
          break;
        }
        case 15:
          members.emplace_back("patternProperties", Value::object({{"^a", subschema(depth)}}));
          break;
        case 16:
          members.emplace_back("additionalProperties", subschema(depth, true));
          break;
        case 17: {
          Value required = names();
          if (d4 && required.size() == 0) break;  // draft 4 wants at least one
          members.emplace_back("required", std::move(required));
          break;
        }
        case 18:
          if (!d4) members.emplace_back("propertyNames", subschema(depth));
          break;
        case 19:
          members.emplace_back(chance(0.5) ? "minProperties" : "maxProperties",
                               Value::number(std::int64_t(pick(2))));
          break;
        case 20:
          if (d4) {
            Value list = names();
            // An empty name list is replaced by ["b"] so the dependency names at least one
            // property.
            if (list.size() == 0) list = Value::array({Value::string("b")});
            members.emplace_back("dependencies",
                                 Value::object({{"a", chance(0.5) ? std::move(list) : subschema(depth)}}));
          } else if (chance(0.5)) {
            members.emplace_back("dependentRequired", Value::object({{"a", names()}}));
          } else {
            members.emplace_back("dependentSchemas",
                                 Value::object({{"a", subschema(depth)}, {"b/c", subschema(depth)}}));
          }
          break;
        case 21:
          members.emplace_back("allOf", schemas(depth));
          break;
        case 22:
          members.emplace_back("anyOf", schemas(depth));
          break;
        case 23:
          members.emplace_back("oneOf", schemas(depth));
          break;
        case 24:
          members.emplace_back("not", subschema(depth));
          break;
        case 25:
          if (!d4) {
            members.emplace_back("if", subschema(depth));
            if (chance(0.7)) members.emplace_back("then", subschema(depth));
            if (chance(0.5)) members.emplace_back("else", subschema(depth));
          }
          break;
        case 26:
        case 27:
          // Cases 26 and 27 both land here, so definition references are twice as likely as any
          // single keyword.
          members.emplace_back("$ref", Value::string("#/definitions/D" + std::to_string(pick(3))));
          break;
        case 28:
          if (!d4)
            members.emplace_back(chance(0.5) ? "unevaluatedProperties" : "unevaluatedItems",
                                 subschema(depth));
          break;
        case 29:
          members.emplace_back("multipleOf", Value::number("0.5"));
          break;
        case 30:
          members.emplace_back("description", Value::string("annotation"));
          break;
        default:
          // Case 31 refers back to the root, which makes the schema recursive.
          members.emplace_back("$ref", Value::string("#"));
          break;
      }
    }
    return Value::object(std::move(members));
  }

  std::mt19937 rng_;
  Draft draft_;
};

// Runs each test once per draft named in the instantiation below.
class Agreement : public testing::TestWithParam<Draft> {};

// Schemas that fail to compile are skipped; each compiled one must yield a keyword map without
// error and survive twelve traced instances, the last argument of trace_value rising by one per
// instance.
TEST_P(Agreement, EveryReportedLocationHasAnEntry) {
  Draft draft = GetParam();
  std::size_t compiled = 0;
  for (unsigned seed = 0; seed < 3000; ++seed) {
    RandomSchemas random(seed, draft);
    Value schema = random.root();
    jsonschema::Options options;
    options.draft = draft;
    auto built = jsonschema::compile(schema, options);
    if (!built.ok()) continue;
    ++compiled;
    KeywordEntries entries;
    auto error = fill_keyword_map(schema, draft, entries);
    // The message is built only when the assertion fails, so error is dereferenced only when it
    // holds a value.
    ASSERT_FALSE(error.has_value()) << error->message << "\n" << json::write_compact(schema);
    KeywordMap map(KeywordLayout::build(entries, schema, &built.value()));
    for (int i = 0; i < 12; ++i) {
      Value instance = random.instance();
      try {
        trace_value(map, instance, built.value(), 1.0 + i);
      } catch (const InvariantError& e) {
        FAIL() << e.what() << "\nschema: " << json::write_compact(schema)
               << "\ninstance: " << json::write_compact(instance);
      }
      // The running count of full keywords agrees with a look at every entry.
      bool every_keyword_full = true;
      for (const auto& [pointer, entry] : map) {
        // Only keyword entries count; entries of every other kind are ignored by the comparison.
        if (entry.kind == EntryKind::keyword && !entry_is_full(entry)) every_keyword_full = false;
      }
      ASSERT_EQ(map.all_covered, every_keyword_full) << json::write_compact(schema);
    }
  }
  // Most random schemas are valid; a generator drifting into meta-schema violations would make
  // this check vacuous.
  EXPECT_GT(compiled, 2000u);
}

// The name generator gives readable test names instead of parameter indices.
INSTANTIATE_TEST_SUITE_P(Drafts, Agreement, testing::Values(Draft::draft4, Draft::draft2020_12),
                         [](const auto& info) {
                           return info.param == Draft::draft4 ? "draft4" : "draft2020_12";
                         });

}  // namespace
}  // namespace vt::jcover
