/*
 * Checks decode_xml_body, which shapes the first XML element of a body into a JSON value using
 * hints built from a schema, and coerce_xml_text, which turns element text into a JSON value
 * according to a type set. decode builds the hints and writes the result as compact JSON or
 * "FAIL", so each table case is one string comparison. The tables cover element shaping, empty
 * elements, text runs, reading only the first element, malformed input, renamed members, text
 * coercion and hostile documents.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/load/xml_hint_reading.h"
#include "core/trace/xml_body.h"
#include "core/xml_hints.h"
#include "json/writer.h"
#include "test_support.h"

using namespace vt;
using namespace vt::core;

namespace {

// The decoded body as compact JSON, or "FAIL".
std::string decode(std::string_view body, const std::string& schema = "{}") {
  // The schema "{}" gives no hints, so the decoder guesses each value's type from its text.
  XmlHints hints = build_xml_hints(test_support::parse_json(schema));
  auto value = decode_xml_body(body, hints);
  return value ? json::write_compact(*value) : "FAIL";
}

struct XmlCase {
  std::string label;
  std::string body;
  std::string schema;  // "{}": no hints
  std::string expected;
};

// Each case decodes on its own, and a mismatch prints the label and the body.
void run(const std::vector<XmlCase>& cases) {
  for (const XmlCase& c : cases) EXPECT_EQ(decode(c.body, c.schema), c.expected) << c.label << ": " << c.body;
}

const std::string kPet =
    R"({"type": "object", "properties": {"id": {"type": "integer"}, "name": {"type": "string"}}})";

}  // namespace

// Attributes become members, and element text beside them goes under "#text". Repeated children
// collect into an array. A wrapped array hint replaces the element by its item list, dropping the
// element's attributes and text. An array hint turns even a single child into an array, while a
// type list that also allows string keeps it scalar. A child replaces an attribute of the same
// name. Prefixed attribute names are reduced to their local name, the later one winning, while an
// exact duplicate keeps the first value. An unquoted attribute is skipped.
TEST(XmlBody, ShapesElementsIntoJson) {
  run({
      {"typed members", "<pet><id>7</id><name>Rex</name></pet>", kPet, R"({"id":7,"name":"Rex"})"},
      {"guessed members", "<pet><id>7</id><name>Rex</name></pet>", "{}", R"({"id":7,"name":"Rex"})"},
      {"numeric name stays a string", "<pet><id>7</id><name>12</name></pet>", kPet,
       R"({"id":7,"name":"12"})"},
      {"root scalar guessed", "<a>1</a>", "{}", "1"},
      {"root scalar string", "<a>1</a>", R"({"type": "string"})", R"("1")"},
      {"attributes and text", "<a x='1'>2</a>", "{}", R"({"#text":2,"x":1})"},
      {"repeated children", "<list><item>a</item><item>b</item></list>", "{}", R"({"item":["a","b"]})"},
      {"wrapped root", "<list><item>a</item><item>b</item></list>",
       R"({"type": "array", "xml": {"wrapped": true}, "items": {"type": "string"}})", R"(["a","b"])"},
      {"wrapped root without children", "<list/>", R"({"type": "array", "xml": {"wrapped": true}})", "[]"},
      {"wrapped element drops its attributes and text", "<list n='1'>t<i>1</i></list>",
       R"({"type": "array", "xml": {"wrapped": true}, "items": {"type": "integer"}})", "[1]"},
      {"wrapped empty start-end", "<list></list>", R"({"type": "array", "xml": {"wrapped": true}})", "[]"},
      {"single child under array hint", "<r><tags>x</tags></r>",
       R"({"properties": {"tags": {"type": "array"}}})", R"({"tags":["x"]})"},
      {"single child under array-or-string hint", "<r><tags>x</tags></r>",
       R"({"properties": {"tags": {"type": ["array", "string"]}}})", R"({"tags":"x"})"},
      {"three repeats", "<a><b>1</b><b>2</b><b>3</b></a>", "{}", R"({"b":[1,2,3]})"},
      {"wrapped property", "<r><tags><tag>a</tag><tag>b</tag></tags></r>",
       R"({"properties": {"tags": {"type": "array", "xml": {"wrapped": true}, "items": {"type": "string", "xml": {"name": "tag"}}}}})",
       R"({"tags":["a","b"]})"},
      {"wrapped items typed", "<r><ids><id>1</id><id>x</id></ids></r>",
       R"({"properties": {"ids": {"type": "array", "xml": {"wrapped": true}, "items": {"type": "integer"}}}})",
       R"({"ids":[1,"x"]})"},
      {"child replaces attribute", "<a b='1'><b>2</b></a>", "{}", R"({"b":2})"},
      {"later attribute with same local name", "<a p:x='1' q:x='2'/>", "{}", R"({"x":2})"},
      {"repeated exact attribute keeps first", "<a x='1' x='2'/>", "{}", R"({"x":1})"},
      {"malformed attribute skipped", "<a x=1 y='2'/>", "{}", R"({"y":2})"},
      {"namespaces not resolved", "<p:a xmlns:p='urn:x'><p:b>1</p:b></p:a>", "{}", R"({"b":1,"p":"urn:x"})"},
      {"attribute value not trimmed", "<a x=' 1 '/>", "{}", R"({"x":" 1 "})"},
      {"attribute entities", "<a x='&lt;&#65;'/>", "{}", R"({"x":"<A"})"},
      {"nested objects", "<a><b><c>x</c></b></a>", "{}", R"({"b":{"c":"x"}})"},
      {"array hint wraps nested object", "<r><p><q>1</q></p></r>",
       R"({"properties": {"p": {"type": "array"}}})", R"({"p":[{"q":1}]})"},
      {"repeat after array-hinted first", "<r><t>x</t><t>y</t></r>",
       R"({"properties": {"t": {"type": "array"}}})", R"({"t":["x","y"]})"},
      // The second <w> is wrapped too: its text is dropped and its empty item list appended.
      {"repeat after wrapped child array", "<r><w><i>1</i></w><w>2</w></r>",
       R"({"properties": {"w": {"type": "array", "xml": {"wrapped": true}}}})", R"({"w":[1,[]]})"},
  });
}

// With no hint an empty element is null. Otherwise it takes the empty value of its type, string
// before object, and integer gives null. Attributes make the element an object whatever the hint
// says.
TEST(XmlBody, EmptyElementsTakeTheEmptyValueOfTheirTypes) {
  run({
      {"no hint", "<a/>", "{}", "null"},
      {"string", "<a/>", R"({"type": "string"})", R"("")"},
      {"object", "<a/>", R"({"type": "object"})", "{}"},
      {"array", "<a/>", R"({"type": "array"})", "[]"},
      {"string wins over object", "<a/>", R"({"type": ["object", "string"]})", R"("")"},
      {"integer", "<a/>", R"({"type": "integer"})", "null"},
      {"start-end pair", "<a></a>", R"({"type": "object"})", "{}"},
      {"white space only", "<a>  \n </a>", R"({"type": "string"})", R"("")"},
      {"attribute wins over hint", "<a b='1'/>", R"({"type": "string"})", R"({"b":1})"},
      {"empty child typed", "<pet><name/></pet>", kPet, R"({"name":""})"},
  });
}

// Each text run is trimmed before joining, so " x " and " y " give "xy". CDATA is kept as written,
// with no trimming and no reference expansion. Text split by a child goes to "#text" as "12" and
// is then guessed as a number.
TEST(XmlBody, JoinsTextRunsAndKeepsCdata) {
  run({
      {"runs trimmed and joined", "<a> x <!-- c --> y </a>", "{}", R"("xy")"},
      {"processing instruction splits runs", "<a> x <?p?> y </a>", "{}", R"("xy")"},
      {"cdata untouched", "<a><![CDATA[ x ]]></a>", "{}", R"(" x ")"},
      {"cdata keeps references", "<a><![CDATA[&nbsp;]]></a>", "{}", R"("&nbsp;")"},
      {"references", "<a>&lt;b&gt; &amp; &#65;</a>", "{}", R"("<b> & A")"},
      {"text split by child", "<a>1<b/>2</a>", "{}", R"({"#text":12,"b":null})"},
      {"Unicode white space trimmed", "<a>\xE3\x80\x80x\xC2\xA0</a>", "{}", R"("x")"},
      {"reference to white space is trimmed too", "<a>&#32;x&#x20;</a>", "{}", R"("x")"},
  });
}

// Anything after the first element is ignored, even malformed markup. A body with no element at
// all gives null.
TEST(XmlBody, ReadsOnlyTheFirstElement) {
  run({
      {"garbage after", "<a><b>1</b></a><garbage", "{}", R"({"b":1})"},
      {"second root ignored", "<a>1</a><b>2</b>", "{}", "1"},
      {"prolog skipped", "<?xml version='1.0' encoding='ISO-8859-1'?><!-- c --><!DOCTYPE a>text<a>1</a>",
       "{}", "1"},
      {"empty body", "", "{}", "null"},
      {"only comments", "<!-- x -->", "{}", "null"},
      {"only text", "hello", "{}", "null"},
      {"empty root", "<a/><b>", "{}", "null"},
  });
}

// Every malformed case gives "FAIL", including invalid UTF-8 in text, CDATA, names or attribute
// values.
TEST(XmlBody, FailsOnMalformedDocuments) {
  run({
      {"mismatched end", "<a><b></a>", "{}", "FAIL"},
      {"unknown entity", "<a>&nbsp;</a>", "{}", "FAIL"},
      {"unterminated reference", "<a>a &amp b</a>", "{}", "FAIL"},
      {"unknown entity in attribute", "<a x='&foo;'/>", "{}", "FAIL"},
      {"end of input inside element", "<a><b>1</b>", "{}", "FAIL"},
      {"text not UTF-8", "<a>\xFF</a>", "{}", "FAIL"},
      {"cdata not UTF-8", "<a><![CDATA[\xC3]]></a>", "{}", "FAIL"},
      {"child name not UTF-8", "<a><\xFF>1</\xFF></a>", "{}", "FAIL"},
      {"attribute name not UTF-8", "<a \xFF='1'/>", "{}", "FAIL"},
      {"attribute value not UTF-8", "<a x='\xFF'/>", "{}", "FAIL"},
      {"unterminated comment before root", "<!-- <a/>", "{}", "FAIL"},
      {"broken markup before root", "<<a/>", "{}", "FAIL"},
      {"stray end tag before root", "</x><a/>", "{}", "FAIL"},
      {"broken markup inside", "<a><b <c></a>", "{}", "FAIL"},
  });
}

// Renamed members are found by their xml name but stored under the property key. An
// attribute-flagged name is looked up only among attributes, so an element named ID stays
// unmatched and is guessed under its own name. Array items matched by an xml name form an array
// even when only one is present.
TEST(XmlBody, FindsRenamedMembersUnderTheirPropertyKeys) {
  const std::string schema = R"({"type": "object", "properties": {
      "id": {"type": "integer", "xml": {"name": "ID", "attribute": true}},
      "fullName": {"type": "string", "xml": {"name": "full-name"}},
      "animals": {"type": "array", "items": {"type": "string", "xml": {"name": "animal"}}},
      "code": {"type": "string", "xml": {"attribute": true}}}})";
  run({
      {"renamed attribute", "<p ID='7'/>", schema, R"({"id":7})"},
      {"renamed element", "<p><full-name>007</full-name></p>", schema, R"({"fullName":"007"})"},
      {"plain attribute typed", "<p code='12'/>", schema, R"({"code":"12"})"},
      {"attribute hint needs the attribute flag", "<p><code>12</code></p>", schema, R"({"code":"12"})"},
      {"renamed unwrapped items", "<p><animal>cat</animal><animal>dog</animal></p>", schema,
       R"({"animals":["cat","dog"]})"},
      {"one renamed item is still an array", "<p><animal>cat</animal></p>", schema, R"({"animals":["cat"]})"},
      {"element under an attribute name is guessed", "<p><ID>7</ID></p>", schema, R"({"ID":7})"},
  });
}

TEST(XmlBody, CoercesTextByTypes) {
  using T = jcover::TypeSet;
  struct Case {
    std::string text;
    T types;
    std::string expected;
  };
  const T null = 1, boolean = 2, integer = 4, number = 8, string = 16;
  // Guessing accepts true and false in any case, signed integers with leading zeros, and decimals
  // and exponents as floats. "null", a leading space, hex, NaN and overflow such as 1e400 stay
  // strings, while underflow gives 0.0. One past the largest 64-bit integer becomes a float. With
  // types given, string in the set keeps digits as text. Boolean accepts 1 and 0 but not yes or
  // on. Bits outside the five named ones give a string.
  const std::vector<Case> cases = {
      // Guessing.
      {"true", 0, "true"},
      {"FaLsE", 0, "false"},
      {"1", 0, "1"},
      {"0", 0, "0"},
      {"-12", 0, "-12"},
      {"+12", 0, "12"},
      {"007", 0, "7"},
      {"-0", 0, "0"},
      {"1.5", 0, "1.5"},
      {"5.", 0, "5.0"},
      {".5", 0, "0.5"},
      {"1e3", 0, "1000.0"},
      {"1E+2", 0, "100.0"},
      {"null", 0, R"("null")"},
      {"1.5e", 0, R"("1.5e")"},
      {"", 0, R"("")"},
      {"+", 0, R"("+")"},
      {"-", 0, R"("-")"},
      {"yes", 0, R"("yes")"},
      {"NaN", 0, R"("NaN")"},
      {"inf", 0, R"("inf")"},
      {"1e400", 0, R"("1e400")"},
      {"1e-400", 0, "0.0"},
      {"-1e-400", 0, "-0.0"},
      {"0e999999", 0, "0.0"},
      {"0x10", 0, R"("0x10")"},
      {" 1", 0, R"(" 1")"},
      {"9223372036854775807", 0, "9223372036854775807"},
      {"9223372036854775808", 0, "9.223372036854776e18"},
      // Typed.
      {"NULL", null, "null"},
      {"null", string, R"("null")"},
      {"null", null | string, "null"},
      {"TRUE", boolean, "true"},
      {"1", boolean, "true"},
      {"0", boolean, "false"},
      {"yes", boolean, R"("yes")"},
      {"on", boolean, R"("on")"},
      {"1", boolean | integer, "true"},
      {"007", integer, "7"},
      {"1.5", integer, R"("1.5")"},
      {"5", number, "5.0"},
      {"1.5", integer | number, "1.5"},
      {"NaN", number, R"("NaN")"},
      {"Infinity", number, R"("Infinity")"},
      {"1", integer | string, R"("1")"},
      {"1", number | string, R"("1")"},
      {"true", integer, R"("true")"},
      {"12345678901234567890", integer | number, "1.2345678901234567e19"},
      {"12345678901234567890", integer, R"("12345678901234567890")"},
      {"x", 32, R"("x")"},
      {"1", 64, R"("1")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::write_compact(coerce_xml_text(c.text, c.types)), c.expected)
        << "'" << c.text << "' types " << int(c.types);
  }
}

TEST(XmlBody, HostileDocumentsFailCleanly) {
  // Entity declarations are never read: the classic expansion bomb is an unknown entity.
  std::string laughs = "<?xml version='1.0'?><!DOCTYPE lolz [<!ENTITY lol 'lol'>";
  // Builds nine nested entity declarations of ten references each. Since declarations are never
  // read, &lol9; is simply unknown and the decode fails.
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " '";
    for (int j = 0; j < 10; ++j) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    laughs += "'>";
  }
  laughs += "]><lolz>&lol9;</lolz>";
  EXPECT_EQ(decode(laughs), "FAIL");

  // External entities are unknown entities too; nothing is fetched or read.
  EXPECT_EQ(decode("<!DOCTYPE a [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><a>&x;</a>"), "FAIL");
  EXPECT_EQ(decode("<!DOCTYPE a [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><a x='&x;'/>"), "FAIL");
  // A document type that declares nothing used is harmless.
  EXPECT_EQ(decode("<!DOCTYPE a [<!ENTITY x 'y'>]><a>1</a>"), "1");

  // Deep nesting fails instead of recursing.
  std::string deep;
  // 100000 levels fail, while 100 levels decode, so the depth bound lies between the two.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  EXPECT_EQ(decode(deep), "FAIL");
  std::string within;
  for (int i = 0; i < 100; ++i) within += "<a>";
  within += "1";
  for (int i = 0; i < 100; ++i) within += "</a>";
  EXPECT_NE(decode(within), "FAIL");

  // Many siblings with distinct names, and many repeats of one name.
  std::string wide = "<a>";
  // 50000 distinct sibling names must still decode.
  for (int i = 0; i < 50000; ++i) wide += "<n" + std::to_string(i) + ">1</n" + std::to_string(i) + ">";
  wide += "</a>";
  EXPECT_NE(decode(wide), "FAIL");
  std::string repeats = "<a>";
  for (int i = 0; i < 100000; ++i) repeats += "<b>1</b>";
  repeats += "</a>";
  std::string decoded = decode(repeats);
  // The expected length is 6 for {"b":[, plus 100000 ones and 99999 commas (2 * 100000 - 1), plus
  // 2 for "]}". So all repeats stay in one array.
  EXPECT_EQ(decoded.size(), std::string(R"({"b":[)").size() + 100000 * 2 - 1 + 2);
}
