/*
 * Exercises the XML pull reader, the attribute cursor, entity unescaping and local-name splitting.
 * The events helper drains a Reader into short strings, so each case compares one list, and a
 * failed next() ends that list with "error". The cases pin down where markup ends, such as quotes
 * inside tags and a doctype's internal subset. They also cover which malformed input fails, the
 * nesting bound, and which attributes and references are refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/reader.h"

using namespace vt::xml;

namespace {

// The events of a whole document as short texts; "error" ends the list when the reader fails.
std::vector<std::string> events(std::string_view input, std::size_t max_depth = kDefaultMaxDepth) {
  Reader reader(input, max_depth);
  std::vector<std::string> out;
  // The guard caps the loop at 10000 events, so a reader that never reports eof fails the test
  // instead of hanging.
  for (int guard = 0; guard < 10000; ++guard) {
    auto event = reader.next();
    if (!event) {
      out.push_back("error");
      return out;
    }
    switch (event->kind) {
      case EventKind::start:
        // content holds the tag's raw text after the name, with the leading space and attributes
        // included; "<a b='>'>" gives "start a[ b='>']".
        out.push_back("start " + std::string(event->name) + "[" + std::string(event->content) + "]");
        break;
      case EventKind::empty:
        out.push_back("empty " + std::string(event->name) + "[" + std::string(event->content) + "]");
        break;
      case EventKind::end:
        out.push_back("end " + std::string(event->name));
        break;
      case EventKind::text:
        out.push_back("text " + std::string(event->content));
        break;
      case EventKind::cdata:
        out.push_back("cdata " + std::string(event->content));
        break;
      case EventKind::comment:
        out.push_back("comment " + std::string(event->content));
        break;
      case EventKind::processing:
        out.push_back("pi " + std::string(event->content));
        break;
      case EventKind::declaration:
        out.push_back("decl");
        break;
      case EventKind::doctype:
        out.push_back("doctype");
        break;
      case EventKind::eof:
        out.push_back("eof");
        return out;
    }
  }
  ADD_FAILURE() << "no end of input";
  return out;
}

using Events = std::vector<std::string>;

}  // namespace

TEST(XmlReader, YieldsEventsInDocumentOrder) {
  struct Case {
    std::string input;
    Events expected;
  };
  // A '>' inside a quoted attribute or entity value does not close its tag, and a bare '&' in text
  // is passed through raw. A mismatched end tag fails only after the events before it have been
  // yielded.
  const std::vector<Case> cases = {
      {"", {"eof"}},
      {"<a/>", {"empty a[]", "eof"}},
      {"<a b='>'>x</a>", {"start a[ b='>']", "text x", "end a", "eof"}},
      {"<?xml version='1.0'?>\n<!-- c --><a>1</a>",
       {"decl", "text \n", "comment  c ", "start a[]", "text 1", "end a", "eof"}},
      {"<?target data?><a/>", {"pi target data", "empty a[]", "eof"}},
      {"<a><![CDATA[<b>]]></a>", {"start a[]", "cdata <b>", "end a", "eof"}},
      {"<!DOCTYPE a [<!ENTITY x 'y>'> <!ELEMENT a ANY>]><a/>", {"doctype", "empty a[]", "eof"}},
      {"<!doctype html><a/>", {"doctype", "empty a[]", "eof"}},
      {"<p:a xmlns:p='u'></p:a >", {"start p:a[ xmlns:p='u']", "end p:a", "eof"}},
      {"<a x=\"1\" />", {"empty a[ x=\"1\" ]", "eof"}},
      {"text & more", {"text text & more", "eof"}},
      // Malformed markup fails.
      {"<a><b></a>", {"start a[]", "start b[]", "error"}},
      {"</a>", {"error"}},
      {"<a", {"error"}},
      {"<", {"error"}},
      {"<>", {"error"}},
      {"< a/>", {"error"}},
      {"<a b='1>", {"error"}},
      {"<a><!-- open", {"start a[]", "error"}},
      {"<a><![CDATA[ open", {"start a[]", "error"}},
      {"<!DOCTYPE a [ <!ENTITY x 'y'>", {"error"}},
      {"<!ELEMENT a ANY>", {"error"}},
      {"<?pi open", {"error"}},
      {"<a></a", {"start a[]", "error"}},
      {"<<a/>", {"error"}},
      {"<a <b>", {"error"}},
      {"<a b='<'/>", {"empty a[ b='<']", "eof"}},
  };
  for (const Case& c : cases) EXPECT_EQ(events(c.input), c.expected) << c.input;
}

TEST(XmlReader, BoundsNesting) {
  std::string deep;
  for (int i = 0; i < 3; ++i) deep += "<a>";
  // With a limit of 3, three open elements pass and reach eof unclosed, while a fourth start
  // fails.
  EXPECT_EQ(events(deep, 3), (Events{"start a[]", "start a[]", "start a[]", "eof"}));
  EXPECT_EQ(events(deep + "<a>", 3).back(), "error");
  EXPECT_EQ(events(deep + "<a/>", 3).back(), "eof");  // an empty element opens nothing

  // A million open tags stop at the default limit instead of growing a stack.
  std::string hostile;
  for (int i = 0; i < 1000000; ++i) hostile += "<a>";
  Reader reader(hostile);
  std::size_t starts = 0;
  // The loop ends at the first failure, which must come right after kDefaultMaxDepth starts.
  while (true) {
    auto event = reader.next();
    if (!event) break;
    ASSERT_EQ(event->kind, EventKind::start);
    ++starts;
  }
  EXPECT_EQ(starts, kDefaultMaxDepth);
}

TEST(XmlAttributes, SkipsMalformedAndRepeatedAttributes) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;  // name=raw value
  };
  // Only the first of a repeated name is kept, and an unquoted value or a name without '=' drops
  // that attribute. Values stay raw, so "&amp;" is not unescaped. In " a='it''s'" the value ends
  // at the second quote and the stray "'s'" is skipped.
  const std::vector<Case> cases = {
      {"", {}},
      {" a='1' b=\"2\"", {"a=1", "b=2"}},
      {" a = '1'\n\tb='x&amp;y'", {"a=1", "b=x&amp;y"}},
      {" a='1' a='2'", {"a=1"}},
      {" p:a='1' q:a='2'", {"p:a=1", "q:a=2"}},
      {" a=1 b='2'", {"b=2"}},
      {" a b='2'", {"b=2"}},
      {" ='1' b='2'", {"b=2"}},
      {" a='it''s' b='2'", {"a=it", "b=2"}},
      {" a=\"'\" b='\"'", {"a='", "b=\""}},
      {" a='open", {}},
      {" a='1' b", {"a=1"}},
      {" a=", {}},
  };
  for (const Case& c : cases) {
    AttributeCursor cursor(c.text);
    Attribute attribute;
    std::vector<std::string> got;
    while (cursor.next(attribute))
      got.push_back(std::string(attribute.name) + "=" + std::string(attribute.raw_value));
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

TEST(XmlAttributes, RepeatedNamesAmongManyStayCheap) {
  std::string text;
  // Names repeat with period 25000, so the second half are all repeats and only the first 25000
  // count.
  for (int i = 0; i < 50000; ++i) text += " a" + std::to_string(i % 25000) + "='v'";
  AttributeCursor cursor(text);
  Attribute attribute;
  std::size_t count = 0;
  while (cursor.next(attribute)) ++count;
  EXPECT_EQ(count, 25000u);
}

TEST(XmlUnescape, ReplacesPredefinedEntitiesAndCharacterReferences) {
  struct Case {
    std::string raw;
    std::optional<std::string> expected;  // nullopt: refused
  };
  // Only the five lowercase predefined entities and references written &#N; or &#xN; are accepted,
  // and leading zeros are fine. Zero, surrogates, values above 0x10FFFF, overflowing numbers, a
  // sign or an uppercase X are refused.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"&lt;b&gt; &amp; &apos;&quot;", "<b> & '\""},
      {"&#65;&#x42;&#x63;", "ABc"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#0065;", "A"},
      {"&nbsp;", std::nullopt},
      {"&LT;", std::nullopt},
      {"a & b", std::nullopt},
      {"&amp", std::nullopt},
      {"&;", std::nullopt},
      {"&#;", std::nullopt},
      {"&#x;", std::nullopt},
      {"&#X41;", std::nullopt},
      {"&#0;", std::nullopt},
      {"&#xD800;", std::nullopt},
      {"&#x110000;", std::nullopt},
      {"&#99999999999999999999;", std::nullopt},
      {"&#-1;", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string out;
    bool ok = unescape(c.raw, out);
    EXPECT_EQ(ok, c.expected.has_value()) << c.raw;
    // On refusal out is not checked, so its content in that case is left open.
    if (ok && c.expected) {
      EXPECT_EQ(out, *c.expected) << c.raw;
    }
  }
}

TEST(XmlNames, LocalNameIsWhatFollowsTheFirstColon) {
  // Only the first colon splits, so "p:q:a" keeps "q:a" and "a:" leaves an empty name.
  EXPECT_EQ(local_name("a"), "a");
  EXPECT_EQ(local_name("p:a"), "a");
  EXPECT_EQ(local_name("p:q:a"), "q:a");
  EXPECT_EQ(local_name(":a"), "a");
  EXPECT_EQ(local_name("a:"), "");
}
