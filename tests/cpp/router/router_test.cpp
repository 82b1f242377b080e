/*
 * Tests the router. insert stores a value under a route template and returns an InsertError on
 * refusal, whose Kind classifies it and which names the earlier route when the new one conflicts.
 * lookup returns the stored value and the route's parameters in route order, as views into the
 * looked-up path. Each test builds a fresh router and inserts its routes before any lookup. The
 * tables cover insert syntax, conflicts, which route wins a lookup, and inputs large enough to
 * expose recursion or exponential backtracking.
 */
#include "router/router.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vt::router {
namespace {

using Kind = InsertError::Kind;

// Concatenates count copies of piece; repeat("/x", 2) is "/x/x".
std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// "/p0/{p0}/p1/{p1}/..." with `count` named parameters.
std::string route_with_params(std::size_t count) {
  std::string route;
  for (std::size_t i = 0; i < count; ++i) route += "/p" + std::to_string(i) + "/{p" + std::to_string(i) + "}";
  return route;
}

// "name=value;..." in route order, so one string compares names, values and their order.
std::string render(const Params& params) {
  std::string out;
  for (const Param& param : params) {
    out.append(param.name).append("=").append(param.value).append(";");
  }
  return out;
}

// Inserts the route with its own text as the value and reduces the outcome to the error kind, or
// nullopt when accepted.
std::optional<Kind> insert_kind(Router& router, std::string_view route) {
  std::optional<InsertError> error = router.insert(route, std::string(route));
  if (!error) return std::nullopt;
  return error->kind;
}

// "{{" and "}}" stand for literal braces, so "/a/{{" and "/a/{x}}}" are accepted while an unpaired
// '}' is invalid_param. A segment holds at most one parameter, named or catch-all. A catch-all
// must end the route. The limit is 25 named parameters, and a catch-all does not count toward it.
TEST(RouterInsert, SyntaxErrorClasses) {
  struct Case {
    std::string route;
    std::optional<Kind> expected;  // nullopt: accepted
  };
  const std::vector<Case> cases = {
      // accepted shapes
      {"/", std::nullopt},
      {"", std::nullopt},
      {"/pets/{id}", std::nullopt},
      {"/files/{id}.json", std::nullopt},
      {"/v{major}/x", std::nullopt},
      {"/a/pre{x}post", std::nullopt},
      {"/a/{{b}}", std::nullopt},
      {"/a/{{", std::nullopt},
      {"/a/{x}}}", std::nullopt},
      {"/a/{{{x}}}", std::nullopt},
      {"/a/{*rest}", std::nullopt},
      {"/a/x{*rest}", std::nullopt},
      {"/{*rest}", std::nullopt},
      {"/a//b", std::nullopt},
      // two parameters in one segment
      {"/a/{x}{y}", Kind::two_params_in_segment},
      {"/a/{x}-{y}/b", Kind::two_params_in_segment},
      {"/a/{x}{*rest}", Kind::two_params_in_segment},
      // malformed parameters
      {"/a/{}", Kind::invalid_param},
      {"/a/{id", Kind::invalid_param},
      {"/a/{", Kind::invalid_param},
      {"/a/}", Kind::invalid_param},
      {"/a/x}y", Kind::invalid_param},
      {"/a/{x}}", Kind::invalid_param},
      {"/a/{*}", Kind::invalid_param},
      {"/a/{b/c}", Kind::invalid_param},
      {"/a/{b*}", Kind::invalid_param},
      {"/a/{*b*c}", Kind::invalid_param},
      {"/a/{**b}", Kind::invalid_param},
      {"/a/{a{b}", Kind::invalid_param},
      {"/a/{{x}", Kind::invalid_param},
      // a catch-all followed by anything
      {"/a/{*rest}/b", Kind::invalid_catch_all},
      {"/a/{*rest}/", Kind::invalid_catch_all},
      {"/a/{*rest}.json", Kind::invalid_catch_all},
      {"/a/{*rest}{x}", Kind::invalid_catch_all},
      // parameter count: 25 named ones fit, catch-alls do not count, a 26th is refused
      {route_with_params(25), std::nullopt},
      {route_with_params(25) + "/{*rest}", std::nullopt},
      {route_with_params(26), Kind::too_many_params},
      {route_with_params(40), Kind::too_many_params},
  };
  for (const Case& c : cases) {
    Router router;
    std::optional<Kind> got = insert_kind(router, c.route);
    EXPECT_EQ(got, c.expected) << "route " << c.route << ": got " << (got ? kind_name(*got) : "accepted");
    // size() counts stored routes, so a refused insert must leave it at 0.
    EXPECT_EQ(router.size(), c.expected ? 0u : 1u) << c.route;
  }
}

// A new route conflicts when it has the same shape as a stored one once parameter names are
// ignored, catch-all names included. The error carries the earlier route's text. Different
// trailing slashes, literal versus parameter, parameter versus catch-all, and differing literal
// prefixes or suffixes may coexist. "{{b}}" is the literal "{b}", so it does not clash with the
// parameter route "/a/{b}".
TEST(RouterInsert, ConflictsReportTheEarlierRouteWithItsOwnNames) {
  struct Case {
    std::vector<std::string> earlier;
    std::string route;
    std::optional<std::string> conflict;  // nullopt: accepted
  };
  const std::vector<Case> cases = {
      {{"/users/{id}"}, "/users/{name}", "/users/{id}"},
      {{"/users"}, "/users", "/users"},
      {{"/"}, "/", "/"},
      {{"/a/{x}.json"}, "/a/{y}.json", "/a/{x}.json"},
      {{"/a/v{x}/b/{y}"}, "/a/v{p}/b/{q}", "/a/v{x}/b/{y}"},
      {{"/a/{*rest}"}, "/a/{*path}", "/a/{*rest}"},
      {{"/a/{{b}}"}, "/a/{{b}}", "/a/{{b}}"},
      {{"/a/{id}/x", "/a/{id}"}, "/a/{other}", "/a/{id}"},
      // allowed overlaps
      {{"/pets"}, "/pets/", std::nullopt},
      {{"/a/b"}, "/a/{x}", std::nullopt},
      {{"/a/{x}"}, "/a/{*x}", std::nullopt},
      {{"/a/{x}"}, "/a/{x}.json", std::nullopt},
      {{"/a/{x}"}, "/a/v{x}", std::nullopt},
      {{"/a/{x}.json"}, "/a/{x}.xml", std::nullopt},
      {{"/a/{x}/b"}, "/a/{y}/c", std::nullopt},
      {{"/a/{{b}}"}, "/a/{b}", std::nullopt},
      {{"/a/{*rest}"}, "/a/x{*rest}", std::nullopt},
  };
  for (const Case& c : cases) {
    Router router;
    // Setup routes must all be accepted; ASSERT ends this test if one is not, since later rows
    // would be meaningless.
    for (const std::string& route : c.earlier) ASSERT_FALSE(router.insert(route, route)) << route;
    std::optional<InsertError> error = router.insert(c.route, c.route);
    if (!c.conflict) {
      EXPECT_FALSE(error) << c.route << " refused as " << kind_name(error->kind);
      continue;
    }
    ASSERT_TRUE(error) << c.route;
    EXPECT_EQ(error->kind, Kind::conflict) << c.route;
    EXPECT_EQ(error->conflict_route, *c.conflict) << c.route;
  }
}

// A refused insert stores nothing: later routes keep their own values and the refused route's
// nodes do not linger.
TEST(RouterInsert, RefusedRoutesLeaveNoTrace) {
  Router router;
  ASSERT_FALSE(router.insert("/a", "first"));
  // Refused as invalid_param. The later lookup of "/b/x" shows that no partial route was left
  // behind.
  EXPECT_TRUE(router.insert("/b/{}", "refused"));
  // A conflicting duplicate does not overwrite: "/a" still yields "first".
  EXPECT_TRUE(router.insert("/a", "duplicate"));
  EXPECT_TRUE(router.insert("/c/{x}/{y}{z}", "refused"));
  ASSERT_FALSE(router.insert("/c", "second"));
  EXPECT_EQ(router.size(), 2u);

  auto a = router.lookup("/a");
  ASSERT_TRUE(a);
  EXPECT_EQ(*a->value, "first");
  auto c = router.lookup("/c");
  ASSERT_TRUE(c);
  EXPECT_EQ(*c->value, "second");
  // The refused "/c/{x}/{y}{z}" left no matchable "/c/{x}" nodes, even though "/c" was added
  // afterwards.
  EXPECT_FALSE(router.lookup("/c/1/2"));
  EXPECT_FALSE(router.lookup("/b/x"));
}

struct LookupCase {
  std::string path;
  std::optional<std::string> route;  // the matched route's text; nullopt: no match
  std::string params;                // as render() writes them
};

// A named set of routes, all inserted before its lookups run.
struct Scenario {
  std::string name;
  std::vector<std::string> routes;
  std::vector<LookupCase> cases;
};

// A literal beats a parameter, which beats a catch-all, and longer literal prefixes and suffixes
// win, whatever the insertion order. When a later segment fails, lookup backtracks to the next
// choice, as "/a/b/d" falls from the literal b to {x}. Parameters never match empty text. A
// catch-all takes the rest, slashes included, but not nothing: "/s/ab" goes to {p} because
// ab{*rest} would capture "". Paths are compared byte for byte, with no case folding or percent
// decoding.
TEST(RouterLookup, PreferencesAndParameterValues) {
  const std::vector<Scenario> scenarios = {
      {"literal first, backtracking to a parameter",
       {"/a/b/c", "/a/{x}/d"},
       {{"/a/b/c", "/a/b/c", ""},
        {"/a/b/d", "/a/{x}/d", "x=b;"},
        {"/a/c/d", "/a/{x}/d", "x=c;"},
        {"/a/b/e", std::nullopt, ""},
        {"/a/b", std::nullopt, ""}}},
      {"parameter before catch-all, backtracking to the catch-all",
       {"/a/{x}", "/a/{*rest}", "/a/b/c/d"},
       {{"/a/b", "/a/{x}", "x=b;"},
        {"/a/b/c", "/a/{*rest}", "rest=b/c;"},
        {"/a/b/c/d", "/a/b/c/d", ""},
        {"/a/b/c/e", "/a/{*rest}", "rest=b/c/e;"},
        {"/a/b/", "/a/{*rest}", "rest=b/;"},
        {"/a//", "/a/{*rest}", "rest=/;"},
        {"/a/", std::nullopt, ""},
        {"/a", std::nullopt, ""}}},
      {"preference does not depend on insertion order",
       {"/a/{x}/b", "/a/{*rest}", "/a/v{y}/c", "/a/{x}.json/d"},
       {{"/a/v1/c", "/a/v{y}/c", "y=1;"},
        {"/a/v1/b", "/a/{x}/b", "x=v1;"},
        {"/a/v1.json/d", "/a/{x}.json/d", "x=v1;"},
        {"/a/v1/z", "/a/{*rest}", "rest=v1/z;"},
        {"/a/v1.json/z", "/a/{*rest}", "rest=v1.json/z;"}}},
      {"routes without a leading slash",
       {"/a", "{x}/b", "{*all}"},
       {{"/a", "/a", ""},
        {"x/b", "{x}/b", "x=x;"},
        {"/b", "{*all}", "all=/b;"},
        {"/a/", "{*all}", "all=/a/;"},
        {"", std::nullopt, ""}}},
      {"literal dead end falls back to a catch-all at the root",
       {"/a/b", "/{*p}"},
       {{"/a/b", "/a/b", ""}, {"/a/b/c", "/{*p}", "p=a/b/c;"}, {"/", std::nullopt, ""}}},
      {"parameter with and without a literal suffix",
       {"/files/{name}.json", "/files/{name}"},
       {{"/files/a.json", "/files/{name}.json", "name=a;"},
        {"/files/a.b.json", "/files/{name}.json", "name=a.b;"},
        {"/files/a", "/files/{name}", "name=a;"},
        {"/files/.json", "/files/{name}", "name=.json;"},
        {"/files/a.json/x", std::nullopt, ""}}},
      {"longer suffix first",
       {"/f/{n}.gz", "/f/{n}.tar.gz"},
       {{"/f/x.tar.gz", "/f/{n}.tar.gz", "n=x;"}, {"/f/x.gz", "/f/{n}.gz", "n=x;"}}},
      {"literal prefix before a bare parameter",
       {"/v{major}/x", "/{any}/x", "/v1/x"},
       {{"/v1/x", "/v1/x", ""},
        {"/v2/x", "/v{major}/x", "major=2;"},
        {"/v/x", "/{any}/x", "any=v;"},
        {"/w/x", "/{any}/x", "any=w;"}}},
      {"longer literal prefix of a catch-all before a parameter",
       {"/s/{p}", "/s/ab{*rest}"},
       {{"/s/abc", "/s/ab{*rest}", "rest=c;"}, {"/s/ab", "/s/{p}", "p=ab;"}, {"/s/x", "/s/{p}", "p=x;"}}},
      {"escaped braces are literal",
       {"/a/{{b}}", "/c/{{{x}}}"},
       {{"/a/{b}", "/a/{{b}}", ""},
        {"/a/{{b}}", std::nullopt, ""},
        {"/a/b", std::nullopt, ""},
        {"/c/{7}", "/c/{{{x}}}", "x=7;"},
        {"/c/{}", std::nullopt, ""}}},
      {"root and empty segments",
       {"/", "/a//b"},
       {{"/", "/", ""},
        {"", std::nullopt, ""},
        {"//", std::nullopt, ""},
        {"/a//b", "/a//b", ""},
        {"/a/b", std::nullopt, ""}}},
      {"parameters never match empty text",
       {"/a/{x}/b", "/p/{id}"},
       {{"/a//b", std::nullopt, ""}, {"/p/", std::nullopt, ""}, {"/p", std::nullopt, ""}}},
      {"trailing slash is part of the text",
       {"/pets", "/pets/", "/pets/{id}"},
       {{"/pets", "/pets", ""},
        {"/pets/", "/pets/", ""},
        {"/pets/1", "/pets/{id}", "id=1;"},
        {"/pets/1/", std::nullopt, ""}}},
      {"byte-wise, case-sensitive, still percent-encoded",
       {"/users/{id}", "/caf\xc3\xa9/{x}"},
       {{"/users/a%2Fb", "/users/{id}", "id=a%2Fb;"},
        {"/Users/a", std::nullopt, ""},
        {"/users/%E2%82%AC", "/users/{id}", "id=%E2%82%AC;"},
        {"/caf\xc3\xa9/\xe2\x82\xac", "/caf\xc3\xa9/{x}", "x=\xe2\x82\xac;"},
        {"/caf%C3%A9/x", std::nullopt, ""}}},
      {"names come from the matched route even on shared nodes",
       {"/u/{id}/posts", "/u/{name}/likes"},
       {{"/u/7/posts", "/u/{id}/posts", "id=7;"}, {"/u/7/likes", "/u/{name}/likes", "name=7;"}}},
      {"several parameters and a catch-all in route order",
       {"/r/{a}/v{b}.txt/{*c}", "/{*all}"},
       {{"/r/1/v2.txt/x/y", "/r/{a}/v{b}.txt/{*c}", "a=1;b=2;c=x/y;"},
        {"/r/1/v2.txt/", "/{*all}", "all=r/1/v2.txt/;"}}},
      {"catch-all after literal text in its segment",
       {"/static/v{*rest}"},
       {{"/static/v1/app.js", "/static/v{*rest}", "rest=1/app.js;"},
        {"/static/v", std::nullopt, ""},
        {"/static/w1", std::nullopt, ""}}},
  };
  for (const Scenario& scenario : scenarios) {
    Router router;
    for (const std::string& route : scenario.routes) {
      ASSERT_FALSE(router.insert(route, route)) << scenario.name << ": " << route;
    }
    for (const LookupCase& c : scenario.cases) {
      auto match = router.lookup(c.path);
      if (!c.route) {
        EXPECT_FALSE(match) << scenario.name << ": " << c.path << " matched " << *match->value;
        continue;
      }
      ASSERT_TRUE(match) << scenario.name << ": " << c.path;
      // Each value is its route's own text, so comparing the value identifies which route matched.
      EXPECT_EQ(*match->value, *c.route) << scenario.name << ": " << c.path;
      EXPECT_EQ(render(match->params), c.params) << scenario.name << ": " << c.path;
    }
  }
}

TEST(RouterLookup, ParamsFindByNameAndPointIntoThePath) {
  Router router;
  // The name x appears twice, once as a parameter and once as the catch-all, and the insert is
  // still accepted.
  ASSERT_FALSE(router.insert("/a/{x}/b/{y}/{*x}", "v"));
  const std::string path = "/a/1/b/2/3/4";
  auto match = router.lookup(path);
  ASSERT_TRUE(match);
  ASSERT_EQ(match->params.size(), 3u);
  // find returns the first parameter with that name, so x is "1" rather than the catch-all's
  // "3/4", and it gives nullopt for an absent name.
  EXPECT_EQ(match->params.find("x"), "1");  // the first of two equal names
  EXPECT_EQ(match->params.find("y"), "2");
  EXPECT_EQ(match->params.find("z"), std::nullopt);
  EXPECT_EQ(match->params[2].value, "3/4");
  // Values are views into the caller's path: in "/a/1/b/2/3/4", y's "2" starts at byte 7. The path
  // must outlive the match.
  EXPECT_EQ(match->params[1].value.data(), path.data() + 7);
}

// At the 25-parameter limit plus a catch-all, every value is still captured in route order.
TEST(RouterLookup, TwentyFiveParameters) {
  Router router;
  const std::string route = route_with_params(25) + "/{*tail}";
  ASSERT_FALSE(router.insert(route, route));
  std::string path;
  std::string expected;
  for (int i = 0; i < 25; ++i) {
    path += "/p" + std::to_string(i) + "/v" + std::to_string(i);
    expected += "p" + std::to_string(i) + "=v" + std::to_string(i) + ";";
  }
  path += "/t/u";
  expected += "tail=t/u;";
  auto match = router.lookup(path);
  ASSERT_TRUE(match);
  EXPECT_EQ(render(match->params), expected);
}

TEST(RouterLookup, ValuesOtherThanText) {
  // BasicRouter<int> stores int values. The literal "/a/b" wins over "/a/{x}" although it was
  // inserted second.
  BasicRouter<int> router;
  ASSERT_FALSE(router.insert("/a/{x}", 1));
  ASSERT_FALSE(router.insert("/a/b", 2));
  EXPECT_EQ(*router.lookup("/a/b")->value, 2);
  EXPECT_EQ(*router.lookup("/a/c")->value, 1);
}

// Every mix of literal "a" and a parameter over 12 positions, each ending in "/end": a lookup
// that fails at the last segment has to try the whole tree, which stays linear in its size.
// Also very deep routes and paths, which must not recurse.
TEST(RouterLookup, HostileShapesStayBounded) {
  Router router;
  constexpr int kDepth = 12;
  // The 4096 masks cover every mix: bit i set puts {p<i>} at position i, and clear puts the
  // literal "a".
  for (int mask = 0; mask < (1 << kDepth); ++mask) {
    std::string route;
    for (int i = 0; i < kDepth; ++i) route += (mask >> i & 1) ? "/{p" + std::to_string(i) + "}" : "/a";
    route += "/end";
    ASSERT_FALSE(router.insert(route, route)) << route;
  }
  // 50,000 literal segments must insert without recursion, followed by a catch-all on the same
  // deep path.
  ASSERT_FALSE(router.insert(repeat("/x", 50000), "deep"));
  ASSERT_FALSE(router.insert(repeat("/x", 50000) + "/{*rest}", "deep-catch-all"));

  const std::string all_a = repeat("/a", kDepth);
  auto literal = router.lookup(all_a + "/end");
  ASSERT_TRUE(literal);
  EXPECT_EQ(*literal->value, all_a + "/end");
  EXPECT_TRUE(literal->params.empty());

  // Only the route with bit 11 set can take b at the last position, so the single parameter is
  // p11.
  const std::string b_last = repeat("/a", kDepth - 1) + "/b/end";  // outlives the match's views
  auto last_param = router.lookup(b_last);
  ASSERT_TRUE(last_param);
  EXPECT_EQ(render(last_param->params), "p11=b;");

  // Every one of the 4096 routes matches the first twelve segments, so this failure has to explore
  // the whole tree.
  EXPECT_FALSE(router.lookup(all_a + "/nope"));
  EXPECT_FALSE(router.lookup(repeat("/a", 20000)));
  // One megabyte with no slash, and one of nothing but slashes, must fail without trouble.
  EXPECT_FALSE(router.lookup(std::string(1 << 20, 'a')));
  EXPECT_FALSE(router.lookup("/" + std::string(1 << 20, '/')));

  // An exact 50,000-segment path prefers the literal route to the deep catch-all.
  auto deep = router.lookup(repeat("/x", 50000));
  ASSERT_TRUE(deep);
  EXPECT_EQ(*deep->value, "deep");
  const std::string longer = repeat("/x", 60000);
  auto deeper = router.lookup(longer);
  ASSERT_TRUE(deeper);
  EXPECT_EQ(*deeper->value, "deep-catch-all");
  // The catch-all starts after the 50,000 "/x" pieces and the '/' that follows them, at byte
  // 100,001.
  EXPECT_EQ(deeper->params.find("rest"), longer.substr(2 * 50000 + 1));
  // The last segment "y" misses the literal x, and the catch-all needs the full 50,000-segment
  // prefix, so nothing matches.
  EXPECT_FALSE(router.lookup(repeat("/x", 49999) + "/y"));
}

}  // namespace
}  // namespace vt::router
