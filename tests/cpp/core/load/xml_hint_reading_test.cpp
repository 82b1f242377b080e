/*
 * Tests the pass that walks a JSON schema and records, for each instance path, the JSON types
 * allowed there and the xml name, prefix, namespace, attribute and wrapped settings. Most cases
 * parse a schema, run build_xml_hints, and compare the string map from summary against expected
 * text. Other tests cover following local references, limits on blown-up or very deep schemas,
 * lookups of absent paths, and DeferredXmlHints, which builds hints on first get, once across
 * copies and threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "builders_fixture.h"
#include "core/load/xml_hint_reading.h"
#include "core/xml_hints.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::testing;

namespace {

// Every hint as "path -> types[,name][,attribute][,wrapped]", sorted by path.
std::map<std::string, std::string> summary(const XmlHints& hints) {
  std::map<std::string, std::string> out;
  for (const auto& [path, hint] : hints) {
    // The type set prints as a decimal bit sum. In the cases below null is 1, boolean 2, integer
    // 4, number 8, string 16, array 32 and object 64, so ["string","null"] reads 17.
    std::string text = std::to_string(hint.types);
    if (hint.name) text += ",name=" + *hint.name;
    // Prefix and namespace always print between name and attribute, in that order, whatever order
    // the schema gave them in.
    if (hint.prefix) text += ",prefix=" + *hint.prefix;
    if (hint.xml_namespace) text += ",ns=" + *hint.xml_namespace;
    if (hint.attribute) text += ",attribute";
    if (hint.wrapped) text += ",wrapped";
    out.emplace(path, text);
  }
  return out;
}

}  // namespace

TEST(XmlHints, RecordsWhatTheSchemaSaysAboutEachPlace) {
  struct Case {
    std::string schema;
    std::map<std::string, std::string> expected;
  };
  // Each expectation lists only the paths that got a hint. A non-boolean attribute or wrapped
  // value, a non-string name, an unknown or wrongly cased type, and tuple-form items leave
  // nothing. A schema's own type overrides what its allOf members would add.
  const std::vector<Case> cases = {
      {R"({"type": "object"})", {{"", "64"}}},
      {R"({"properties": {"id": {"type": "integer", "xml": {"name": "ID", "attribute": true}}}})",
       {{"id", "4,name=ID,attribute"}}},
      {R"({"properties": {"tags": {"type": "array", "xml": {"wrapped": true},
            "items": {"type": "string", "xml": {"name": "tag"}}}}})",
       {{"tags", "32,wrapped"}, {"tags/[]", "16,name=tag"}}},
      {R"({"xml": {"prefix": "p", "namespace": "urn:x", "attribute": "yes", "wrapped": 1}})",
       {{"", "0,prefix=p,ns=urn:x"}}},
      {R"({"xml": {"name": 5}, "description": "nothing usable"})", {}},
      {R"({"xml": "x", "type": "boolean"})", {{"", "2"}}},
      {R"({"type": ["string", "null", "bogus", 5]})", {{"", "17"}}},
      {R"({"type": "Integer"})", {}},
      {R"({"allOf": [{"type": "string"}, {"type": "null"}]})",
       {{"", "17"}, {"allOf/0", "16"}, {"allOf/1", "1"}}},
      {R"({"type": "object", "allOf": [{"type": "string"}, {"type": "null"}]})",
       {{"", "64"}, {"allOf/0", "16"}, {"allOf/1", "1"}}},
      {R"({"anyOf": [{"type": "integer"}], "oneOf": [{"type": "string"}]})",
       {{"", "4"}, {"anyOf/0", "4"}, {"oneOf/0", "16"}}},
      {R"({"xml": {"name": "n"}, "oneOf": [{"type": "string"}]})", {{"", "16,name=n"}, {"oneOf/0", "16"}}},
      {R"({"allOf": [{"description": "x"}], "anyOf": [{"type": "number"}]})", {{"", "8"}, {"anyOf/0", "8"}}},
      {R"({"allOf": [{"properties": {"a": {"type": "integer"}}}]})", {{"allOf/0/a", "4"}}},
      {R"({"additionalProperties": true, "properties": {"m": {"additionalProperties": {"type": "number"}}}})",
       {{"m/*", "8"}}},
      {R"({"items": [{"type": "string"}], "properties": {}})", {}},
      {R"({"properties": {"a/b": {"type": "string"}, "a": {"properties": {"b": {"type": "integer"}}}}})",
       {{"a/b", "16"}}},
      // Member numbers past one digit, and empty property keys at the top and below it.
      {R"({"oneOf": [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {"type": "string"}]})",
       {{"", "16"}, {"oneOf/10", "16"}}},
      {R"({"properties": {"": {"type": "null"}, "a": {"properties": {"": {"type": "boolean"}}}}})",
       {{"", "1"}, {"a/", "2"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(summary(build_xml_hints(parse(c.schema))), c.expected) << c.schema;
}

TEST(XmlHints, FollowsLocalReferencesUnderTheReferringPath) {
  struct Case {
    std::string schema;
    std::map<std::string, std::string> expected;
  };
  // A reference's target is walked under the referring path and replaces sibling keywords, so the
  // Pet root reads 64 despite its sibling string type. A reference back into a target already
  // being walked is cut. Non-local, empty and unresolvable references give nothing.
  const std::vector<Case> cases = {
      {R"({"$ref": "#/components/schemas/Pet", "type": "string", "components": {"schemas": {"Pet": {
            "type": "object", "properties": {"id": {"type": "integer"}}}}}})",
       {{"", "64"}, {"id", "4"}}},
      // The root walked again under "p", where the same reference is cut.
      {R"({"type": "object", "properties": {"p": {"$ref": "#"}}})", {{"", "64"}, {"p", "64"}}},
      {R"({"properties": {"a": {"$ref": "#/d/A"}}, "d": {"A": {"properties": {"b": {"$ref": "#/d/A"}}, "type": "object"}}})",
       {{"a", "64"}}},
      {R"({"properties": {"x": {"$ref": "other.json#/A"}, "y": {"$ref": ""}, "z": {"$ref": "#/nowhere"}}})",
       {}},
      {R"({"properties": {"x": {"$ref": 5, "type": "string"}}})", {{"x", "16"}}},
      {R"({"properties": {"a": {"$ref": "#/d/a~1b"}}, "d": {"a/b": {"type": "null"}}})", {{"a", "1"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(summary(build_xml_hints(parse(c.schema))), c.expected) << c.schema;
}

TEST(XmlHints, HostileSchemasEndQuickly) {
  // Each level refers twice to the next: walked naively, 2^40 nodes.
  std::string definitions;
  for (int i = 0; i < 40; ++i) {
    if (i > 0) definitions += ", ";
    definitions += "\"L" + std::to_string(i) + R"(": {"type": "object", "allOf": [{"$ref": "#/d/L)" +
                   std::to_string(i + 1) + R"("}, {"$ref": "#/d/L)" + std::to_string(i + 1) + R"("}]})";
  }
  definitions += R"(, "L40": {"type": "string"})";
  // Only the root's type is checked, and the walk must reach it through L0 without expanding every
  // reference path.
  XmlHints lattice = build_xml_hints(parse(R"({"$ref": "#/d/L0", "d": {)" + definitions + "}}"));
  EXPECT_EQ(xml_hint_types(lattice, ""), jcover::kTypeObject);

  // Nesting built in memory, past what the JSON reader accepts: the innermost type lies beyond the
  // walk's depth limit and is not recorded.
  json::Value deep = json::Value::object({{"type", json::Value::string("string")}});
  // Each pass wraps the previous value as the items of a new object, giving 5000 levels of items
  // above the string type.
  for (int i = 0; i < 5000; ++i) {
    json::Object members;
    members.emplace_back("items", std::move(deep));
    deep = json::Value::object(std::move(members));
  }
  // No level above the string declares a type, so an empty result means nothing at all was
  // recorded past the depth limit.
  EXPECT_TRUE(build_xml_hints(deep).empty());
}

TEST(XmlHints, TypesOfAMissingPathAreNone) {
  XmlHints hints = build_xml_hints(parse(R"({"type": "integer"})"));
  EXPECT_EQ(xml_hint_types(hints, ""), jcover::kTypeInteger);
  // A path with no hint yields 0, the empty type set, rather than failing.
  EXPECT_EQ(xml_hint_types(hints, "x"), 0);
}

// Deferred hints are read once, by whichever copy on whichever thread asks first, from the schema
// as it was handed over; every copy then reads the same hints.
namespace {

// Counts every read, so the test can tell one shared build from several.
std::atomic<int> deferred_reads{0};

XmlHints counted_read(const json::Value& schema) {
  deferred_reads.fetch_add(1);
  return build_xml_hints(schema);
}

}  // namespace

TEST(XmlHints, DeferredHintsAreReadOnceForEveryCopyAndThread) {
  const json::Value original =
      parse(R"({"type": "object", "properties": {"id": {"type": "integer", "xml": {"attribute": true}}}})");
  json::Value schema = original;
  // The holder takes the reader function but reads nothing yet, as the zero count after
  // reassigning schema confirms.
  DeferredXmlHints deferred(schema, counted_read);
  schema = parse(R"({"type": "string"})");  // the holder keeps its own copy
  EXPECT_EQ(deferred_reads.load(), 0);

  // Four copies of the unread holder, each asked on its own thread, so the first get races between
  // them.
  std::vector<DeferredXmlHints> copies(4, deferred);
  std::vector<const XmlHints*> seen(copies.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = &copies[i].get(); });
  }
  for (std::thread& thread : threads) thread.join();
  // One read and a single address for every copy show that the copies share one built result.
  EXPECT_EQ(deferred_reads.load(), 1);
  for (const XmlHints* hints : seen) EXPECT_EQ(hints, &deferred.get());
  // The hints match the original schema, not the string schema assigned after construction.
  EXPECT_EQ(summary(*deferred), summary(build_xml_hints(original)));
  EXPECT_TRUE(deferred->at("id").attribute);

  // A default holder gives empty hints, and one built from ready hints serves them through the
  // same lookup.
  EXPECT_TRUE(DeferredXmlHints()->empty());
  EXPECT_EQ(xml_hint_types(DeferredXmlHints(build_xml_hints(parse(R"({"type": "integer"})"))), ""),
            jcover::kTypeInteger);
}
