#include "hydration/hydration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "test_support.h"

namespace vt::hydration {
namespace {

using json::Value;
using Kind = HydrationError::Kind;

// An object of one member, built without copying the value (deep values would be copied at every
// level otherwise).
Value wrap(std::string key, Value value) {
  json::Object members;
  members.emplace_back(std::move(key), std::move(value));
  return Value::object(std::move(members));
}

Value parse(const std::string& text) {
  auto parsed = json::parse_json_text(text);
  if (!parsed.ok()) ADD_FAILURE() << parsed.message() << " in " << text;
  return parsed.ok() ? *parsed : Value();
}

// The document most cases resolve against.
const char* const kPetStore = R"({
  "openapi": "3.0.3",
  "components": {"schemas": {
    "Pet": {"type": "object", "properties": {"owner": {"$ref": "#/components/schemas/Person"}}},
    "Person": {"type": "object", "properties": {"name": {"type": "string"}}},
    "A B": {"type": "integer"},
    "Never": false,
    "Always": true,
    "Node": {"type": "object", "properties": {
      "children": {"type": "array", "items": {"$ref": "#/components/schemas/Node"}}}},
    "Broken": {"type": "object", "properties": {"x": {"$ref": "#/components/schemas/Nowhere"}}}
  }},
  "a/b": {"type": "boolean"},
  "a~2b": {"type": "null"},
  "t~": {"n": {"type": "string"}},
  "e~": {"type": "array"},
  "~1": {"type": "integer"},
  "m": {"": {"minimum": 1}},
  "long": {"prefix-then-a": {"type": "string"}, "prefix-then-a1": {"type": "integer"},
           "prefix-then-a\u0000": {"type": "null"}, "prefix-then-b": {"type": "number"},
           "prefix-then-\u00e9": {"type": "boolean"}, "p": {"type": "array"}},
  "": {"const": "empty key"},
  "x": [{"type": "string"}, {"type": "number"}]
})";

struct Case {
  const char* name;
  const char* fragment;
  // The hydrated fragment, or nullptr when the call fails with `kind` / `reference`.
  const char* expected;
  Kind kind = Kind::TargetNotFound;
  const char* reference = "";
};

// Hydrating the fragment where it lies, inside a document the call leaves as it is (another
// one, or the document its references lead into), gives what hydrating a copy of it gives
// (`expected`), with and without shared targets; a container comes back as a tree of its own held
// in one block, which a fragment lying in the document read and taking no copies shares with it.
void expect_same_when_copied(const std::string& fragment, const Value& document, const Hydrated& expected) {
  const Value holder = parse(R"({"at": )" + fragment + "}");
  const std::string text = json::write_compact(document);
  const bool object = document.is_object();
  // The document again, with the fragment in a member of its own that no case refers to.
  const Value within =
      object ? parse(R"({"fragment here": )" + fragment + (text == "{}" ? "" : ",") + text.substr(1))
             : Value();
  for (const bool in_document : {false, true}) {
    if (in_document && !object) continue;
    SCOPED_TRACE(in_document ? "lying in the document" : "lying elsewhere");
    const Value& lying = in_document ? *within.find("fragment here") : *holder.find("at");
    const Value& against = in_document ? within : document;
    SharedTargets shared;
    for (SharedTargets* targets : {static_cast<SharedTargets*>(nullptr), &shared, &shared}) {
      Hydrated copied = hydrate_copy(lying, against, targets);
      ASSERT_EQ(copied.ok(), expected.ok());
      if (!expected.ok()) {
        EXPECT_EQ(copied.error().message(), expected.error().message());
        continue;
      }
      const Value& result = copied.value();
      EXPECT_EQ(json::write_compact(result), json::write_compact(expected.value()));
      const bool container = lying.is_array() || lying.is_object();
      EXPECT_FALSE(result.is_shared());
      // Nothing placed into a fragment held in one block: the fragment itself, where it lies.
      if (container && in_document && result == lying && result.is_block_root()) {
        EXPECT_EQ(result.is_array() ? static_cast<const void*>(&result.as_array()) : &result.as_object(),
                  lying.is_array() ? static_cast<const void*>(&lying.as_array()) : &lying.as_object());
      }
    }
  }
  EXPECT_EQ(holder, parse(R"({"at": )" + fragment + "}"));
}

class HydrateAgainstPetStore : public ::testing::TestWithParam<Case> {};

// Fragments of more than a few nodes, lying in the document read: one taking no copies stands for
// itself where it lies, one taking copies is copied whole with them into one block; each is a tree
// of its own to its holders, and equal to what hydrating a copy of it gives.
TEST(HydrateCopy, LargerFragmentsAreHeldInOneBlock) {
  std::string properties;
  for (int i = 0; i < 40; ++i)
    properties += (i == 0 ? "" : ",") + ("\"p" + std::to_string(i) + "\": {\"type\": \"integer\"}");
  const std::string plain = R"({"type": "object", "properties": {)" + properties + "}}";
  const std::string referring = R"({"type": "object", "properties": {)" + properties +
                                R"(, "owner": {"$ref": "#/components/schemas/Person"}}})";
  const Value document = parse(R"({"plain": )" + plain + R"(, "referring": )" + referring +
                               R"(, "components": {"schemas": {"Person": {"type": "string"}}}})");
  SharedTargets shared;
  for (SharedTargets* targets : {static_cast<SharedTargets*>(nullptr), &shared}) {
    for (const char* name : {"plain", "referring"}) {
      SCOPED_TRACE(name);
      const Value& lying = *document.find(name);
      Hydrated copied = hydrate_copy(lying, document, targets);
      Hydrated expected = hydrate(Value(lying), document, targets);
      ASSERT_TRUE(copied.ok() && expected.ok());
      const Value& result = copied.value();
      EXPECT_EQ(result, expected.value());
      EXPECT_TRUE(result.is_block_root());
      EXPECT_EQ(&result.as_object() == &lying.as_object(), std::string_view(name) == "plain");
      Value changed = result;
      changed.insert("title", Value::string("changed"));
      EXPECT_EQ(result, expected.value());
      EXPECT_EQ(lying,
                *parse(R"({"x": )" + std::string(name == std::string_view("plain") ? plain : referring) + "}")
                     .find("x"));
    }
  }
}

