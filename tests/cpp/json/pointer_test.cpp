/*
 * Checks the JSON Pointer helpers. escape_pointer_segment turns '~' into "~0" and '/' into "~1".
 * append_pointer_segment adds a '/' and one segment to a pointer being built. resolve_pointer
 * finds the value a pointer names in a parsed document, or gives null. split_pointer turns a
 * pointer into its unescaped segments. One test ties escaping and resolving together: each
 * appended key must resolve to the member itself.
 */
#include "json/pointer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace vt::json {
namespace {

TEST(PointerSegments, EscapeTildeAndSlashOnly) {
  // "~1" becomes "~01": the tilde is escaped, so the result reads back as the literal text "~1",
  // not as '/'.
  EXPECT_EQ(escape_pointer_segment("a/b~c"), "a~1b~0c");
  EXPECT_EQ(escape_pointer_segment("~1"), "~01");
  // Only '~' and '/' change. Percent signs, spaces and braces pass through untouched.
  EXPECT_EQ(escape_pointer_segment("%20 {x}"), "%20 {x}");
  EXPECT_EQ(escape_pointer_segment(""), "");
  EXPECT_EQ(escape_pointer_segment("//~~"), "~1~1~0~0");
  EXPECT_EQ(escape_pointer_segment("/a~"), "~1a~0");
  // Segments are searched a word at a time: a '~' or '/' at any place of a long segment, and
  // bytes that only resemble them in part (above 0x7f, '.' and 'o' beside '/' and '~').
  const std::string plain = "abcdefghijklmnopqrstu.o\xaf\xfe";
  // Each special byte is put at every position from 0 through the full length of plain. This
  // covers both ends and every offset within the word-sized steps.
  for (std::size_t at = 0; at <= plain.size(); ++at) {
    for (const auto& [special, escaped] : {std::pair{'~', "~0"}, std::pair{'/', "~1"}}) {
      const std::string segment = plain.substr(0, at) + special + plain.substr(at);
      EXPECT_EQ(escape_pointer_segment(segment), plain.substr(0, at) + escaped + plain.substr(at)) << segment;
    }
  }
  EXPECT_EQ(escape_pointer_segment(plain), plain);

  // Numeric indexes are written in decimal. An empty segment still adds its '/', so the pointer
  // ends in "/".
  std::string pointer;
  append_pointer_segment(pointer, "properties");
  append_pointer_segment(pointer, "a/b");
  append_pointer_segment(pointer, std::size_t{0});
  append_pointer_segment(pointer, std::size_t{12});
  append_pointer_segment(pointer, "");
  EXPECT_EQ(pointer, "/properties/a~1b/0/12/");
}

// Besides keys holding characters that need care, "01" and "~1" check that keys which look like
// indexes or escapes resolve as plain object keys.
Value document() {
  return *parse_json_text(R"({
    "foo": ["bar", "baz"], "": 0, "a/b": 1, "c%d": 2, "e^f": 3, "g|h": 4, "i\\j": 5,
    "k\"l": 6, " ": 7, "m~n": 8, "deep": {"list": [{"x": true}]}, "01": "key", "~1": "tilde-one"
  })");
}

struct ResolveCase {
  std::string pointer;
  // Names the compact text of the value the pointer must reach.
  std::optional<std::string> compact;  // nullopt: names nothing
};

// Array indexes must be plain decimal without a sign or a leading zero. "-" is rejected, and an
// index too large to represent names nothing. On an object, "01" is just a key. "/m~n" names
// nothing even though the key "m~n" exists, because "~n" is no valid escape. A pointer must be
// empty or start with '/', so the "#" fragment form is refused. Stepping into a scalar also gives
// null.
TEST(ResolvePointer, FollowsRfc6901) {
  const Value doc = document();
  const std::vector<ResolveCase> cases = {
      {"", write_compact(doc)},
      {"/foo", R"(["bar","baz"])"},
      {"/foo/0", R"("bar")"},
      {"/foo/1", R"("baz")"},
      {"/", "0"},
      {"/a~1b", "1"},
      {"/c%d", "2"},
      {"/e^f", "3"},
      {"/g|h", "4"},
      {"/i\\j", "5"},
      {"/k\"l", "6"},
      {"/ ", "7"},
      {"/m~0n", "8"},
      {"/~01", R"("tilde-one")"},
      {"/01", R"("key")"},
      {"/deep/list/0/x", "true"},
      {"/foo/2", std::nullopt},
      {"/foo/-", std::nullopt},
      {"/foo/01", std::nullopt},
      {"/foo/+1", std::nullopt},
      {"/foo/-1", std::nullopt},
      {"/foo/", std::nullopt},
      {"/foo/0x1", std::nullopt},
      {"/foo/99999999999999999999999", std::nullopt},
      {"/foo/0/x", std::nullopt},
      {"/missing", std::nullopt},
      {"/m~n", std::nullopt},
      {"/m~2n", std::nullopt},
      {"/m~", std::nullopt},
      {"foo", std::nullopt},
      {"#/foo", std::nullopt},
      {"/deep/list/0/x/y", std::nullopt},
  };
  for (const auto& c : cases) {
    // A non-null result points into doc itself, so doc must outlive it.
    const Value* found = resolve_pointer(doc, c.pointer);
    if (!c.compact) {
      EXPECT_EQ(found, nullptr) << c.pointer;
    } else {
      ASSERT_NE(found, nullptr) << c.pointer;
      EXPECT_EQ(write_compact(*found), *c.compact) << c.pointer;
    }
  }
}

TEST(ResolvePointer, AppendedSegmentsResolveBack) {
  const Value doc = document();
  for (const auto& [key, value] : doc.as_object()) {
    std::string pointer;
    append_pointer_segment(pointer, key);
    // The address must equal the member's own address, not merely hold an equal value.
    EXPECT_EQ(resolve_pointer(doc, pointer), &value) << key;
  }
}

TEST(SplitPointer, UnescapesSegments) {
  using Segments = std::vector<std::string>;
  // An empty pointer has no segments, while "/" has one empty segment. Each '/', trailing ones
  // included, starts a new segment. "~01" decodes once to "~1", never further to '/'.
  EXPECT_EQ(split_pointer(""), Segments{});
  EXPECT_EQ(split_pointer("/"), Segments{""});
  EXPECT_EQ(split_pointer("/a~1b/~0/0/"), (Segments{"a/b", "~", "0", ""}));
  EXPECT_EQ(split_pointer("/~01"), Segments{"~1"});
  EXPECT_EQ(split_pointer("a/b"), std::nullopt);
  EXPECT_EQ(split_pointer("/a~2"), std::nullopt);
  EXPECT_EQ(split_pointer("/a~"), std::nullopt);
}

}  // namespace
}  // namespace vt::json
