/*
 * Tests the path-template helpers. parse_path_template turns template text into segments, and
 * match_template_segments matches a path against them and appends a Param for each parameter.
 * same_template_shape compares two parsed templates, and fold_fragment_path rewrites a path that
 * holds a '#'. The match cases pin down that, within a segment, earlier parameters take the
 * shortest text that lets the rest match. They also show that a match fails where a parameter
 * would be empty.
 */
#include "router/path_template.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vt::router {
namespace {

// Renders params as "name=value;" in order, so names, values and order compare as one string.
std::string params_text(const std::vector<Param>& params) {
  std::string out;
  for (const auto& p : params) out += std::string(p.name) + "=" + std::string(p.value) + ";";
  return out;
}

}  // namespace

// For "/a/{x}-{y}.txt", x stops at the first '-' and y takes "2-3". For "/a/{x}.json", x is "b.c"
// because ".json" has to end the segment.
TEST(MatchTemplateSegments, SplitsMixedSegmentsShortestFirst) {
  struct Case {
    std::string template_text;
    std::string path;
    std::optional<std::string> params;
  };
  std::vector<Case> cases = {
      {"/files/{name}.{ext}", "/files/archive.tar.gz", "name=archive;ext=tar.gz;"},
      {"/files/{name}.{ext}", "/files/.gz", std::nullopt},
      {"/files/{name}.{ext}", "/files/a.b/", std::nullopt},
      {"/v{major}.{minor}/{id}/x", "/v1.2/7/x", "major=1;minor=2;id=7;"},
      {"/v{major}.{minor}/{id}/x", "/v1.2//x", std::nullopt},
      {"/a/{x}.json", "/a/b.c.json", "x=b.c;"},
      {"/a/{x}-{y}.txt", "/a/1-2-3.txt", "x=1;y=2-3;"},
      {"/a", "/a/b", std::nullopt},
      {"/a/b", "/a", std::nullopt},
  };
  for (const Case& c : cases) {
    auto segments = parse_path_template(c.template_text);
    ASSERT_TRUE(segments) << c.template_text;
    std::vector<Param> params;
    bool matched = match_template_segments(*segments, c.path, params);
    EXPECT_EQ(matched, c.params.has_value()) << c.template_text << " " << c.path;
    // Params are compared only after a match; what a failed match leaves in them is not checked.
    if (matched && c.params) {
      EXPECT_EQ(params_text(params), *c.params) << c.template_text << " " << c.path;
    }
  }
}

// The segment after "/x/" is 120 bytes, with 119 before the final '!'. The first eleven parameters
// take "a" each, which with their dots uses 22 bytes. The twelfth takes the remaining 119 - 22 =
// 97 bytes, which is the 2*60 - 2*11 - 1 below.
TEST(MatchTemplateSegments, RepeatedLiteralsDoNotBacktrackExponentially) {
  auto segments = parse_path_template("/x/{a}.{b}.{c}.{d}.{e}.{f}.{g}.{h}.{i}.{j}.{k}.{l}!");
  ASSERT_TRUE(segments);
  std::string path = "/x/";
  for (int i = 0; i < 60; ++i) path += "a.";
  std::vector<Param> params;
  EXPECT_FALSE(match_template_segments(*segments, path, params));  // no '!' anywhere: must fail, and fast
  path.back() = '!';
  params.clear();
  ASSERT_TRUE(match_template_segments(*segments, path, params));
  ASSERT_EQ(params.size(), 12u);
  EXPECT_EQ(params.front().value, "a");                         // shortest values first
  EXPECT_EQ(params.back().value.size(), 2u * 60 - 2 * 11 - 1);  // the rest before the "!"
}

// Shapes match when literals and parameter positions agree, whatever the parameters are named.
// Each pair is checked in both argument orders, so the comparison must be symmetric.
TEST(SameTemplateShape, IgnoresParameterNamesOnly) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  std::vector<Case> cases = {
      {"/users/{id}", "/users/{name}", true},        {"/f/{name}.{ext}", "/f/{base}.{kind}", true},
      {"/users/{id}", "/users/id", false},           {"/users/{id}", "/people/{id}", false},
      {"/f/{name}.{ext}", "/f/{name}-{ext}", false}, {"/f/{name}.{ext}", "/f/{name}", false},
      {"/users/{id}", "/users/{id}/x", false},
  };
  for (const Case& c : cases) {
    auto a = parse_path_template(c.a);
    auto b = parse_path_template(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(same_template_shape(*a, *b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(same_template_shape(*b, *a), c.same) << c.b << " " << c.a;
  }
}

// Without '#' the result is nullopt. Otherwise the text from '#' up to the next '/' is cut out
// without doubling the slash, so "/pets/#frag/sub" becomes "/pets/sub". A fragment at the end
// leaves "/pets/".
TEST(FoldFragmentPath, FoldsTheFragmentOut) {
  EXPECT_EQ(fold_fragment_path("/pets"), std::nullopt);
  EXPECT_EQ(fold_fragment_path("/pets#frag/sub"), "/pets/sub");
  EXPECT_EQ(fold_fragment_path("/pets/#frag/sub"), "/pets/sub");
  EXPECT_EQ(fold_fragment_path("#x/y"), "/y");
  EXPECT_EQ(fold_fragment_path("/pets/#frag"), "/pets/");
}

}  // namespace vt::router
