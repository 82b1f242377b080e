// The building blocks of the HTML report: escapers, number texts, parameter sections, schema
// tables, the component split, responses, examples and suggestions.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/reports/html_components.h"
#include "core/reports/html_escape.h"
#include "core/reports/html_format.h"
#include "core/reports/html_parameters.h"
#include "core/reports/html_responses.h"
#include "core/reports/html_schema_view.h"
#include "core/reports/html_suggestions.h"
#include "html_fixture.h"
#include "json/writer.h"
#include "util/invariant.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::reports;
using namespace vt::core::reports::testing;

namespace {

// Runs a writer on an empty string and returns what it appended, so each append-style write_* call
// can be compared as one value.
template <typename Writer>
std::string written(Writer writer) {
  std::string out;
  writer(out);
  return out;
}

// Builds an annotated line that owns its text; without an entry the row gets empty coverage cells,
// as the row-class cases show.
jcover::AnnotatedLine line(std::string text, std::optional<jcover::KeywordEntry> entry = std::nullopt) {
  return jcover::AnnotatedLine{jcover::LineText::owned(std::move(text)), entry};
}

// Copies each line's view into an owned string so whole line lists can be compared with EXPECT_EQ
// and printed on failure.
std::vector<std::string> texts(const std::vector<jcover::AnnotatedLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.emplace_back(l.view());
  return out;
}

}  // namespace

// The attribute escaper turns <, >, & and the double quote into entities but leaves the single
// quote; the content escaper leaves both quotes and instead turns the two-byte sequence in the
// third case into &nbsp;, which the attribute escaper copies. A truncated multibyte sequence
// passes through both unchanged, and empty input gives empty output.
TEST(HtmlEscapers, EscapeExactlyTheirCharacters) {
  // Each case gives one input and the expected output of both escapers.
  struct Case {
    std::string input;
    std::string text;     // attribute values
    std::string content;  // element text
  };
  const std::vector<Case> cases = {
      {"plain /path", "plain /path", "plain /path"},
      {"<b>&\"x\"'", "&lt;b&gt;&amp;&quot;x&quot;'", "&lt;b&gt;&amp;\"x\"'"},
      {"a\xc2\xa0z", "a\xc2\xa0z", "a&nbsp;z"},
      {"\xc3\xa9\xc2", "\xc3\xa9\xc2", "\xc3\xa9\xc2"},  // a lone lead byte is copied
      {"", "", ""},
  };
  // The input is streamed after each failing check so the failing case can be told apart.
  for (const Case& c : cases) {
    EXPECT_EQ(written([&](std::string& o) { escape_html_text(o, c.input); }), c.text) << c.input;
    EXPECT_EQ(written([&](std::string& o) { escape_html_content(o, c.input); }), c.content) << c.input;
  }
}

// Only a complete {...} is wrapped in a "var" span: an unclosed brace stays text, a lone closing
// brace before an opening one stays text, and the text inside and outside the braces is escaped as
// attribute text, so & inside braces becomes &amp;.
TEST(HtmlEscapers, HighlightPathTemplateMarksParameters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/users/{id}", "/users/<span class=\"var\">{id}</span>"},
      {"/a/{x}/b/{y}.{z}",
       "/a/<span class=\"var\">{x}</span>/b/<span class=\"var\">{y}</span>.<span class=\"var\">{z}</span>"},
      {"/a/{x", "/a/{x"},
      {"/a/}{x}", "/a/}<span class=\"var\">{x}</span>"},
      {"/<a>/{&}", "/&lt;a&gt;/<span class=\"var\">{&amp;}</span>"},
      {"", ""},
  };
  // Structured bindings take each input with its expected markup.
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(written([&](std::string& o) { highlight_path_template(o, input); }), expected) << input;
  }
}

// The result is the shortest decimal that reads back to the same number, never in exponent form:
// 1e20 is written with all twenty zeros and 1.5e-7 with its leading zeros. The digits follow the
// stored double, so 1/3*100 ends in ...33 while 200/3 ends in ...67, and the float overload prints
// float-shortest digits such as 66.666664.
TEST(HtmlFormat, NumbersArePlainShortestDecimals) {
  EXPECT_EQ(plain_number_text(100.0), "100");
  EXPECT_EQ(plain_number_text(0.0), "0");
  EXPECT_EQ(plain_number_text(1.0 / 3.0 * 100.0), "33.33333333333333");
  EXPECT_EQ(plain_number_text(2.0 / 3.0 * 100.0), "66.66666666666666");
  EXPECT_EQ(plain_number_text(200.0 / 3.0), "66.66666666666667");
  EXPECT_EQ(plain_number_text(1.5e-7), "0.00000015");
  EXPECT_EQ(plain_number_text(1e20), "100000000000000000000");
  EXPECT_EQ(plain_number_text(200.0f / 3.0f), "66.666664");
  EXPECT_EQ(plain_number_text(100.0f / 3.0f), "33.333332");
  EXPECT_EQ(plain_number_text(1e-9f), "0.000000001");
}