TEST_P(HydrateAgainstPetStore, GivesTheExpectedFragmentOrError) {
  const Case& c = GetParam();
  Value document = parse(kPetStore);
  Hydrated result = hydrate(parse(c.fragment), document);
  if (c.expected != nullptr) {
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(json::write_compact(result.value()), json::write_compact(parse(c.expected)));
  } else {
    ASSERT_FALSE(result.ok()) << json::write_compact(result.value());
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().reference, c.reference);
  }
  // The document is read only.
  EXPECT_EQ(document, parse(kPetStore));
  // Hydrating with shared targets gives the same fragment or error.
  SharedTargets shared;
  Hydrated with_shared = hydrate(parse(c.fragment), document, &shared);
  ASSERT_EQ(with_shared.ok(), result.ok());
  if (result.ok()) {
    EXPECT_EQ(with_shared.value(), result.value());
  } else {
    EXPECT_EQ(with_shared.error().message(), result.error().message());
  }
  expect_same_when_copied(c.fragment, document, result);
}

TEST(HydrateShared, FragmentsHoldOneCopyOfEachTarget) {
  Value document = parse(kPetStore);
  SharedTargets shared;
  Hydrated first = hydrate(parse(R"({"$ref": "#/components/schemas/Pet"})"), document, &shared);
  Hydrated second =
      hydrate(parse(R"({"items": {"$ref": "#/components/schemas/Person"}})"), document, &shared);
  ASSERT_TRUE(first.ok() && second.ok());
  const Value& first_schemas = *std::as_const(first.value()).find("components")->find("schemas");
  const Value* pet_in_first = first_schemas.find("Person");
  const Value* pet_in_second =
      std::as_const(second.value()).find("components")->find("schemas")->find("Person");
  ASSERT_NE(pet_in_first, nullptr);
  ASSERT_NE(pet_in_second, nullptr);
  EXPECT_TRUE(pet_in_first->is_shared());
  EXPECT_EQ(&pet_in_first->as_object(), &pet_in_second->as_object());
  // The targets of a document read are held where they lie in it, with the document.
  EXPECT_EQ(&pet_in_first->as_object(),
            &std::as_const(document).find("components")->find("schemas")->find("Person")->as_object());
  // A change to one fragment's copy stays in that fragment.
  Value changed = std::move(second).value();
  changed.find("components")->find("schemas")->find("Person")->insert("title", Value::string("changed"));
  EXPECT_EQ(pet_in_first->find("title"), nullptr);
  EXPECT_EQ(*pet_in_first, *document.find("components")->find("schemas")->find("Person"));
  document = Value();
  EXPECT_EQ(pet_in_first->find("type")->as_string(), "object");
}

TEST(HydrateShared, FragmentsAfterOthersGetWhatTheyWouldAlone) {
  // What one fragment's hydration keeps for the next ones (each target's references) must give
  // every later fragment the copies or the error it gets on its own: cycles, broken references
  // met through a target read before, pointers into a target and targets holding others.
  Value document = parse(kPetStore);
  SharedTargets shared;
  const char* const fragments[] = {
      R"({"$ref": "#/components/schemas/Pet"})",
      R"({"items": {"$ref": "#/components/schemas/Node"}})",
      R"({"allOf": [{"$ref": "#/components/schemas/Pet"}, {"$ref": "#/components/schemas/Broken"}]})",
      R"({"allOf": [{"$ref": "#/components/schemas/Pet"}, {"$ref": "#/nowhere"}]})",
      R"({"not": {"$ref": "#/components/schemas/Broken"}, "$ref": "#/components/schemas/Nowhere%"})",
      R"({"$ref": "#/components/schemas/Pet/properties/owner"})",
      R"({"anyOf": [{"$ref": "#/components/schemas/Person"}, {"$ref": "#/components"}]})",
      R"({"properties": {"a": {"$ref": "#/x/1"}, "b": {"$ref": "#/a~1b"}}})",
  };
  // A fragment may hold one shared part in several places.
  const Value part = Value::shared(parse(R"({"items": {"$ref": "#/components/schemas/Node"}})"));
  Value holder = Value::object({{"allOf", Value::array({part, part})}, {"not", part}});
  Hydrated holder_alone = hydrate(holder, document);
  Hydrated holder_after_others = hydrate(holder, document, &shared);
  ASSERT_TRUE(holder_alone.ok() && holder_after_others.ok());
  EXPECT_EQ(holder_after_others.value(), holder_alone.value());
  for (int round = 0; round < 2; ++round) {
    for (const char* fragment : fragments) {
      SCOPED_TRACE(fragment);
      Hydrated alone = hydrate(parse(fragment), document);
      Hydrated after_others = hydrate(parse(fragment), document, &shared);
      ASSERT_EQ(after_others.ok(), alone.ok());
      if (alone.ok()) {
        EXPECT_EQ(after_others.value(), alone.value());
      } else {
        EXPECT_EQ(after_others.error().message(), alone.error().message());
      }
    }
  }
  EXPECT_EQ(document, parse(kPetStore));
}

TEST(HydrateShared, FragmentsOfOneTargetTakeWhatTheFirstTook) {
  // Fragments whose references all lead to one target take the targets the first such fragment
  // took: under any spelling of the reference, whatever else the fragment holds, with targets
  // inside others copied with those. Fragments taking the same targets (Pet and Person reach
  // each other) hold one shared block for the member that takes them, unless a target is a
  // scalar, which has no block of its own.
  Value document = parse(R"({"components": {
    "schemas": {
      "Pet": {"properties": {"owner": {"$ref": "#/components/schemas/Person"},
                             "bag": {"$ref": "#/components/schemas/Bag"}}},
      "Person": {"properties": {"pet": {"$ref": "#/components/schemas/Pet"},
                                "inner": {"$ref": "#/components/extra/inner"}}},
      "Bag": {"$ref": "#/components/extra"}},
    "extra": {"inner": {"type": "string"}, "more": {"$ref": "#/components/schemas/Person"}},
    "lone": {"type": "integer"}, "flag": true}})");
  SharedTargets shared;
  const char* const fragments[] = {
      R"({"$ref": "#/components/schemas/Pet"})",
      R"({"items": {"$ref": "#/components/schemas/Pet"}, "maxItems": 2})",
      R"({"not": {"$ref": "#/components/schemas/%50et"}, "anyOf": [{"$ref": "#/components/schemas/Pet"}]})",
      R"({"$ref": "#/components/extra/inner"})",
      R"({"$ref": "#/components/schemas/Person"})",
      R"({"$ref": "#/components/extra"})",
      R"({"allOf": [{"$ref": "#/components/schemas/Pet"}, {"$ref": "#/components/lone"}]})",
      R"({"$ref": "#/components/flag"})",
  };
  // Where a hydrated fragment holds shared copies.
  auto shared_places = [](const Value& value) {
    std::vector<std::string> places;
    std::vector<std::pair<const Value*, std::string>> stack{{&value, ""}};
    while (!stack.empty()) {
      auto [at, pointer] = stack.back();
      stack.pop_back();
      if (at->is_shared()) places.push_back(pointer);
      if (!at->is_object()) continue;
      for (const auto& [key, member] : at->as_object()) stack.emplace_back(&member, pointer + "/" + key);
    }
    std::sort(places.begin(), places.end());
    return places;
  };
  std::vector<std::vector<std::string>> first_round;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(fragments); ++i) {
      SCOPED_TRACE(fragments[i]);
      Hydrated alone = hydrate(parse(fragments[i]), document);
      Hydrated after_others = hydrate(parse(fragments[i]), document, &shared);
      ASSERT_TRUE(alone.ok() && after_others.ok());
      EXPECT_EQ(json::write_compact(after_others.value()), json::write_compact(alone.value()));
      EXPECT_EQ(after_others.value(), alone.value());
      if (round == 0) {
        first_round.push_back(shared_places(after_others.value()));
      } else {
        EXPECT_EQ(shared_places(after_others.value()), first_round[i]);
      }
      // Hydrated where it lies, it holds the same, shared in the same places.
      const Value holder = parse(R"({"at": )" + std::string(fragments[i]) + "}");
      Hydrated copied = hydrate_copy(*holder.find("at"), document, &shared);
      ASSERT_TRUE(copied.ok());
      EXPECT_EQ(copied.value(), alone.value());
      EXPECT_EQ(shared_places(copied.value()), shared_places(after_others.value()));
    }
  }
  EXPECT_EQ(first_round[4],
            (std::vector<std::string>{"/components", "/components/extra", "/components/schemas/Bag",
                                      "/components/schemas/Person", "/components/schemas/Pet"}));
  EXPECT_EQ(first_round[7], std::vector<std::string>{});
  Hydrated first = hydrate(parse(fragments[0]), document, &shared);
  Hydrated second = hydrate(parse(fragments[1]), document, &shared);
  Hydrated by_person = hydrate(parse(fragments[4]), document, &shared);
  ASSERT_TRUE(first.ok() && second.ok() && by_person.ok());
  EXPECT_EQ(&std::as_const(first.value()).find("components")->held(),
            &std::as_const(by_person.value()).find("components")->held());
  const Value* person_in_first =
      std::as_const(first.value()).find("components")->find("schemas")->find("Person");
  const Value* person_in_second =
      std::as_const(second.value()).find("components")->find("schemas")->find("Person");
  ASSERT_TRUE(person_in_first != nullptr && person_in_second != nullptr);
  EXPECT_EQ(&person_in_first->held(), &person_in_second->held());
  // What a fragment of one target takes is its own: changing it leaves the next ones as they were.
  Value changed = std::move(first).value();
  Value& schemas = *changed.find("components")->find("schemas");
  schemas.insert("Added", Value::string("x"));
  ASSERT_TRUE(schemas.erase("Person"));
  schemas.find("Pet")->insert("title", Value::string("changed"));
  Hydrated again = hydrate(parse(fragments[0]), document, &shared);
  Hydrated alone = hydrate(parse(fragments[0]), document);
  ASSERT_TRUE(again.ok() && alone.ok());
  EXPECT_EQ(again.value(), alone.value());
}

TEST(HydrateShared, ThreadsHydratingAtOnceGetWhatEachWouldAlone) {
  // The loading threads share the copies, the reaches and what fragments of one target took.
  constexpr int kThreads = 6;
  Value document = parse(kPetStore);
  const char* const fragments[] = {
      R"({"$ref": "#/components/schemas/Pet"})",
      R"({"items": {"$ref": "#/components/schemas/Node"}})",
      R"({"not": {"$ref": "#/components/schemas/Pet"}, "maxItems": 1})",
      R"({"anyOf": [{"$ref": "#/components/schemas/Person"}, {"$ref": "#/components/schemas/A%20B"}]})",
  };
  std::vector<Value> alone;
  for (const char* fragment : fragments) {
    Hydrated hydrated = hydrate(parse(fragment), document);
    ASSERT_TRUE(hydrated.ok()) << fragment;
    alone.push_back(std::move(hydrated).value());
  }
  SharedTargets shared;
  std::vector<std::vector<Value>> results(kThreads);
  test_support::run_at_once(kThreads, [&](int t) {
    for (int round = 0; round < 3; ++round) {
      for (std::size_t n = 0; n < std::size(fragments); ++n) {
        const std::size_t i = (n + static_cast<std::size_t>(t)) % std::size(fragments);
        Hydrated hydrated = hydrate(parse(fragments[i]), document, &shared);
        results[t].push_back(hydrated.ok() ? std::move(hydrated).value() : Value());
      }
    }
  });
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t k = 0; k < results[t].size(); ++k) {
      const std::size_t i = (k % std::size(fragments) + static_cast<std::size_t>(t)) % std::size(fragments);
      EXPECT_EQ(results[t][k], alone[i]) << fragments[i] << " thread " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HydrateAgainstPetStore,
    ::testing::Values(
        Case{"NoReferenceUnchanged",
             R"({"type": "object", "properties": {"a": {"type": "integer"}}, "components": {"kept": 1}})",
             R"({"type": "object", "properties": {"a": {"type": "integer"}}, "components": {"kept": 1}})"},
        Case{"ScalarAndNullFragmentsUnchanged", "null", "null"},
        Case{"TargetsOfTargetsAreCopied", R"({"$ref": "#/components/schemas/Pet"})",
             R"({"$ref": "#/components/schemas/Pet", "components": {"schemas": {
                  "Pet": {"type": "object", "properties": {"owner": {"$ref": "#/components/schemas/Person"}}},
                  "Person": {"type": "object", "properties": {"name": {"type": "string"}}}}}})"},
        Case{"MissingTarget", R"({"$ref": "#/components/schemas/Missing"})", nullptr, Kind::TargetNotFound,
             "#/components/schemas/Missing"},
        Case{"HashAlone", R"({"$ref": "#"})", nullptr, Kind::NotLocalReference, "#"},
        Case{"EmptyText", R"({"$ref": ""})", nullptr, Kind::NotLocalReference, ""},
        Case{"AnchorStyle", R"({"$ref": "#Pet"})", nullptr, Kind::NotLocalReference, "#Pet"},
        Case{"OtherFile", R"({"$ref": "Pet.json#/x"})", nullptr, Kind::NotLocalReference, "Pet.json#/x"},
        Case{"Url", R"({"$ref": "https://example.com/s.json#/a"})", nullptr, Kind::NotLocalReference,
             "https://example.com/s.json#/a"},
        Case{
            "PercentEscapeDecoded", R"({"$ref": "#/components/schemas/A%20B"})",
            R"({"$ref": "#/components/schemas/A%20B", "components": {"schemas": {"A B": {"type": "integer"}}}})"},
        Case{"TildeOneIsSlash", R"({"$ref": "#/a~1b"})", R"({"$ref": "#/a~1b", "a/b": {"type": "boolean"}})"},
        Case{"OtherTildeKept", R"({"$ref": "#/a~2b"})", R"({"$ref": "#/a~2b", "a~2b": {"type": "null"}})"},
        Case{"TildeBeforeSlashKept", R"({"$ref": "#/t~/n"})",
             R"({"$ref": "#/t~/n", "t~": {"n": {"type": "string"}}})"},
        Case{"TildeAtTheEndKept", R"({"$ref": "#/e~"})", R"({"$ref": "#/e~", "e~": {"type": "array"}})"},
        Case{"EscapesReadOnce", R"({"$ref": "#/~01"})", R"({"$ref": "#/~01", "~1": {"type": "integer"}})"},
        Case{"TrailingSlashNamesAnEmptyMember", R"({"$ref": "#/m/"})",
             R"({"$ref": "#/m/", "m": {"": {"minimum": 1}}})"},
        // Targets whose pointers share a long beginning, differ only past it, end where another
        // goes on (with a NUL byte, too) or differ in a byte beyond ASCII: each lands in its place.
        Case{"TargetsAlikeAtTheStart",
             R"({"anyOf": [{"$ref": "#/long/prefix-then-b"}, {"$ref": "#/long/prefix-then-a1"},
                 {"$ref": "#/long/prefix-then-%C3%A9"}, {"$ref": "#/long/prefix-then-a%00"},
                 {"$ref": "#/long/prefix-then-a"}, {"$ref": "#/long/p"}]})",
             R"({"anyOf": [{"$ref": "#/long/prefix-then-b"}, {"$ref": "#/long/prefix-then-a1"},
                 {"$ref": "#/long/prefix-then-%C3%A9"}, {"$ref": "#/long/prefix-then-a%00"},
                 {"$ref": "#/long/prefix-then-a"}, {"$ref": "#/long/p"}],
                 "long": {"prefix-then-a": {"type": "string"}, "prefix-then-a1": {"type": "integer"},
                   "prefix-then-a\u0000": {"type": "null"}, "prefix-then-b": {"type": "number"},
                   "prefix-then-\u00e9": {"type": "boolean"}, "p": {"type": "array"}}})"},
        Case{"SlashAloneNamesTheEmptyKey", R"({"$ref": "#/"})",
             R"({"$ref": "#/", "": {"const": "empty key"}})"},
        Case{"ArrayIndex", R"({"$ref": "#/x/1"})", R"({"$ref": "#/x/1", "x": [{}, {"type": "number"}]})"},
        Case{"LeadingZeroIndex", R"({"$ref": "#/x/01"})", nullptr, Kind::TargetNotFound, "#/x/01"},
        Case{"SignedIndex", R"({"$ref": "#/x/+1"})", nullptr, Kind::TargetNotFound, "#/x/+1"},
        Case{"DashIndex", R"({"$ref": "#/x/-"})", nullptr, Kind::TargetNotFound, "#/x/-"},
        Case{"IndexAtLength", R"({"$ref": "#/x/2"})", nullptr, Kind::TargetNotFound, "#/x/2"},
        Case{"IndexPast64Bits", R"({"$ref": "#/x/18446744073709551616"})", nullptr, Kind::TargetNotFound,
             "#/x/18446744073709551616"},
        Case{"ThroughAScalar", R"({"$ref": "#/openapi/0"})", nullptr, Kind::TargetNotFound, "#/openapi/0"},
        Case{"SelfReferenceCopiedOnce", R"({"$ref": "#/components/schemas/Node"})",
             R"({"$ref": "#/components/schemas/Node", "components": {"schemas": {"Node": {"type": "object",
                  "properties": {"children": {"type": "array", "items": {"$ref": "#/components/schemas/Node"}}}}}}})"},
        // A schema that rejects everything must not turn into one that accepts everything.
        Case{"FalseTargetStaysFalse", R"({"$ref": "#/components/schemas/Never"})",
             R"({"$ref": "#/components/schemas/Never", "components": {"schemas": {"Never": false}}})"},
        Case{"TrueTargetStaysTrue", R"({"$ref": "#/components/schemas/Always"})",
             R"({"$ref": "#/components/schemas/Always", "components": {"schemas": {"Always": true}}})"},
        Case{"StringTargetCopiedAsIs", R"({"$ref": "#/openapi"})",
             R"({"$ref": "#/openapi", "openapi": "3.0.3"})"},
        Case{
            "FragmentComponentsReplaced",
            R"({"$ref": "#/components/schemas/A%20B", "components": {"schemas": {"Mine": {}}, "other": 1}})",
            R"({"$ref": "#/components/schemas/A%20B", "components": {"schemas": {"A B": {"type": "integer"}}}})"},
        Case{
            "NonStringRefIgnoredSiblingsVisited",
            R"({"$ref": 5, "properties": {"p": {"$ref": "#/components/schemas/Person"}}})",
            R"({"$ref": 5, "properties": {"p": {"$ref": "#/components/schemas/Person"}}, "components": {"schemas": {
                  "Person": {"type": "object", "properties": {"name": {"type": "string"}}}}}})"},
        Case{
            "TwoTextsOneTargetCopiedOnce",
            R"({"allOf": [{"$ref": "#/components/schemas/Person"}, {"$ref": "#/components/schemas/%50erson"}]})",
            R"({"allOf": [{"$ref": "#/components/schemas/Person"}, {"$ref": "#/components/schemas/%50erson"}],
                 "components": {"schemas": {"Person": {"type": "object", "properties": {"name": {"type": "string"}}}}}})"},
        Case{"InnerTargetAlone", R"({"$ref": "#/components/schemas/Person/properties/name"})",
             R"({"$ref": "#/components/schemas/Person/properties/name", "components": {"schemas": {
                  "Person": {"properties": {"name": {"type": "string"}}}}}})"},
        Case{
            "InnerAndOuterTargets",
            R"({"anyOf": [{"$ref": "#/components/schemas/Person/properties/name"}, {"$ref": "#/components/schemas/Person"}]})",
            R"({"anyOf": [{"$ref": "#/components/schemas/Person/properties/name"}, {"$ref": "#/components/schemas/Person"}],
                 "components": {"schemas": {"Person": {"type": "object", "properties": {"name": {"type": "string"}}}}}})"},
        Case{"BrokenReferenceInsideATarget", R"({"$ref": "#/components/schemas/Broken"})", nullptr,
             Kind::TargetNotFound, "#/components/schemas/Nowhere"},
        // Children are taken last member first, each subtree before its elder siblings.
        Case{"LastMemberMetFirst", R"({"a": {"$ref": "#/missing-a"}, "b": {"$ref": "#/missing-b"}})", nullptr,
             Kind::TargetNotFound, "#/missing-b"},
        Case{"LastElementMetFirst", R"({"allOf": [{"$ref": "#/missing-0"}, {"$ref": "#/missing-1"}]})",
             nullptr, Kind::TargetNotFound, "#/missing-1"},
        // A resolved target is walked after the referring node's own members.
        Case{"OwnMembersBeforeTheTarget",
             R"({"$ref": "#/components/schemas/Broken", "properties": {"q": {"$ref": "#/mine-missing"}}})",
             nullptr, Kind::TargetNotFound, "#/mine-missing"},
        // An array fragment cannot take the copies; it is checked and handed back as it is.
        Case{"ArrayFragmentHandedBack", R"([{"$ref": "#/components/schemas/Person"}, 1])",
             R"([{"$ref": "#/components/schemas/Person"}, 1])"},
        Case{"ArrayFragmentStillChecked", R"([{"$ref": "#/nothing"}])", nullptr, Kind::TargetNotFound,
             "#/nothing"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct Utf8Case {
  const char* reference;
  std::size_t valid_up_to;
  std::optional<std::size_t> error_length;
};

TEST(HydrateUtf8, PointerMustDecodeToUtf8) {
  const std::vector<Utf8Case> cases = {
      {"#/x%FF", 2, 1},                 // a byte that never starts a sequence
      {"#/%C3%A9%E2%28%A1", 3, 1},      // "é" then a bad second byte
      {"#/%E2%82%28", 1, 2},            // bad third byte after a good second
      {"#/%ED%A0%80", 1, 1},            // a surrogate
      {"#/%E0%80%80", 1, 1},            // overlong
      {"#/%F4%90%80%80", 1, 1},         // past U+10FFFF
      {"#/ab%E2%82", 3, std::nullopt},  // cut short
      {"#/%F0%9F%98", 1, std::nullopt},
  };
  Value document = parse(kPetStore);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    Value fragment = Value::object();
    fragment.insert("$ref", Value::string(c.reference));
    Hydrated result = hydrate(fragment, document);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, Kind::PointerNotUtf8);
    EXPECT_EQ(result.error().reference, c.reference);
    EXPECT_EQ(result.error().valid_up_to, c.valid_up_to);
    EXPECT_EQ(result.error().error_length, c.error_length);
  }
  // Valid escapes, and a "%" without two hex digits, are fine.
  Value doc = parse(R"({"é": {"type": "string"}, "%zz": {"type": "integer"}})");
  for (const char* ref : {"#/%C3%A9", "#/%c3%a9", "#/%zz"}) {
    Value fragment = Value::object();
    fragment.insert("$ref", Value::string(ref));
    EXPECT_TRUE(hydrate(fragment, doc).ok()) << ref;
  }
}

TEST(HydrateMessages, NameTheReference) {
  HydrationError missing{Kind::TargetNotFound, "#/a", 0, std::nullopt};
  EXPECT_NE(missing.message().find("#/a"), std::string::npos);
  HydrationError remote{Kind::NotLocalReference, "x.json#/a", 0, std::nullopt};
  EXPECT_NE(remote.message().find("x.json#/a"), std::string::npos);
  EXPECT_NE(remote.message(), missing.message());
  HydrationError bad{Kind::PointerNotUtf8, "#/%FF", 1, 1};
  EXPECT_NE(bad.message().find("#/%FF"), std::string::npos);
}

struct SpecialDocumentCase {
  const char* name;
  const char* document;
  const char* fragment;
  const char* expected;
};

TEST(HydrateSpecialDocuments, ResolveWithoutStopping) {
  const std::vector<SpecialDocumentCase> cases = {
      // References into one array whose elements differ in kind, met in an order where the
      // later ones pass through spots the earlier ones filled.
      {"MixedArray", R"({"x": [[{"type": "integer"}], {"type": "string"}, false]})",
       R"({"allOf": [{"$ref": "#/x/0/0"}, {"$ref": "#/x/1"}, {"$ref": "#/x/2"}]})",
       R"({"allOf": [{"$ref": "#/x/0/0"}, {"$ref": "#/x/1"}, {"$ref": "#/x/2"}],
           "x": [[{"type": "integer"}], {"type": "string"}, false]})"},
      // Elements on the way to the target are stand-ins of their own kind.
      {"FillersTakeTheirOwnKind", R"({"x": [[1], "s", {"a": 1}, false]})", R"({"$ref": "#/x/3"})",
       R"({"$ref": "#/x/3", "x": [[], {}, {}, false]})"},
      {"ThenThroughAFiller", R"({"x": [[{"type": "integer"}], {"type": "string"}, false]})",
       R"({"allOf": [{"$ref": "#/x/0/0"}, {"$ref": "#/x/2"}]})",
       R"({"allOf": [{"$ref": "#/x/0/0"}, {"$ref": "#/x/2"}], "x": [[{"type": "integer"}], {}, false]})"},
      // A document that is itself an array: its elements go in under their index text.
      {"ArrayDocument", R"([{"type": "string"}, {"$ref": "#/0"}])", R"({"$ref": "#/1"})",
       R"({"$ref": "#/1", "0": {"type": "string"}, "1": {"$ref": "#/0"}})"},
      // A node that refers to itself keeps its other members: their references are hydrated.
      {"SelfReferenceKeepsSiblings",
       R"({"s": {"Loop": {"$ref": "#/s/Loop", "properties": {"p": {"$ref": "#/s/P"}}}, "P": {"type": "string"}}})",
       R"({"$ref": "#/s/Loop"})",
       R"({"$ref": "#/s/Loop", "s": {"Loop": {"$ref": "#/s/Loop", "properties": {"p": {"$ref": "#/s/P"}}},
                                     "P": {"type": "string"}}})"},
      {"AncestorReferenceKeepsSiblings",
       R"({"s": {"Tree": {"type": "object", "properties": {"kids": {"$ref": "#/s/Tree", "items": {"$ref": "#/s/Leaf"}}}},
                 "Leaf": {"type": "integer"}}})",
       R"({"$ref": "#/s/Tree"})",
       R"({"$ref": "#/s/Tree", "s": {"Tree": {"type": "object", "properties": {"kids": {"$ref": "#/s/Tree",
            "items": {"$ref": "#/s/Leaf"}}}}, "Leaf": {"type": "integer"}}})"},
      // The fragment enters below a schema that its target refers back to: the whole schema is
      // copied, not only the way down to the entry point.
      {"AncestorAboveTheEntryPoint",
       R"({"s": {"A": {"type": "object", "required": ["b"], "properties": {"b": {"items": {"$ref": "#/s/A"}}}}}})",
       R"({"$ref": "#/s/A/properties/b"})",
       R"({"$ref": "#/s/A/properties/b", "s": {"A": {"type": "object", "required": ["b"],
            "properties": {"b": {"items": {"$ref": "#/s/A"}}}}}})"},
      {"ReferenceToAnArray", R"({"s": {"L": [{"$ref": "#/s/T"}, 1], "T": {"type": "string"}}})",
       R"({"$ref": "#/s/L"})",
       R"({"$ref": "#/s/L", "s": {"L": [{"$ref": "#/s/T"}, 1], "T": {"type": "string"}}})"},
      // Pointers do not sort as the members they name ("/a b" before "/a/x", "/x/10" before
      // "/x/2"); targets beside each other share the containers on their way.
      {"PointerOrderIsNotMemberOrder",
       R"({"a b": {"type": "null"}, "a": {"x": {"type": "string"}, "y": {"$ref": "#/a b"}}, "a0": {},
           "x": [0, 1, {"type": "integer"}, 3, 4, 5, 6, 7, 8, 9, {"type": "number"}]})",
       R"({"allOf": [{"$ref": "#/a/y"}, {"$ref": "#/a/x"}, {"$ref": "#/a0"}, {"$ref": "#/x/10"}, {"$ref": "#/x/2"}]})",
       R"({"allOf": [{"$ref": "#/a/y"}, {"$ref": "#/a/x"}, {"$ref": "#/a0"}, {"$ref": "#/x/10"}, {"$ref": "#/x/2"}],
           "a b": {"type": "null"}, "a": {"x": {"type": "string"}, "y": {"$ref": "#/a b"}}, "a0": {},
           "x": [{}, {}, {"type": "integer"}, {}, {}, {}, {}, {}, {}, {}, {"type": "number"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Value document = parse(c.document);
    SharedTargets shared;
    for (SharedTargets* targets : {static_cast<SharedTargets*>(nullptr), &shared}) {
      Hydrated result = hydrate(parse(c.fragment), document, targets);
      ASSERT_TRUE(result.ok()) << result.error().message();
      EXPECT_EQ(json::write_compact(result.value()), json::write_compact(parse(c.expected)));
    }
    expect_same_when_copied(c.fragment, document, Hydrated(parse(c.expected)));
  }
}

