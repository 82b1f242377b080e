// The memo of one load's parameter builds: how many builds run for a sequence of requests, given
// the uses announced beforehand, and that every request gets the outcome a build of its own would
// have given.
#include "core/load/build_memo.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace vt::core {
namespace {

json::Value parse(const std::string& text) { return json::parse_json_text(text).value(); }

struct MemoCase {
  const char* name;
  std::vector<std::string> announced;  // inputs counted beforehand, "input|context"
  std::vector<std::string> requested;  // inputs asked for, in order
  int builds;                          // builds that must run
  bool forgotten = false;              // the announcements forgotten before the requests
};

TEST(BuildMemo, BuildsOncePerInputWhileUsesRemain) {
  const std::vector<MemoCase> cases = {
      {"unannounced repeats are kept", {}, {"1|", "1|", "1|"}, 1},
      {"announced uses share one build", {"1|", "1|", "1|"}, {"1|", "1|", "1|"}, 1},
      {"a single announced use keeps nothing", {"1|"}, {"1|"}, 1},
      {"uses beyond the count build again", {"1|"}, {"1|", "1|", "1|"}, 2},
      {"fewer uses than announced", {"1|", "1|", "1|"}, {"1|"}, 1},
      {"contexts are kept apart", {}, {"1|a", "1|b", "1|a"}, 2},
      {"equal content is one input", {}, {"{\"a\": [1]}|", "{ \"a\" : [1] }|"}, 1},
      {"different inputs", {"1|", "2|"}, {"1|", "2|", "1|", "2|"}, 4},
      // Forgotten, a count short of the uses no longer lets the outcome go early.
      {"forgotten announcements keep everything", {"1|", "2|"}, {"1|", "2|", "1|", "2|"}, 2, true},
  };
  for (const MemoCase& c : cases) {
    BuildMemo<std::string> memo;
    auto split = [](const std::string& request) {
      std::size_t bar = request.find('|');
      return std::make_pair(parse(request.substr(0, bar)), request.substr(bar + 1));
    };
    // Announced inputs are nodes of the document, which outlives the memo.
    std::deque<json::Value> document;
    for (const std::string& a : c.announced) {
      auto [input, context] = split(a);
      memo.expect(document.emplace_back(std::move(input)), context);
    }
    if (c.forgotten) memo.forget_announcements();
    int builds = 0;
    for (const std::string& r : c.requested) {
      auto [input, context] = split(r);
      std::string expected = json::write_compact(input) + "@" + context;
      BuildOutcome<std::string> outcome = memo.get(input, context, [&] {
        ++builds;
        return BuildOutcome<std::string>(expected);
      });
      ASSERT_TRUE(outcome.ok()) << c.name;
      EXPECT_EQ(outcome.value(), expected) << c.name;
    }
    EXPECT_EQ(builds, c.builds) << c.name;
  }
}

// Uses are announced for nodes of a document and asked for with either those nodes or equal
// values elsewhere; one claim builds ahead, and its outcome serves every use.
TEST(BuildMemo, AnnouncedNodesAreFoundByAddressOrContent) {
  const json::Value document = parse(R"({"a": {"in": "query", "name": "q"}, "b": {"in": "query", "name": "q"},
                                         "c": {"in": "path", "name": "q"}})");
  const json::Value& a = *document.find("a");
  const json::Value& b = *document.find("b");
  const json::Value& c = *document.find("c");
  BuildMemo<std::string> memo;
  BuildMemo<std::string>::Claim first = memo.expect_and_claim(a, "x");
  ASSERT_NE(first, nullptr);
  // Equal content under the same context is the same use: announced, but not claimed twice.
  EXPECT_EQ(memo.expect_and_claim(b, "x"), nullptr);
  EXPECT_EQ(memo.claim(a, "x"), nullptr);
  BuildMemo<std::string>::Claim other = memo.claim(c, "x");
  ASSERT_NE(other, nullptr);
  BuildMemo<std::string>::Claim other_context = memo.claim(a, "y");
  ASSERT_NE(other_context, nullptr);
  EXPECT_NE(other_context, first);
  memo.put(first, BuildOutcome<std::string>(std::string("built ahead")));

  int builds = 0;
  auto build = [&] {
    ++builds;
    return BuildOutcome<std::string>(std::string("built late"));
  };
  const json::Value copy_of_a = a;
  EXPECT_EQ(memo.get(b, "x", build).value(), "built ahead");
  EXPECT_EQ(memo.get(copy_of_a, "x", build).value(), "built ahead");
  EXPECT_EQ(builds, 0);
  // Two announced uses were served: a third asks for a build of its own, and keeps it.
  EXPECT_EQ(memo.get(a, "x", build).value(), "built late");
  EXPECT_EQ(memo.get(c, "x", build).value(), "built late");
  EXPECT_EQ(builds, 2);
  // An unannounced value at another address with other content is another input.
  const json::Value different = parse(R"({"in": "header", "name": "q"})");
  EXPECT_EQ(memo.get(different, "x", build).value(), "built late");
  EXPECT_EQ(builds, 3);
}

// A memo told to ignore a member takes inputs differing only there as one, by address or by
// content, and still tells apart inputs differing anywhere else, a nested member of that name
// included.
TEST(BuildMemo, AnIgnoredMemberMakesNoInputOfItsOwn) {
  const json::Value document = parse(R"([{"in": "query", "name": "q", "description": "one"},
                                         {"description": "two", "in": "query", "name": "q"},
                                         {"in": "query", "name": "q"},
                                         {"in": "query", "name": "r", "description": "one"},
                                         {"in": "query", "name": "q", "schema": {"description": "a"}},
                                         {"in": "query", "name": "q", "schema": {"description": "b"}},
                                         "description"])");
  const json::Value elsewhere = parse(R"({"name": "q", "in": "query", "description": "three"})");
  BuildMemo<std::string> memo("description");
  for (const json::Value& input : document.as_array()) memo.expect(input, "x");
  memo.expect(elsewhere, "x");
  int builds = 0;
  std::vector<std::string> outcomes;
  for (std::size_t i = 0; i < document.size(); ++i) {
    auto build = [&] {
      ++builds;
      return BuildOutcome<std::string>("built for " + std::to_string(i));
    };
    outcomes.push_back(memo.get(*document.at(i), "x", build).value());
  }
  outcomes.push_back(
      memo.get(elsewhere, "x", [] { return BuildOutcome<std::string>(std::string("late")); }).value());
  EXPECT_EQ(builds, 5);
  EXPECT_EQ(outcomes, (std::vector<std::string>{"built for 0", "built for 0", "built for 0", "built for 3",
                                                "built for 4", "built for 5", "built for 6", "built for 0"}));
}

TEST(BuildMemo, FailuresAreKeptLikeProducts) {
  BuildMemo<std::string> memo;
  int builds = 0;
  auto fail = [&] {
    ++builds;
    BuildError error;
    error.kind = BuildError::Kind::missing_field;
    error.member = "schema";
    return BuildOutcome<std::string>(error);
  };
  json::Value input = parse(R"({"in": "body"})");
  for (int i = 0; i < 3; ++i) {
    BuildOutcome<std::string> outcome = memo.get(input, "", fail);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().member, "schema");
  }
  EXPECT_EQ(builds, 1);
}

}  // namespace
}  // namespace vt::core