// A "\r" is dropped only when it stands before "\n", so a final lone "\r" stays on the last line;
// a final newline adds no empty line, an empty line between two newlines is kept, and empty input
// gives no lines.
TEST(HtmlFormat, SplitsLines) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(split_text_lines("a\r\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(split_text_lines("a\n\nb\r"), (Lines{"a", "", "b\r"}));
  EXPECT_EQ(split_text_lines(""), Lines{});
}

// Traced counts: for "a<b", /type with both counters, /minimum valid-only with a valid count and
// /maximum valid-only with only an invalid count are full, /enum seen valid only is not, while the
// root /$ref and the root schema node are not counted, giving 3 / 4. "b" gives 2 / 2, and "c"
// holds only uncounted entries, so it reads "no keywords"; the section sums to 5 of 6.
TEST(HtmlParameterSection, CountsKeywordsPerParameterAndSection) {
  // The "<" in the name checks that parameter names are escaped in their row.
  const Parameter three_of_four = parameter(ParameterLocation::query, "a<b",
                                            keyword_map({{"/type", keyword(1, 1)},
                                                         {"/minimum", keyword(2, 0, Polarity::valid_only)},
                                                         // one-sided: either counter suffices here
                                                         {"/maximum", keyword(0, 3, Polarity::valid_only)},
                                                         {"/enum", keyword(1, 0)},
                                                         {"/$ref", keyword(0, 0)},
                                                         {"", entry_of(EntryKind::schema_node, 0)}}));
  // The invalid-only /format seen once invalid counts as full, so this parameter reaches the "ok"
  // class.
  const Parameter two_of_two =
      parameter(ParameterLocation::query, "b",
                keyword_map({{"/type", keyword(1, 1)}, {"/format", keyword(0, 1, Polarity::invalid_only)}}));
  // Only a root /$ref and the root schema node: both are left out of the count.
  const Parameter ref_only =
      parameter(ParameterLocation::query, "c",
                keyword_map({{"/$ref", keyword(1, 1)}, {"", entry_of(EntryKind::schema_node, 1)}}));
  // Order of this list is the order of the rows and of the numbered views.
  std::vector<const Parameter*> list = {&three_of_four, &two_of_two, &ref_only};
  // Starting above zero shows that views continue the caller's counter, one number per parameter,
  // instead of restarting.
  std::uint64_t views = 4;
  // False before the first view of the operation, so this section is the one that writes the
  // column header.
  bool view_written = false;
  // The section title appears in the output as passed, while parameter names go through the
  // escaper.
  const std::string out = written(
      [&](std::string& o) { write_parameter_section(views, o, "Query <Parameters>", list, view_written); });
  EXPECT_TRUE(
      out.starts_with("<div class=\"op-section\"><span>Query <Parameters></span><span "
                      "class=\"op-section-meta\"><b>5 of 6</b> keywords covered</span></div>"))
      << out;
  EXPECT_NE(
      out.find("<div class=\"op-item\"><span class=\"op-item-name\">a&lt;b</span><span class=\"op-item-meta "
               "bad\">3 / 4</span></div>"),
      std::string::npos);
  EXPECT_NE(
      out.find("<span class=\"op-item-name\">b</span><span class=\"op-item-meta ok\">2 / 2</span></div>"),
      std::string::npos);
  EXPECT_NE(
      out.find(
          "<span class=\"op-item-name\">c</span><span class=\"op-item-meta muted\">no keywords</span></div>"),
      std::string::npos);
  // Three views numbered from the page counter; only the first has the column header.
  EXPECT_EQ(views, 7u);
  // The flag is left true so later sections of the same operation skip the header row.
  EXPECT_TRUE(view_written);
  EXPECT_EQ(occurrences(out, "<div class=\"sv\">"), 3u);
  EXPECT_EQ(occurrences(out, "sv-head"), 1u);

  // A later section of the same operation writes no header row.
  const std::string later = written([&](std::string& o) {
    // Reuses the counter and the flag left by the first section.
    write_parameter_section(views, o, "Headers", std::vector<const Parameter*>{&two_of_two}, view_written);
  });
  EXPECT_EQ(occurrences(later, "sv-head"), 0u);
}

// With no parameters neither writer emits a section heading, and neither the counter nor the flag
// is touched.
TEST(HtmlParameterSection, EmptyListsWriteNothing) {
  std::uint64_t views = 0;
  bool view_written = false;
  std::string out;
  write_parameter_section(views, out, "Path Parameters", {}, view_written);
  write_uncovered_parameter_section(views, out, "Path Parameters", {}, view_written);
  EXPECT_EQ(out, "");
  EXPECT_EQ(views, 0u);
  EXPECT_FALSE(view_written);
}

// The uncovered variant shows "not covered" and "no coverage data" instead of counts, yet still
// prints the parameter's schema: rows without an entry get empty cells, the "/type" line with zero
// counts gets the "l-n" class and two "miss" cells, line numbers start at 1, and the header row
// appears because the flag starts false.
TEST(HtmlParameterSection, UncoveredSectionShowsNoCounts) {
  const Parameter body = schema_parameter(ParameterLocation::body, "application/json",
                                          R"({"type": "object"})", keyword_map({{"/type", keyword(0, 0)}}));
  std::uint64_t views = 0;
  bool view_written = false;
  const std::string out = written([&](std::string& o) {
    write_uncovered_parameter_section(views, o, "Body", std::vector<const Parameter*>{&body}, view_written);
  });
  EXPECT_EQ(
      out,
      "<div class=\"op-section\"><span>Body</span><span class=\"op-section-meta bad\">not "
      "covered</span></div>"
      "<div class=\"op-item\"><span class=\"op-item-name\">application/json</span><span class=\"op-item-meta "
      "bad\">no coverage data</span></div>"
      "\n    <div class=\"sv\"><div class=\"sc\">"
      "\n      <div class=\"sv-head\"><span class=\"h-ln\">#</span><span class=\"h-v\">valid</span><span "
      "class=\"h-i\">invalid</span><span class=\"h-code\">schema</span></div>"
      "<div class=\"sv-row\"><span class=\"ln\">1</span><span class=\"cell v empty\"></span><span "
      "class=\"cell i "
      "empty\"></span><span class=\"cl\">{</span></div>"
      "<div class=\"sv-row l-n\"><span class=\"ln\">2</span><span class=\"cell v miss\">0</span><span "
      "class=\"cell i miss\">0</span><span class=\"cl\">  \"type\": \"object\"</span></div>"
      "<div class=\"sv-row\"><span class=\"ln\">3</span><span class=\"cell v empty\"></span><span "
      "class=\"cell i "
      "empty\"></span><span class=\"cl\">}</span></div></div></div>");
}

// The entry decides both the row class and each cell: a side outside the keyword's polarity shows
// "n/a", a zero count "miss", a nonzero count "hit". A one-sided keyword seen on its side is full
// ("l-f"), a both-ways keyword seen on one side is partial ("l-p"), an untraceable entry shows
// "n/a" on both sides whatever its counts, and the schema node with its last byte set to 1 shows
// "n/a" on the invalid side and counts as full with one valid hit.
TEST(HtmlSchemaRows, RowClassesAndCellsFollowTheEntry) {
  struct Case {
    std::string name;
    std::optional<KeywordEntry> entry;
    std::string expected;  // the row after its line number
  };
  const std::vector<Case> cases = {
      {"no entry", std::nullopt, "<span class=\"cell v empty\"></span><span class=\"cell i empty\"></span>"},
      {"valid only, seen twice", keyword(2, 0, Polarity::valid_only),
       "<span class=\"cell v hit\">2</span><span class=\"cell i na\">n/a</span>"},
      {"invalid only, unseen", keyword(5, 0, Polarity::invalid_only),
       "<span class=\"cell v na\">n/a</span><span class=\"cell i miss\">0</span>"},
      {"both, never traced", keyword(0, 0),
       "<span class=\"cell v miss\">0</span><span class=\"cell i miss\">0</span>"},
      {"both, valid once", keyword(1, 0),
       "<span class=\"cell v hit\">1</span><span class=\"cell i miss\">0</span>"},
      {"both, both ways", keyword(3, 4),
       "<span class=\"cell v hit\">3</span><span class=\"cell i hit\">4</span>"},
      {"untraceable", entry_of(EntryKind::untraceable, 3, 3),
       "<span class=\"cell v na\">n/a</span><span class=\"cell i na\">n/a</span>"},
      {"example used", entry_of(EntryKind::example, 1, 0, 0.0, 2),
       "<span class=\"cell v hit\">1</span><span class=\"cell i miss\">0</span>"},
      {"schema node trivially true", entry_of(EntryKind::schema_node, 1, 0, 0.0, 1),
       "<span class=\"cell v hit\">1</span><span class=\"cell i na\">n/a</span>"},
  };
  // Row classes by index, one for each case above.
  const std::vector<std::string> classes = {"",     " l-f",  " l-n", " l-n", " l-p",
                                            " l-f", " l-na", " l-p", " l-f"};
  // An index loop because each case is paired with the class at the same position.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::vector<jcover::AnnotatedLine> lines = {line("  \"type\": \"x\"", cases[i].entry)};
    // With false no column header is written, and the last argument only numbers anchors, which
    // this row output does not contain.
    const std::string out = written([&](std::string& o) { write_schema_rows(o, lines, false, 0); });
    EXPECT_EQ(out, "\n    <div class=\"sv\"><div class=\"sc\"><div class=\"sv-row" + classes[i] +
                       "\"><span class=\"ln\">1</span>" + cases[i].expected +
                       "<span class=\"cl\">  \"type\": \"x\"</span></div></div></div>")
        << cases[i].name;
  }
}