// Hostile shapes: each must finish with every schema copied exactly once.

TEST(HydrateHostile, DoublingReferencesDoNotExpand) {
  // S0 refers to S1 twice, S1 to S2 twice, ...: expanding the references would take 2^60 steps.
  const int levels = 60;
  Value schemas = Value::object();
  for (int i = 0; i < levels; ++i) {
    std::string next = "#/d/S" + std::to_string(i + 1);
    Value ref = Value::object();
    ref.insert("$ref", Value::string(next));
    Value schema = Value::object();
    schema.insert("allOf", Value::array({ref, ref}));
    schema.insert("not", ref);
    schemas.insert("S" + std::to_string(i), schema);
  }
  schemas.insert("S" + std::to_string(levels), Value::object({{"type", Value::string("string")}}));
  Value document = Value::object({{"d", schemas}});
  Value fragment = Value::object({{"$ref", Value::string("#/d/S0")}});
  Hydrated result = hydrate(fragment, document);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result.value().find("d"), schemas);
}

TEST(HydrateHostile, DeepChainWithAReferenceAtEveryLevel) {
  // Every level of a deep chain is referenced from the fragment, and the bottom holds a wide
  // payload: each level's copy must not repeat the work of the levels inside it.
  const int depth = 400;
  const int width = 2000;
  Value payload = Value::object();
  for (int i = 0; i < width; ++i)
    payload.insert("p" + std::to_string(i), wrap("type", Value::string("integer")));
  Value chain = payload;
  for (int i = 0; i < depth; ++i) chain = wrap("c", std::move(chain));
  Value document = wrap("root", chain);

  Value all_of = Value::array();
  std::string pointer = "#/root";
  for (int i = 0; i <= depth; ++i) {
    all_of.as_array().push_back(wrap("$ref", Value::string(pointer)));
    pointer += "/c";
  }
  SharedTargets shared;
  for (SharedTargets* targets : {static_cast<SharedTargets*>(nullptr), &shared}) {
    Hydrated result = hydrate(wrap("allOf", all_of), document, targets);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result.value().find("root"), chain);
  }
}

