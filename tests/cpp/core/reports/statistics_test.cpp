/*
 * Tests how timelines are sorted and merged and how coverage statistics are computed from a model
 * built with the fixture helpers. Timelines are compared as text through describe, so each
 * expectation reads as space-separated "(time,count)" pairs. Each statistics test builds a
 * CoverageModel, passes it through statistics_of, and checks totals, seen counts, outcome counts
 * and timelines for each dimension. The last test empties a method slot and expects
 * compute_statistics to throw InvariantError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/reports/statistics.h"
#include "fixture.h"
#include "util/invariant.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::reports;
using namespace vt::core::reports::testing;

namespace {

// Used to check that counts saturate instead of wrapping: (kMax - 1) + 1 reaches kMax, and adding
// 5 more must leave it at kMax.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Prints each time with %g, so 7.5 gives "7.5", -1e300 gives "-1e+300", and the infinities and NaN
// print as "inf", "-inf" and "nan". An empty timeline gives an empty string, and there is no
// leading space.
std::string describe(const Timeline& timeline) {
  std::string text;
  for (const TimelinePoint& point : timeline) {
    if (!text.empty()) text += " ";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "(%g,%llu)", point.time,
                  static_cast<unsigned long long>(point.count));
    text += buffer;
  }
  return text;
}

// Keeps the given order, so the tests can pass unsorted input to finalize_timeline.
Timeline ones(std::initializer_list<double> times) {
  Timeline timeline;
  for (double time : times) timeline.push_back(TimelinePoint{time, 1});
  return timeline;
}

// Only the model's paths reach compute_statistics.
CoverageStatistics statistics_of(const CoverageModel& model) { return compute_statistics(model.paths); }

}  // namespace

// An input timeline and the describe text expected once finalize_timeline has run.
struct TimelineCase {
  std::string name;
  Timeline points;
  std::string expected;
};

TEST(TimelineTest, SortsAndMergesEqualTimes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Timeline descending;
  // i runs from 30 down to 1, so i % 10 yields each time from 0 to 9 exactly three times, in an
  // unsorted order. That is thirty points in all, and they must merge into ten points of count 3.
  for (int i = 30; i >= 1; --i) descending.push_back(TimelinePoint{static_cast<double>(i % 10), 1});
  // Equal times merge by adding their counts. The two NaN points stay separate and come after
  // every number, because NaN compares equal to nothing.
  const std::vector<TimelineCase> cases = {
      {"empty", {}, ""},
      {"single point unchanged", {{7.5, 3}}, "(7.5,3)"},
      {"5, 3, 5", ones({5, 3, 5}), "(3,1) (5,2)"},
      {"all equal", ones({2, 2, 2, 2}), "(2,4)"},
      {"counts saturate", {{1, kMax - 1}, {1, 1}, {1, 5}}, "(1,18446744073709551615)"},
      {"negative times first", ones({1, -2, -1e300, 0.5}), "(-1e+300,1) (-2,1) (0.5,1) (1,1)"},
      {"infinities at the ends",
       ones({3, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}),
       "(-inf,1) (3,1) (inf,1)"},
      {"NaN sorts last and never merges", ones({nan, 4, nan}), "(4,1) (nan,1) (nan,1)"},
      {"more than twenty points", descending, "(0,3) (1,3) (2,3) (3,3) (4,3) (5,3) (6,3) (7,3) (8,3) (9,3)"},
  };
  for (const TimelineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is copied because finalize_timeline sorts and merges in place.
    Timeline timeline = c.points;
    finalize_timeline(timeline);
    EXPECT_EQ(describe(timeline), c.expected);
  }
}

TEST(TimelineTest, SmallSortIsStable) {
  // The counts 1 to 6 record each point's input position, so the expected text shows whether
  // points with equal times kept their order.
  Timeline points = {{5, 1}, {3, 2}, {5, 3}, {-0.0, 4}, {0.0, 5}, {3, 6}};
  sort_timeline_small(points);
  // -0 precedes +0 under the total order; equal times keep their order.
  EXPECT_EQ(describe(points), "(-0,4) (0,5) (3,2) (3,6) (5,1) (5,3)");
}

// One path with no operations: every total must be zero and every timeline empty.
TEST(StatisticsTest, ModelWithoutOperations) {
  CoverageModel model;
  model.paths.emplace_back();
  CoverageStatistics statistics = statistics_of(model);
  EXPECT_EQ(statistics.operations.total, 0u);
  EXPECT_EQ(statistics.parameters.total, 0u);
  EXPECT_EQ(statistics.responses.elapsed_total_seconds, 0.0f);
  EXPECT_TRUE(statistics.operations.timeline.empty());
  EXPECT_TRUE(statistics.parameters.timeline.empty());
  EXPECT_TRUE(statistics.keywords.timeline.empty());
  EXPECT_TRUE(statistics.examples.timeline.empty());
  EXPECT_TRUE(statistics.responses.timeline.empty());
}

TEST(StatisticsTest, CountsEveryDimensionOfTheFixture) {
  CoverageModel model = pets_model();
  CoverageStatistics statistics = statistics_of(model);

  // Both seen operations are stamped with time 100, so they merge into one point of count 2.
  EXPECT_EQ(statistics.operations.seen, 2u);
  EXPECT_EQ(statistics.operations.total, 4u);
  EXPECT_EQ(describe(statistics.operations.timeline), "(100,2)");

  // limit: root traced valid, keywords not all full; X-Trace and the body never traced.
  const OutcomeStatistics& parameters = statistics.parameters;
  EXPECT_EQ(parameters.total, 3u);
  EXPECT_EQ(parameters.positive, 1u);
  EXPECT_EQ(parameters.negative, 0u);
  EXPECT_EQ(parameters.partial, 1u);
  EXPECT_EQ(parameters.full, 0u);
  EXPECT_TRUE(parameters.timeline.empty());

  const OutcomeStatistics& keywords = statistics.keywords;
  EXPECT_EQ(keywords.total, 7u);
  EXPECT_EQ(keywords.positive, 4u);
  EXPECT_EQ(keywords.negative, 1u);
  EXPECT_EQ(keywords.full, 2u);
  EXPECT_EQ(keywords.partial, 2u);
  EXPECT_EQ(describe(keywords.timeline), "(101,1) (102,1)");

  EXPECT_EQ(statistics.examples.seen, 1u);
  EXPECT_EQ(statistics.examples.total, 2u);
  EXPECT_EQ(describe(statistics.examples.timeline), "(103,1)");

  // 200, 4XX and default of GET /pets, 201 of POST /pets; undocumented statuses nowhere.
  EXPECT_EQ(statistics.responses.seen, 2u);
  EXPECT_EQ(statistics.responses.total, 4u);
  // Float sums are compared exactly, so the expected value is written out as a grouped sum instead
  // of a rounded constant.
  EXPECT_EQ(statistics.responses.elapsed_total_seconds, (0.1f + 0.1f + 0.1f) + 0.0f + 0.5f + 0.0f);
  EXPECT_EQ(describe(statistics.responses.timeline), "(104,1) (105,1)");

  EXPECT_EQ(statistics.response_keywords.total, 4u);
  EXPECT_EQ(statistics.response_keywords.reached, 3u);
  EXPECT_EQ(statistics.response_keywords.violated, 2u);
}

// Expected parameter outcome counts, plus the keyword full and partial counts and the parameter
// timeline text, for a model holding one parameter.
struct ParameterCase {
  std::string name;
  jcover::KeywordMap keywords;
  std::uint64_t positive, negative, partial, full;
  std::uint64_t keyword_full, keyword_partial;
  std::string timeline;
};

TEST(StatisticsTest, ParametersAreJudgedByTheirRootEntry) {
  // The entry keyed "" is the root; only this key, not a schema_node entry at any other path,
  // decides the parameter's valid and invalid outcome.
  const auto root = [](std::uint64_t valid, std::uint64_t invalid) {
    return std::pair<const std::string, KeywordEntry>{"", entry_of(EntryKind::schema_node, valid, invalid)};
  };
  // Read together, the cases show a parameter counted as full or partial only when its root was
  // traced. It is full when every counted keyword is full, or when it has no counted keywords. A
  // valid_only keyword traced only as invalid stays partial, while an invalid_only keyword traced
  // the same way is full.
  const std::vector<ParameterCase> cases = {
      {"traced valid once", keyword_map({root(1, 0), {"/type", keyword(1, 0)}}, 1), 1, 0, 1, 0, 0, 1, ""},
      {"then traced invalid",
       keyword_map({root(1, 1), {"/type", keyword(1, 1, Polarity::both, 7.0)}}, 2, 7.0), 1, 1, 0, 1, 1, 0,
       "(7,1)"},
      {"no counted keywords, traced", keyword_map({root(1, 0), {"/$ref", keyword(0, 0)}}, 1), 1, 0, 0, 1, 0,
       0, ""},
      {"never traced", keyword_map({root(0, 0), {"/type", keyword(0, 0)}}), 0, 0, 0, 0, 0, 0, ""},
      // The timeline point comes from all_covered_at, whether or not the root was traced.
      {"all full without a root outcome", keyword_map({{"/type", keyword(1, 1)}}, 0, 9.0), 0, 0, 0, 0, 1, 0,
       "(9,1)"},
      {"a root elsewhere is ignored",
       keyword_map({{"/items", entry_of(EntryKind::schema_node, 1, 1)}, {"/type", keyword(1, 0)}}), 0, 0, 0,
       0, 0, 1, ""},
      {"valid-only traced invalid only",
       keyword_map({root(0, 1), {"/x", keyword(0, 1, Polarity::valid_only)}}), 0, 1, 1, 0, 0, 1, ""},
      {"invalid-only traced invalid only",
       keyword_map({root(0, 1), {"/x", keyword(0, 1, Polarity::invalid_only)}}), 0, 1, 0, 1, 1, 0, ""},
  };
  for (const ParameterCase& c : cases) {
    SCOPED_TRACE(c.name);
    CoverageModel model;
    // Each case holds exactly one query parameter, so parameters.total is always 1.
    add_operation(model, "/p", http::Method::get)
        .parameters.push_back(parameter(ParameterLocation::query, "q", c.keywords));
    CoverageStatistics statistics = statistics_of(model);
    EXPECT_EQ(statistics.parameters.total, 1u);
    EXPECT_EQ(statistics.parameters.positive, c.positive);
    EXPECT_EQ(statistics.parameters.negative, c.negative);
    EXPECT_EQ(statistics.parameters.partial, c.partial);
    EXPECT_EQ(statistics.parameters.full, c.full);
    EXPECT_EQ(statistics.keywords.full, c.keyword_full);
    EXPECT_EQ(statistics.keywords.partial, c.keyword_partial);
    EXPECT_EQ(describe(statistics.parameters.timeline), c.timeline);
  }
}

TEST(StatisticsTest, ResponsesAndTheirBodies) {
  CoverageModel model;
  Operation& operation = add_operation(model, "/p", http::Method::get);
  // Of the five body entries, only two count toward response_keywords; the test expects one of
  // them to be reached and one to be violated.
  ResponseEntry ok = response("200", 0);
  ok.bodies.push_back(body("application/json", 0,
                           keyword_map({{"", keyword(1, 1)},
                                        {"/$ref", keyword(1, 1)},
                                        {"/type", keyword(0, 0)},
                                        {"/minimum", keyword(0, 2)},
                                        {"/example", entry_of(EntryKind::example, 1, 0, 3.0)}})));
  operation.response_coverage.responses.push_back(std::move(ok));
  // The default response counts as a second documented response. Its count of 2 makes it the one
  // seen response, and its 0.25 s is the entire elapsed total.
  operation.response_coverage.has_default = true;
  operation.response_coverage.default_response.count = 2;
  operation.response_coverage.default_response.total_elapsed = 0.25f;
  operation.response_coverage.default_response.first_seen = 0.0;  // stamped 0: counted, no point
  // The unexpected 418 response adds nothing to the total, to seen, or to the elapsed seconds.
  operation.response_coverage.unexpected_responses.push_back(unexpected(418, 5, 1.0f));
  CoverageStatistics statistics = statistics_of(model);
  EXPECT_EQ(statistics.responses.total, 2u);
  EXPECT_EQ(statistics.responses.seen, 1u);
  EXPECT_TRUE(statistics.responses.timeline.empty());
  EXPECT_EQ(statistics.responses.elapsed_total_seconds, 0.25f);
  EXPECT_EQ(statistics.response_keywords.total, 2u);
  EXPECT_EQ(statistics.response_keywords.reached, 1u);
  EXPECT_EQ(statistics.response_keywords.violated, 1u);
  EXPECT_EQ(statistics.examples.total, 0u);  // examples of response bodies are not counted
}

TEST(StatisticsTest, ItemsStampedWithTimeZeroAddNoPoints) {
  CoverageModel model;
  Operation& operation = add_operation(model, "/p", http::Method::get);
  // With hits set, the operation counts as seen, but nothing in this model carries a nonzero time,
  // so no timeline gets a point.
  operation.hits = 1;
  operation.parameters.push_back(
      parameter(ParameterLocation::query, "q",
                keyword_map({{"/type", keyword(1, 1)}, {"/example", entry_of(EntryKind::example, 1)}}, 1)));
  CoverageStatistics statistics = statistics_of(model);
  EXPECT_EQ(statistics.operations.seen, 1u);
  EXPECT_EQ(statistics.keywords.full, 1u);
  EXPECT_EQ(statistics.examples.seen, 1u);
  EXPECT_TRUE(statistics.operations.timeline.empty());
  EXPECT_TRUE(statistics.keywords.timeline.empty());
  EXPECT_TRUE(statistics.examples.timeline.empty());
  EXPECT_TRUE(statistics.parameters.timeline.empty());
}

TEST(StatisticsTest, BrokenMethodTableStops) {
  CoverageModel model;
  add_operation(model, "/p", http::Method::get);
  // Empties the first method slot after add_operation has filled it with GET; compute_statistics
  // must throw InvariantError for that path rather than return.
  model.paths[0].methods.slots[0].reset();
  EXPECT_THROW(statistics_of(model), InvariantError);
}