// A "$ref" value that starts with "#/components/schemas/" or "#/definitions/" and names something
// after the prefix becomes a link to "#acc<view>-ref-<name>", with the name escaped in both the
// href and the text. An empty name, a bare "#/", an external file, a line without its closing
// quote and "$ref" in other text stay plain, but are still escaped.
TEST(HtmlSchemaRows, LocalReferencesLinkToTheirComponentBlock) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(  "$ref": "#/components/schemas/Pet",)",
       R"(  "$ref": "<a class="ref-link" href="#acc7-ref-Pet">#/components/schemas/Pet</a>",)"},
      {R"("$ref": "#/definitions/Pet")",
       R"("$ref": "<a class="ref-link" href="#acc7-ref-Pet">#/definitions/Pet</a>")"},
      {R"("$ref": "#/definitions/A&B<")",
       R"("$ref": "<a class="ref-link" href="#acc7-ref-A&amp;B&lt;">#/definitions/A&amp;B&lt;</a>")"},
      {R"("$ref": "#/")", R"("$ref": "#/")"},
      {R"("$ref": "#/components/schemas/")", R"("$ref": "#/components/schemas/")"},
      {R"("$ref": "other.json#/Pet")", R"("$ref": "other.json#/Pet")"},
      {R"("$ref": "#/Pet)", R"("$ref": "#/Pet)"},
      {R"("x": "<$ref>")", R"("x": "&lt;$ref&gt;")"},
  };
  for (const auto& [text, expected] : cases) {
    const std::vector<jcover::AnnotatedLine> lines = {line(text)};
    // View number 7 is the one that appears as "acc7" in the expected href.
    const std::string out = written([&](std::string& o) { write_schema_rows(o, lines, false, 7); });
    // Only the code cell is compared, from its opening span to the closing tags, so the empty
    // coverage cells before it do not matter.
    EXPECT_EQ(slice(out, "<span class=\"cl\">", "</span></div></div></div>"),
              "<span class=\"cl\">" + expected + "</span></div></div></div>")
        << text;
  }
}

namespace {

// Parses the schema, annotates its printed lines with the coverage map, and lets the component
// split choose a view from both the lines and the parsed value.
SchemaView split(const std::string& schema, jcover::KeywordMap map = {}) {
  const json::Value value = json_of(schema);
  return collect_referenced_components(jcover::serialize_with_coverage(value, map), value);
}

}  // namespace

// The view stays plain with no container, a boolean schema, an empty or non-object container, or a
// components.schemas that is an array; a root $ref that is external or names a component the
// container lacks also keeps it plain even when the container holds other members.
TEST(HtmlComponentSplit, PlainWithoutAUsableContainer) {
  // Each literal is copied into a string so split can take it by reference.
  for (const std::string schema : {
           R"({"type": "string"})",
           R"(true)",
           R"({"$ref": "#/definitions/A", "definitions": {}})",
           R"({"definitions": "A"})",
           R"({"components": {"schemas": []}, "type": "object"})",
           R"({"$ref": "other.json#/C", "definitions": {"A": {"type": "string"}, "B": {}}})",
           R"({"$ref": "#/definitions/B", "definitions": {"A": {"type": "string"}}})",
       }) {
    // Only the variant is checked here; plain views keep the full annotated lines.
    const SchemaView view = split(schema);
    ASSERT_TRUE(std::holds_alternative<PlainView>(view)) << schema;
  }
}

// A root $ref to a Swagger definition gives a single-reference view whose lines are the component
// reprinted as a standalone object, with coverage entries recorded under /definitions/Pet carried
// onto its lines.
TEST(HtmlComponentSplit, SwaggerSingleReference) {
  const SchemaView view = split(
      R"({"$ref": "#/definitions/Pet", "definitions": {"Pet": {"properties": {"name": {"type": "string"}}, "type": "object"}}})",
      keyword_map({{"/definitions/Pet", entry_of(EntryKind::schema_node, 1)},
                   {"/definitions/Pet/type", keyword(1, 0)}}));
  const auto* single = std::get_if<SingleRefView>(&view);
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->name, "Pet");
  EXPECT_EQ(texts(single->lines), (std::vector<std::string>{"{", R"(  "properties": {)", R"(    "name": {)",
                                                            R"(      "type": "string")", "    }", "  },",
                                                            R"(  "type": "object")", "}"}));
  // The component's own schema-node entry lands on its opening and closing braces.
  ASSERT_TRUE(single->lines.front().entry && single->lines.back().entry);
  EXPECT_EQ(single->lines.front().entry->kind, EntryKind::schema_node);
  ASSERT_TRUE(single->lines[6].entry);
  EXPECT_EQ(single->lines[6].entry->valid, 1u);
}

// With a root $ref and more than one component the referenced one becomes the root block and the
// rest follow in the other list. Order has two entries: type seen valid only, not full for a
// both-ways keyword, and items/$ref seen both ways, so 1 of 2; Item's type seen both ways gives 1
// covered.
TEST(HtmlComponentSplit, RootReferenceAmongSeveralComponents) {
  const SchemaView view = split(
      R"({"$ref": "#/components/schemas/Order", "components": {"schemas": {
            "Item": {"type": "string"},
            "Order": {"items": {"$ref": "#/components/schemas/Item"}, "type": "array"}}}})",
      keyword_map({{"/components/schemas/Item/type", keyword(1, 1)},
                   {"/components/schemas/Order/type", keyword(1, 0)},
                   {"/components/schemas/Order/items/$ref", keyword(1, 1)}}));
  const auto* root = std::get_if<RootRefView>(&view);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->root.name, "Order");
  EXPECT_EQ(root->root.total, 2u);
  EXPECT_EQ(root->root.covered, 1u);
  ASSERT_EQ(root->others.size(), 1u);
  EXPECT_EQ(root->others[0].name, "Item");
  EXPECT_EQ(texts(root->others[0].lines), (std::vector<std::string>{"{", R"(  "type": "string")", "}"}));
  EXPECT_EQ(root->others[0].covered, 1u);
}