TEST(HydrateHostile, ManySpellingsOfOneTarget) {
  // Thousands of distinct texts naming one big target: it is copied and walked once.
  const std::string key = "abcdefghijkl";
  Value big = Value::object();
  for (int i = 0; i < 5000; ++i) big.insert("m" + std::to_string(i), wrap("$ref", Value::string("#/s/Leaf")));
  Value schemas = Value::object();
  schemas.insert(key, big);
  schemas.insert("Leaf", Value::object());
  Value document = wrap("s", schemas);
  Value any_of = Value::array();
  for (int i = 0; i < 4096; ++i) {
    // Each subset of the key's letters written as %XX escapes.
    std::string ref = "#/s/";
    for (std::size_t j = 0; j < key.size(); ++j) {
      if ((i >> j) & 1) {
        static const char* const kHex = "0123456789ABCDEF";
        ref += '%';
        ref += kHex[static_cast<unsigned char>(key[j]) >> 4];
        ref += kHex[static_cast<unsigned char>(key[j]) & 15];
      } else {
        ref += key[j];
      }
    }
    any_of.as_array().push_back(wrap("$ref", Value::string(ref)));
  }
  Hydrated result = hydrate(wrap("anyOf", any_of), document);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(*result.value().find("s"), schemas);
}

TEST(HydrateHostile, DeeplyNestedFragment) {
  // Deeper than any call stack would take if the walk recursed per level.
  const int depth = 100000;
  Value node = wrap("$ref", Value::string("#/s/T"));
  for (int i = 0; i < depth; ++i) node = wrap("not", std::move(node));
  Value document = wrap("s", wrap("T", wrap("type", Value::string("string"))));
  Hydrated result = hydrate(std::move(node), document);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result.value().find("s"), *document.find("s"));
  // Take the nested value apart level by level so that its destruction does not recurse deeply.
  Value rest = std::move(result).value();
  while (rest.is_object()) {
    Value* inner = rest.find("not");
    if (inner == nullptr) break;
    Value next = std::move(*inner);
    rest = std::move(next);
  }
}

// A reference is fragile where the keyword walk might not find its target once validator
// construction has prepared the hydrated schema: a "~" escaping nothing, or a way through "xml",
// "properties" or "required". The answer is the same by every way of hydrating: alone, with
// shared targets, with their reaches and closures kept from an earlier fragment, and for a
// fragment large enough to be copied whole.
TEST(HydrateFragile, ReferencesTheKeywordWalkMightNotFollowAfterPreparation) {
  const Value document = parse(R"({"components": {"schemas": {
    "Pet": {"type": "object", "required": ["id"], "xml": {"name": "pet"},
            "properties": {"id": {"type": "integer", "readOnly": true}, "tag": {"$ref": "#/components/schemas/Tag"}}},
    "Tag": {"type": "string"},
    "a~2b": {"type": "string"},
    "a/b": {"items": {"$ref": "#/components/schemas/Tag"}},
    "Deep": {"items": {"$ref": "#/components/schemas/Pet/properties/id"}},
    "Deeper": {"allOf": [{"$ref": "#/components/schemas/Deep"}]},
    "Odd": {"not": {"$ref": "#/components/schemas/a~2b"}}}}})");
  const std::pair<std::string, bool> cases[] = {
      {R"({"type": "string"})", false},
      {R"({"$ref": "#/components/schemas/Pet"})", false},
      {R"({"$ref": "#/components/schemas/a~1b"})", false},
      {R"({"$ref": "#/components/schemas/a%7E1b"})", false},
      {R"({"$ref": "#/components/schemas/Pet/properties/id"})", true},
      {R"({"$ref": "#/components/schemas/Pet/xml"})", true},
      {R"({"$ref": "#/components/schemas/Pet/required/0"})", true},
      {R"({"$ref": "#/components/schemas/a~2b"})", true},
      {R"({"$ref": "#/components/schemas/a%7E2b"})", true},
      // Through a target's own references, however deep.
      {R"({"$ref": "#/components/schemas/Deep"})", true},
      {R"({"$ref": "#/components/schemas/Deeper"})", true},
      {R"({"items": {"$ref": "#/components/schemas/Odd"}})", true},
      {R"({"anyOf": [{"$ref": "#/components/schemas/Tag"}, {"$ref": "#/components/schemas/Deep"}]})", true},
  };
  // The same reference inside a fragment of many nodes, which hydrate_copy copies whole.
  auto large = [](const std::string& fragment) {
    std::string text = R"({"allOf": [)" + fragment + R"(], "properties": {)";
    for (int i = 0; i < 20; ++i)
      text += (i ? ", " : "") + ("\"p" + std::to_string(i) + "\": {\"type\": \"string\"}");
    return text + "}}";
  };
  SharedTargets shared;
  for (int round = 0; round < 2; ++round) {
    for (const auto& [fragment, fragile] : cases) {
      for (const std::string& text : {fragment, large(fragment)}) {
        for (SharedTargets* targets : {static_cast<SharedTargets*>(nullptr), &shared}) {
          bool told = !fragile;
          auto hydrated = hydrate(parse(text), document, targets, &told);
          ASSERT_TRUE(hydrated.ok()) << text;
          EXPECT_EQ(told, fragile) << text << " round " << round << (targets ? " shared" : "");
          told = !fragile;
          auto copied = hydrate_copy(parse(text), document, targets, &told);
          ASSERT_TRUE(copied.ok()) << text;
          EXPECT_EQ(told, fragile) << "copy of " << text << " round " << round << (targets ? " shared" : "");
        }
      }
    }
  }
}

}  // namespace
}  // namespace vt::hydration