// Without a root $ref the main lines keep the root minus its container member, and each component
// becomes a block in container order. A's invalid-only minLength was seen invalid, so it is
// covered; AB's invalid-only pattern was seen only valid, so AB shows 0 of 1.
TEST(HtmlComponentSplit, ComponentsWithoutRootReference) {
  const SchemaView view = split(
      R"({"components": {"schemas": {"A": {"minLength": 1}, "AB": {"pattern": "^[a-z]{2,3}$"}}},
          "properties": {"a": {"$ref": "#/components/schemas/A"}, "b": {"$ref": "#/components/schemas/AB"}}})",
      keyword_map({{"/components/schemas/A/minLength", keyword(0, 2, Polarity::invalid_only)},
                   {"/components/schemas/AB/pattern", keyword(2, 0, Polarity::invalid_only)}}));
  const auto* with = std::get_if<WithComponentsView>(&view);
  ASSERT_NE(with, nullptr);
  EXPECT_EQ(texts(with->main),
            (std::vector<std::string>{"{", R"(  "properties": {)", R"(    "a": {)",
                                      R"(      "$ref": "#/components/schemas/A")", "    },", R"(    "b": {)",
                                      R"(      "$ref": "#/components/schemas/AB")", "    }", "  }", "}"}));
  ASSERT_EQ(with->blocks.size(), 2u);
  EXPECT_EQ(with->blocks[0].name, "A");
  EXPECT_EQ(texts(with->blocks[0].lines), (std::vector<std::string>{"{", R"(  "minLength": 1)", "}"}));
  EXPECT_EQ(with->blocks[0].covered, 1u);  // invalid-only keyword seen invalid
  EXPECT_EQ(with->blocks[1].name, "AB");
  // Balanced brackets inside the pattern do not end the block early.
  EXPECT_EQ(texts(with->blocks[1].lines),
            (std::vector<std::string>{"{", R"(  "pattern": "^[a-z]{2,3}$")", "}"}));
  EXPECT_EQ(with->blocks[1].covered, 0u);  // invalid-only keyword seen valid only
  EXPECT_EQ(with->blocks[1].total, 1u);
}

// The split follows the structure of the printed JSON: brackets inside strings are text, only
// the root's container member leaves the main lines, and only the container's own members open
// component blocks.
struct SplitCase {
  // Also the instance name given by the naming lambda below, so each must be unique and made only
  // of letters, digits and underscores.
  std::string name;
  std::string schema;
  // Expected main lines after the container member is taken out.
  std::vector<std::string> main;
  // Expected blocks as name and lines, in container order.
  std::vector<std::pair<std::string, std::vector<std::string>>> blocks;
};

// Lets GoogleTest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

// A parameterised fixture: each SplitCase below runs through the same test body.
class HtmlComponentSplitStructure : public ::testing::TestWithParam<SplitCase> {};

// Every case must yield the with-components variant; main lines and blocks are then compared
// whole.
TEST_P(HtmlComponentSplitStructure, FollowsThePrintedStructure) {
  const SplitCase& c = GetParam();
  const SchemaView view = split(c.schema);
  const auto* with = std::get_if<WithComponentsView>(&view);
  ASSERT_NE(with, nullptr);
  EXPECT_EQ(texts(with->main), c.main);
  std::vector<std::pair<std::string, std::vector<std::string>>> blocks;
  // Reduces each block to its name and texts so the list compares with the expected pairs in one
  // check.
  for (const ComponentBlock& block : with->blocks) blocks.emplace_back(block.name, texts(block.lines));
  EXPECT_EQ(blocks, c.blocks);
}

// Cases cover brackets and escaped quotes inside strings, which are text; members named
// "components" or "definitions" below the root, which stay in the main lines; a property sharing a
// component's name under allOf, which opens nothing; and an empty component, reprinted as "{" and
// "}". Where the container was the last member, the member before it keeps its trailing comma in
// the main lines, as the allOf case shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlComponentSplitStructure,
    ::testing::Values(
        SplitCase{
            "ClosingBracketInAnEnumValue",
            R"({"definitions": {"A": {"enum": ["a}", "b"], "type": "string"}}})",
            {"{", "}"},
            {{"A",
              {"{", R"(  "enum": [)", R"(    "a}",)", R"(    "b")", "  ],", R"(  "type": "string")", "}"}}}},
        SplitCase{"UnbalancedBracketInAPattern",
                  R"({"definitions": {"A": {"pattern": "]", "type": "string"}}, "type": "object"})",
                  {"{", R"(  "type": "object")", "}"},
                  {{"A", {"{", R"(  "pattern": "]",)", R"(  "type": "string")", "}"}}}},
        SplitCase{"EscapedQuoteBeforeABracket",
                  R"({"definitions": {"A": {"pattern": "\"{", "type": "string"}}})",
                  {"{", "}"},
                  {{"A", {"{", R"(  "pattern": "\"{",)", R"(  "type": "string")", "}"}}}},
        SplitCase{"PropertyNamedLikeTheContainer",
                  R"({"definitions": {"A": {"type": "string"}},
                      "properties": {"components": {"type": "integer"}, "definitions": {"type": "string"}}})",
                  {"{", R"(  "properties": {)", R"(    "components": {)", R"(      "type": "integer")",
                   "    },", R"(    "definitions": {)", R"(      "type": "string")", "    }", "  }", "}"},
                  {{"A", {"{", R"(  "type": "string")", "}"}}}},
        SplitCase{
            "PropertyNamedLikeAComponentUnderAllOf",
            R"({"allOf": [{"properties": {"A": {"type": "integer"}}}], "definitions": {"A": {"type": "string"}}})",
            {"{", R"(  "allOf": [)", "    {", R"(      "properties": {)", R"(        "A": {)",
             R"(          "type": "integer")", "        }", "      }", "    }", "  ],", "}"},
            {{"A", {"{", R"(  "type": "string")", "}"}}}},
        SplitCase{"NestedContainerNamesOpenNothing",
                  R"({"components": {"schemas": {"A": {"type": "string"}}},
                      "properties": {"components": {"properties": {"schemas": {"properties": {"A": {"type": "integer"}}}}}}})",
                  {"{", R"(  "properties": {)", R"(    "components": {)", R"(      "properties": {)",
                   R"(        "schemas": {)", R"(          "properties": {)", R"(            "A": {)",
                   R"(              "type": "integer")", "            }", "          }", "        }",
                   "      }", "    }", "  }", "}"},
                  {{"A", {"{", R"(  "type": "string")", "}"}}}},
        SplitCase{"ComponentWrittenOnOneLine",
                  R"({"definitions": {"Any": {}, "B": {"type": "string"}}})",
                  {"{", "}"},
                  {{"Any", {"{", "}"}}, {"B", {"{", R"(  "type": "string")", "}"}}}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// Each layout is checked by its wrapper markup; true asks for the column header and the number is
// the view used in anchor ids.
TEST(HtmlSchemaView, LaysOutEachVariant) {
  const std::string single = written([](std::string& o) {
    write_schema_view(o, split(R"({"$ref": "#/definitions/P\"<", "definitions": {"P\"<": {}}})"), true, 3);
  });
  // The block line of a name holding a quote cannot be matched, so the view stays plain.
  EXPECT_EQ(occurrences(single, "class=\"ic\""), 0u);

  // A single reference opens with an icon header holding the component name, then one schema view
  // with a single header row.
  const std::string single_ref = written([](std::string& o) {
    write_schema_view(
        o, split(R"({"$ref": "#/definitions/Pet", "definitions": {"Pet": {"type": "string"}}})"), true, 3);
  });
  // The header holds the escaped name and a link to the shared "icon-ref" symbol.
  EXPECT_TRUE(
      single_ref.starts_with("<div class=\"ic\"><div class=\"ic-h\"><svg class=\"ic-i\" width=\"14\" "
                             "height=\"14\"><use href=\"#icon-ref\"/></svg><span "
                             "class=\"ic-n\">Pet</span></div>\n    <div class=\"sv\">"))
      << single_ref;
  EXPECT_TRUE(single_ref.ends_with("</div></div></div>"));
  EXPECT_EQ(occurrences(single_ref, "sv-head"), 1u);

  const std::string with = written([](std::string& o) {
    write_schema_view(o,
                      split(R"({"definitions": {"A<\u0022": {"type": "string"}, "B": {"type": "integer"}},
                               "properties": {"b": {"$ref": "#/definitions/B"}}})",
                            keyword_map({{"/definitions/B/type", keyword(1, 1)}})),
                      true, 9);
  });
  EXPECT_TRUE(with.starts_with("<div class=\"with-components-schema\">\n    <div class=\"sv\">")) << with;
  EXPECT_NE(
      with.find("<details class=\"ref-components-section\"><summary class=\"ref-components-toggle\"><span>"
                "Referenced Components (1)</span><span class=\"ref-components-summary\">1 covered</span>"),
      std::string::npos)
      << with;
  EXPECT_NE(
      with.find("<details class=\"ref-component\" id=\"acc9-ref-B\"><summary class=\"ref-component-header\">"
                "<span class=\"ref-component-name\">B</span><span class=\"ref-component-stats\">1 of 1 "
                "keywords</span><svg class=\"toggle-icon\" width=\"10\" height=\"10\"><use "
                "href=\"#icon-arrow\"/></svg></summary><div class=\"ref-component-content\">\n    <div "
                "class=\"sv\"><div class=\"sc\"><div"),
      std::string::npos);
  EXPECT_NE(with.find("<a class=\"ref-link\" href=\"#acc9-ref-B\">#/definitions/B</a>"), std::string::npos);
  // One header row for the whole view, though it holds a main table and a component table.
  EXPECT_EQ(occurrences(with, "sv-head"), 1u);
  // Closing tags show the nesting: schema view, component details, section details, outer wrapper.
  EXPECT_TRUE(with.ends_with("</div></details></div></details></div>"));
}

// The root and the other list hold the same block, built by hand; its name is escaped with the
// attribute escaper in the header, the anchor id and the component header.
TEST(HtmlSchemaView, ComponentNamesAreEscapedInIdsAndHeaders) {
  ComponentBlock block;
  block.name = "A<\"b";
  block.lines.push_back(line("{"));
  block.lines.push_back(line("}"));
  // A root-reference view is written inside a "multi-ref-schema" wrapper, and a block with no
  // entries gives "0 covered".
  const SchemaView view = RootRefView{block, {block}};
  const std::string out = written([&](std::string& o) { write_schema_view(o, view, false, 2); });
  EXPECT_NE(out.find("<span class=\"ic-n\">A&lt;&quot;b</span>"), std::string::npos);
  EXPECT_NE(out.find("id=\"acc2-ref-A&lt;&quot;b\""), std::string::npos);
  EXPECT_NE(out.find("<span class=\"ref-component-name\">A&lt;&quot;b</span>"), std::string::npos);
  EXPECT_NE(out.find("<span class=\"ref-components-summary\">0 covered</span>"), std::string::npos);
  EXPECT_TRUE(out.starts_with("<div class=\"multi-ref-schema\"><div class=\"ic\">"));
}

// The first digit after trimming picks the label; whitespace around the code and a leading
// three-byte sequence are skipped, while "XXX", "default" in any letter case, empty text and a
// first digit outside 1 to 5 all give "default". Reason phrases come only for known codes; 418
// gives an empty phrase.
TEST(HtmlResponses, StatusLabelsAndReasonPhrases) {
  const std::vector<std::pair<std::string, std::string>> labels = {
      {"100", "info"},
      {"2XX", "success"},
      {"301", "redirect"},
      {" 404 ", "client"},
      {"5XX", "server"},
      {"XXX", "default"},
      {"DeFault", "default"},
      {"", "default"},
      {"\xe3\x80\x80"
       "201",
       "success"},
      {"6", "default"},
  };
  // The status text is streamed on failure to show which case failed.
  for (const auto& [status, label] : labels) EXPECT_EQ(response_status_label(status), label) << status;
  EXPECT_EQ(status_reason_phrase(503), "Service Unavailable");
  EXPECT_EQ(status_reason_phrase(422), "Unprocessable Entity");
  EXPECT_EQ(status_reason_phrase(308), "Permanent Redirect");
  EXPECT_EQ(status_reason_phrase(418), "");
}

// Documented rows come first in list order, then the default row, then an "Undocumented" block;
// 2XX and XXX were hit while 404 and the unhit default were not, so 2 of 4. The average is total
// elapsed over count in milliseconds without fraction: 0.3 s over 2 gives 150, 0.0025 s gives 2,
// 0.0125 s gives 12.
TEST(HtmlResponses, CalledOperationListsDocumentedDefaultAndUndocumented) {
  Operation operation;
  // The label comes from the pattern's first digit, so 2XX rows get the "success" class.
  operation.response_coverage.responses.push_back(response("2XX", 2, 0.3f));
  ResponseEntry missing = response("404", 0);
  // Quotes and angle brackets test the two escapers: the title attribute gets &quot;, the visible
  // text keeps the quotes.
  missing.description = "Not \"found\" <here>";
  operation.response_coverage.responses.push_back(missing);
  // An all-open pattern is labelled "default" like the default response.
  operation.response_coverage.responses.push_back(response("XXX", 1, 0.0025f));
  operation.response_coverage.has_default = true;
  // Undocumented codes are labelled by their first digit, and 503 also shows its reason phrase.
  operation.response_coverage.unexpected_responses.push_back(unexpected(418, 1, 0.0125f));
  operation.response_coverage.unexpected_responses.push_back(unexpected(503, 2, 0.0f));
  const std::string out = written([&](std::string& o) { write_responses_section(o, operation); });
  EXPECT_EQ(
      out,
      "<div class=\"op-section\"><span>Responses</span><span class=\"op-section-meta\"><b>2 of 4</b> "
      "documented "
      "received</span></div>\n"
      "<div class=\"op-cols\"><span class=\"ch-c\">code</span><span class=\"ch-d\">description</span><span "
      "class=\"ch-h\">hits</span><span class=\"ch-a\">avg</span></div>"
      "<div class=\"op-resp-row success \"><span class=\"code\">2XX</span><span class=\"desc\" "
      "title=\"\"></span><span class=\"hits\">2</span><span class=\"avg\">150<span "
      "class=\"unit\">ms</span></span></div>"
      "<div class=\"op-resp-row client never\"><span class=\"code\">404</span><span class=\"desc\" "
      "title=\"Not "
      "&quot;found&quot; &lt;here&gt;\">Not \"found\" &lt;here&gt;</span><span class=\"hits\">0</span><span "
      "class=\"avg\">never seen</span></div>"
      "<div class=\"op-resp-row default \"><span class=\"code\">XXX</span><span class=\"desc\" "
      "title=\"\"></span><span class=\"hits\">1</span><span class=\"avg\">2<span "
      "class=\"unit\">ms</span></span></div>"
      "<div class=\"op-resp-row default \"><span class=\"code\">default</span><span class=\"desc\" "
      "title=\"\"></span><span class=\"hits\">0</span><span class=\"avg\">-</span></div>"
      "<div class=\"op-subsection\">Undocumented <span class=\"hint\">- not in spec</span></div>"
      "<div class=\"op-cols\"><span class=\"ch-c\">code</span><span class=\"ch-d\">description</span><span "
      "class=\"ch-h\">hits</span><span class=\"ch-a\">avg</span></div>"
      "<div class=\"op-resp-row undocumented client\"><span class=\"code\">418</span><span class=\"desc\" "
      "title=\"\"></span><span class=\"hits\">1</span><span class=\"avg\">12<span "
      "class=\"unit\">ms</span></span></div>"
      "<div class=\"op-resp-row undocumented server\"><span class=\"code\">503</span><span class=\"desc\" "
      "title=\"Service Unavailable\">Service Unavailable</span><span class=\"hits\">2</span><span "
      "class=\"avg\">0<span class=\"unit\">ms</span></span></div>");
}

// An operation with nothing documented still writes the heading with 0 of 0 and the column header.
TEST(HtmlResponses, ReceivedDefaultAndEmptyOperation) {
  Operation operation;
  std::string out = written([&](std::string& o) { write_responses_section(o, operation); });
  EXPECT_EQ(out,
            "<div class=\"op-section\"><span>Responses</span><span class=\"op-section-meta\"><b>0 of 0</b> "
            "documented "
            "received</span></div>\n<div class=\"op-cols\"><span class=\"ch-c\">code</span><span "
            "class=\"ch-d\">description</span><span class=\"ch-h\">hits</span><span "
            "class=\"ch-a\">avg</span></div>");
  // A received default counts as documented received: 1 of 1, and 1.0 s over 4 hits gives an
  // average of 250 ms.
  operation.response_coverage.has_default = true;
  operation.response_coverage.default_response.count = 4;
  operation.response_coverage.default_response.total_elapsed = 1.0f;
  out = written([&](std::string& o) { write_responses_section(o, operation); });
  EXPECT_NE(out.find("<b>1 of 1</b>"), std::string::npos);
  EXPECT_NE(
      out.find("<span class=\"hits\">4</span><span class=\"avg\">250<span class=\"unit\">ms</span></span>"),
      std::string::npos);
  // The expected-responses writer emits nothing at all when there is nothing documented.
  EXPECT_EQ(written([&](std::string& o) { write_expected_responses_section(o, Operation{}); }), "");
}

// For an operation never called, the heading reads "Expected Responses" with the "bad" class, and
// every documented row, default included, counts toward the total: 0 of 3. Unseen documented rows
// read "never seen" with a "never" class; the default row reads "-" and has no such class.
TEST(HtmlResponses, ExpectedResponsesOfAnOperationNeverCalled) {
  Operation operation;
  operation.response_coverage.responses.push_back(response("200", 0));
  ResponseEntry missing = response("4XX", 0);
  missing.description = "Bad & worse";
  operation.response_coverage.responses.push_back(missing);
  operation.response_coverage.has_default = true;
  operation.response_coverage.default_response.description = "Other";
  const std::string out = written([&](std::string& o) { write_expected_responses_section(o, operation); });
  EXPECT_EQ(
      out,
      "<div class=\"op-section\"><span>Expected Responses</span><span class=\"op-section-meta bad\"><b>0 of "
      "3</b> documented received</span></div>\n"
      "<div class=\"op-cols\"><span class=\"ch-c\">code</span><span class=\"ch-d\">description</span><span "
      "class=\"ch-h\">hits</span><span class=\"ch-a\">avg</span></div>"
      "<div class=\"op-resp-row success never\"><span class=\"code\">200</span><span class=\"desc\" "
      "title=\"\"></span><span class=\"hits\">0</span><span class=\"avg\">never seen</span></div>"
      "<div class=\"op-resp-row client never\"><span class=\"code\">4XX</span><span class=\"desc\" "
      "title=\"Bad "
      "&amp; worse\">Bad &amp; worse</span><span class=\"hits\">0</span><span class=\"avg\">never "
      "seen</span></div>"
      "<div class=\"op-resp-row default \"><span class=\"code\">default</span><span class=\"desc\" "
      "title=\"Other\">Other</span><span class=\"hits\">0</span><span class=\"avg\">-</span></div>");
}

// Property names after "properties" and component names are kept and joined with dots, ending with
// the keyword when something was kept: "/properties/tags/items/default" gives "tags.default".
// Under "examples" the example's own name is used, so "/examples/first/value" gives "first". A
// root example or default, "/items/example", "/allOf/0/enum", "/properties/properties/example" and
// "/items/" have no name of their own to keep and fall back to "example" or the keyword.
TEST(HtmlExamples, DisplayPathOfABodyExample) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/properties/user/properties/name/example", "user.name.example"},
      {"/examples/0", "0"},
      {"/examples/first/value", "first"},
      {"/default", "example"},
      {"/example", "example"},
      {"", "example"},
      {"/items/example", "example"},
      {"/properties/tags/items/default", "tags.default"},
      {"/components/schemas/Pet/properties/name/default", "Pet.name.default"},
      {"/properties/properties/example", "example"},
      {"/allOf/0/enum", "enum"},
      {"/items/", "example"},
  };
  // The pointer is streamed on failure to name the case.
  for (const auto& [pointer, expected] : cases) EXPECT_EQ(example_display_path(pointer), expected) << pointer;
}

// Rows are grouped by parameter, body rows first under "Body:" with the media type, though they
// were given interleaved with the query row. A string value is shown as quoted JSON, escaped; the
// title holds compact JSON while the text is pretty-printed; an unseen row gets "unused"; the
// source shows the display path with its last part as the leaf, or the parameter name for the
// query row. One of three rows was used, so the meta has no class.
TEST(HtmlExamples, RowsAreGroupedByLabelAndEscaped) {
  const Parameter body = schema_parameter(
      ParameterLocation::body, "application/json",
      R"({"properties": {"user": {"properties": {"name": {"example": "<b>"}}}}, "example": {"user": {"name": "x"}}})",
      {});
  // A query example at the root shows the parameter name as its source.
  const Parameter limit = schema_parameter(ParameterLocation::query, "limit", R"({"default": 10})", {});
  std::vector<ExampleRow> rows = {
      make_example_row(body, "/properties/user/properties/name/example", entry_of(EntryKind::example, 1)),
      make_example_row(limit, "/default", entry_of(EntryKind::example, 0)),
      make_example_row(body, "/example", entry_of(EntryKind::example, 0)),
  };
  const std::string out = written([&](std::string& o) { write_examples_section(o, rows); });
  EXPECT_EQ(
      out,
      "<div class=\"op-section\"><span>Examples</span><span class=\"op-section-meta\">1 / 3 used</span></div>"
      "<div class=\"op-examples-group-head\">Body: <b>application/json</b></div>"
      "<div class=\"op-example\"><span class=\"dot\"></span><span class=\"value\" "
      "title=\"&quot;&lt;b&gt;&quot;\">\"&lt;b&gt;\"</span><span class=\"source\" "
      "title=\"user.name.example\">user.<span class=\"leaf\">name</span></span></div>"
      "<div class=\"op-example unused\"><span class=\"dot\"></span><span class=\"value\" "
      "title=\"{&quot;user&quot;:{&quot;name&quot;:&quot;x&quot;}}\">{\n  \"user\": {\n    \"name\": \"x\"\n "
      " "
      "}\n}</span><span class=\"source\" title=\"example\"><span class=\"leaf\">example</span></span></div>"
      "<div class=\"op-examples-group-head\"><b>Query</b></div>"
      "<div class=\"op-example unused\"><span class=\"dot\"></span><span class=\"value\" "
      "title=\"10\">10</span>"
      "<span class=\"source\" title=\"limit\"><span class=\"leaf\">limit</span></span></div>");

  // All rows used gives the "ok" class.
  std::vector<ExampleRow> used = {rows[0]};
  EXPECT_NE(written([&](std::string& o) {
              write_examples_section(o, used);
            }).find("op-section-meta ok\">1 / 1 used"),
            std::string::npos);
  // No row used gives the "bad" class.
  std::vector<ExampleRow> unused = {rows[1]};
  EXPECT_NE(written([&](std::string& o) {
              write_examples_section(o, unused);
            }).find("op-section-meta bad\">0 / 1 used"),
            std::string::npos);
  // With no rows the writer emits nothing.
  std::vector<ExampleRow> none;
  EXPECT_EQ(written([&](std::string& o) { write_examples_section(o, none); }), "");
}

// An example entry whose pointer has no value in the parameter's schema raises InvariantError with
// the message shown, instead of writing a row.
TEST(HtmlExamples, ExampleEntryWithoutValueBreaksTheModel) {
  const Parameter limit = schema_parameter(ParameterLocation::query, "limit", R"({"type": "integer"})", {});
  try {
    // The schema holds only "type", so "/example" finds no value.
    make_example_row(limit, "/example", entry_of(EntryKind::example, 1));
    FAIL() << "expected an invariant failure";
  } catch (const InvariantError& error) {
    EXPECT_STREQ(error.what(), "Should be present");
  }
}

// The thirteen built samples are filtered by location and written in their list order. The path
// location gets a valid and an invalid sample; data-value uses the attribute escaper and keeps the
// newlines of the pretty JSON, while the pre block uses the content escaper.
TEST(HtmlSuggestions, SamplesPerLocation) {
  const std::vector<SuggestionSample> samples = build_suggestion_samples();
  ASSERT_EQ(samples.size(), 13u);
  const std::string path =
      written([&](std::string& o) { write_suggestions_section(o, samples, ParameterLocation::path); });
  EXPECT_EQ(
      path,
      "<div class=\"suggestions-section\"><div class=\"suggestions-header\">Uncovered Scenarios <span "
      "class=\"suggestions-count\">2</span></div><div class=\"suggestions-list\">"
      "<div class=\"suggestion-item suggestion-positive\"><div class=\"suggestion-label\"><span "
      "class=\"suggestion-polarity\">Valid</span></div><div class=\"suggestion-value-container\"><button "
      "class=\"suggestion-copy\" type=\"button\" data-value=\"{\n  &quot;id&quot;: "
      "&quot;550e8400-e29b-41d4-a716-446655440000&quot;\n}\"><svg><use "
      "href=\"#icon-copy\"/></svg></button><pre "
      "class=\"suggestion-value\">{\n  \"id\": \"550e8400-e29b-41d4-a716-446655440000\"\n}</pre></div></div>"
      "<div class=\"suggestion-item suggestion-negative\"><div class=\"suggestion-label\"><span "
      "class=\"suggestion-polarity\">Invalid</span></div><div class=\"suggestion-value-container\"><button "
      "class=\"suggestion-copy\" type=\"button\" data-value=\"{\n  &quot;id&quot;: "
      "&quot;not-a-uuid&quot;\n}\">"
      "<svg><use href=\"#icon-copy\"/></svg></button><pre class=\"suggestion-value\">{\n  \"id\": "
      "\"not-a-uuid\"\n}</pre></div></div></div></div>");

  const std::string header =
      written([&](std::string& o) { write_suggestions_section(o, samples, ParameterLocation::header); });
  EXPECT_NE(header.find("data-value=\"{\n  &quot;Authorization&quot;: &quot;Bearer "), std::string::npos);
  // Sample 4's Authorization string is "Bearer " plus 39 characters, 46 in all.
  EXPECT_EQ(samples[4].value.find("Authorization")->as_string().size(), 7u + 39u);
  EXPECT_EQ(samples[6].value.find("session_id")->as_string().size(), 17u);

  const std::string body =
      written([&](std::string& o) { write_suggestions_section(o, samples, ParameterLocation::body); });
  // Three body samples are shown in order, and exactly one is long enough to get a "Show more"
  // button.
  EXPECT_NE(body.find("<span class=\"suggestions-count\">3</span>"), std::string::npos);
  EXPECT_EQ(occurrences(body, "suggestion-item "), 3u);
  EXPECT_EQ(occurrences(body, "Show more"), 1u);
  EXPECT_LT(body.find("Test User"), body.find("not-an-email"));
  EXPECT_LT(body.find("not-an-email"), body.find("Admin User"));
}

// Beyond fifteen pretty-printed lines a sample is shown as a truncated wrapper with its first
// fifteen lines, each ending in a newline, then the whole value in a hidden block, then a "Show
// more" button.
TEST(HtmlSuggestions, OnlyLongSamplesGetAPreview) {
  const std::vector<SuggestionSample> samples = build_suggestion_samples();
  const std::string nested = json::write_pretty(samples[10].value);
  EXPECT_GT(split_text_lines(nested).size(), 15u);
  const std::string body = written([&](std::string& o) {
    write_suggestions_section(o, std::vector<SuggestionSample>{samples[10]}, ParameterLocation::body);
  });
  const std::vector<std::string_view> lines = split_text_lines(nested);
  std::string preview;
  // Builds the expected preview the same way: the first fifteen lines, each with its newline, then
  // escaped as content.
  for (std::size_t i = 0; i < 15; ++i) preview += std::string(lines[i]) + "\n";
  std::string escaped_preview;
  escape_html_content(escaped_preview, preview);
  EXPECT_NE(
      body.find(
          "<div class=\"suggestion-value-wrapper truncated\"><pre class=\"suggestion-value truncated\">" +
          escaped_preview + "</pre></div><pre class=\"suggestion-value-full\" style=\"display:none\">"),
      std::string::npos);
  EXPECT_TRUE(body.ends_with(
      "</pre><button class=\"suggestion-expand\" type=\"button\"><svg viewBox=\"0 0 12 12\"><use "
      "href=\"#icon-arrow\"/></svg>Show more</button></div></div></div></div>"));

  // Exactly fifteen lines are shown whole.
  json::Object members;
  // Thirteen members between the braces print as exactly fifteen lines, the limit that is still
  // shown whole.
  for (int i = 0; i < 13; ++i)
    members.emplace_back("k" + std::to_string(10 + i), json::Value::number(std::int64_t{i}));
  const SuggestionSample fifteen{json::Value::object(std::move(members)), ParameterLocation::cookie, false};
  const std::string whole = written([&](std::string& o) {
    write_suggestions_section(o, std::vector<SuggestionSample>{fifteen}, ParameterLocation::cookie);
  });
  // Fifteen lines are not truncated, so no button appears.
  EXPECT_EQ(occurrences(whole, "Show more"), 0u);
  // A cookie sample written for the query location is filtered out, leaving no section at all.
  EXPECT_EQ(written([&](std::string& o) {
              write_suggestions_section(o, std::vector<SuggestionSample>{fifteen}, ParameterLocation::query);
            }),
            "");
}
