/*
 * Checks how a coverage model is turned into a report. The tests cover the keyword state judged
 * from the valid and invalid counters and the polarity, counts and percentages per parameter and
 * per operation, response ordering and undocumented statuses, warnings, error sorting, summary
 * totals, the operation iterator, invariant failures from a corrupted method table and the UTC
 * timestamp format. Most tests build the shared pets_model fixture with a zero WallTime and
 * inspect the resulting CoverageReport. Others build a single Operation by hand and call
 * build_operation_report or build_parameter_report directly. Two helpers flatten keyword reports
 * into strings and compare four counters in one call.
 */
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "core/reports/report_model.h"
#include "fixture.h"
#include "util/invariant.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::reports;
using namespace vt::core::reports::testing;

namespace {

// Renders each keyword as its schema path and state word, adding valid, invalid and reason only
// when that optional is set, so absent fields show up as omissions; a partial /minimum with
// counters 2 and 0 becomes "/minimum partial valid=2 invalid=0".
std::vector<std::string> keyword_lines(const ParameterReport& parameter) {
  std::vector<std::string> lines;
  for (const KeywordReport& keyword : parameter.keywords) {
    std::string line =
        std::string(keyword.schema_path) + " " + std::string(keyword_state_word(keyword.state));
    if (keyword.valid) line += " valid=" + std::to_string(*keyword.valid);
    if (keyword.invalid) line += " invalid=" + std::to_string(*keyword.invalid);
    if (keyword.reason) line += std::string(" reason=") + jcover::untraceable_reason_word(*keyword.reason);
    lines.push_back(line);
  }
  return lines;
}

// Compares all four fields of a PartialCounts; passing std::nullopt as percent asserts that no
// percentage was produced, as the tests below expect whenever the total is zero.
void expect_counts(const PartialCounts& counts, std::uint64_t covered, std::uint64_t partial,
                   std::uint64_t total, std::optional<double> percent) {
  EXPECT_EQ(counts.covered, covered);
  EXPECT_EQ(counts.partial, partial);
  EXPECT_EQ(counts.total, total);
  EXPECT_EQ(counts.percent, percent);
}

[[maybe_unused]] const OperationReport& only_operation(const CoverageReport& report) {
  EXPECT_EQ(report.operations.size(), 1u);
  return report.operations.front();
}

}  // namespace

// One row of the polarity table: the counters fed to the fixture's keyword() and the state
// keyword_state must return for them.
struct KeywordStateCase {
  std::uint64_t valid;
  std::uint64_t invalid;
  Polarity polarity;
  KeywordState expected;
};

// Gives gtest a readable label for each row; the polarity prints as its underlying integer.
void PrintTo(const KeywordStateCase& c, std::ostream* os) {
  *os << "valid " << c.valid << ", invalid " << c.invalid << ", polarity " << static_cast<int>(c.polarity);
}

class KeywordStateTest : public ::testing::TestWithParam<KeywordStateCase> {};

TEST_P(KeywordStateTest, JudgesCountersByPolarity) {
  const KeywordStateCase& c = GetParam();
  EXPECT_EQ(keyword_state(keyword(c.valid, c.invalid, c.polarity)), c.expected)
      << c.valid << "/" << c.invalid << " polarity " << static_cast<int>(c.polarity);
}

// Zero counters are miss under every polarity. With both, a keyword needs valid and invalid hits
// to be full, and one side alone gives partial. valid_only is full once valid is nonzero and
// partial if only invalid was seen, and invalid_only mirrors that. Counters above one, as 3 and 2,
// count the same as 1.
INSTANTIATE_TEST_SUITE_P(
    Counters, KeywordStateTest,
    ::testing::Values(KeywordStateCase{0, 0, Polarity::both, KeywordState::miss},
                      KeywordStateCase{0, 0, Polarity::valid_only, KeywordState::miss},
                      KeywordStateCase{0, 0, Polarity::invalid_only, KeywordState::miss},
                      KeywordStateCase{1, 1, Polarity::both, KeywordState::full},
                      KeywordStateCase{3, 2, Polarity::invalid_only, KeywordState::full},
                      KeywordStateCase{1, 0, Polarity::both, KeywordState::partial},
                      KeywordStateCase{0, 1, Polarity::both, KeywordState::partial},
                      KeywordStateCase{1, 0, Polarity::valid_only, KeywordState::full},
                      KeywordStateCase{0, 1, Polarity::valid_only, KeywordState::partial},
                      KeywordStateCase{0, 1, Polarity::invalid_only, KeywordState::full},
                      KeywordStateCase{1, 0, Polarity::invalid_only, KeywordState::partial}));

TEST(ReportModelTest, ParameterCountsListsAndSortsItsKeywords) {
  CoverageModel model = pets_model();
  CoverageReport report = build_report_model(model, WallTime{});
  const OperationReport& list = report.operations.at(0);
  ASSERT_EQ(list.parameters.size(), 2u);

  const ParameterReport& limit = list.parameters[0];
  EXPECT_EQ(limit.location, ParameterLocation::query);
  EXPECT_EQ(limit.name, "limit");
  // hits counts how often the parameter was present; its coverage is 2 full and 2 partial of 5,
  // and 40.0 is 2 / 5 * 100, so partial keywords add nothing to the percentage.
  EXPECT_EQ(limit.hits, 2u);
  // Full keywords are counted but not listed; "/$ref", alternatives, schema nodes and examples
  // are not keywords of the parameter; untraceable ones are listed but never counted.
  expect_counts(limit.coverage, 2, 2, 5, 40.0);
  // Listed keywords come sorted by schema path; the untraceable /pattern shows as unsupported with
  // its reason and no counters.
  EXPECT_EQ(keyword_lines(limit),
            (std::vector<std::string>{"/enum miss", "/minimum partial valid=2 invalid=0",
                                      "/multipleOf partial valid=1 invalid=0",
                                      "/pattern unsupported reason=invalid_pattern"}));

  // A parameter never present still has its keywords counted and listed as missed.
  const ParameterReport& trace = list.parameters[1];
  EXPECT_EQ(trace.hits, 0u);
  // Its one /type keyword is missed, so the percentage is 0.0 rather than absent, because the
  // total is 1.
  expect_counts(trace.coverage, 0, 0, 1, 0.0);
  EXPECT_EQ(keyword_lines(trace), (std::vector<std::string>{"/type miss"}));
}

// Two untraceable entries differ only in their last argument: 0 yields invalid_pattern and 1
// yields untraceable_media_type. They are inserted /b first but listed /a first, and because
// untraceable keywords count nowhere, every counter stays zero and the percentage is absent.
TEST(ReportModelTest, UntraceableReasonComesFromTheSecondByte) {
  Parameter body_parameter = parameter(ParameterLocation::body, "text/plain",
                                       keyword_map({{"/b", entry_of(EntryKind::untraceable, 0, 0, 0.0, 1)},
                                                    {"/a", entry_of(EntryKind::untraceable, 0, 0, 0.0, 0)}},
                                                   1));
  ParameterReport report = build_parameter_report(body_parameter);
  // A parameter built with the "text/plain" media type reports itself as a media-type parameter.
  EXPECT_TRUE(report.is_media_type());
  EXPECT_EQ(keyword_lines(report),
            (std::vector<std::string>{"/a unsupported reason=invalid_pattern",
                                      "/b unsupported reason=untraceable_media_type"}));
  expect_counts(report.coverage, 0, 0, 0, std::nullopt);
}

TEST(ReportModelTest, OperationCountersFollowPresenceAndKeywords) {
  CoverageModel model = pets_model();
  CoverageReport report = build_report_model(model, WallTime{});
  const OperationCoverage& coverage = report.operations.at(0).coverage;
  // limit is present but not all full (partial), X-Trace never present (total only).
  expect_counts(coverage.parameters, 0, 1, 2, 0.0);
  // Keyword counts sum both parameters: limit's 2, 2, 5 plus X-Trace's 0, 0, 1 give 2, 2, 6, so
  // the percentage is 2 / 6 * 100, about 33.3.
  expect_counts(coverage.keywords, 2, 2, 6, 2.0 / 6.0 * 100.0);
  // One of two examples seen gives 50.0.
  EXPECT_EQ(coverage.examples.covered, 1u);
  EXPECT_EQ(coverage.examples.total, 2u);
  EXPECT_EQ(coverage.examples.percent, 50.0);
  // 200 and default were seen, 4XX not; undocumented statuses count nowhere.
  EXPECT_EQ(coverage.responses.covered, 2u);
  EXPECT_EQ(coverage.responses.total, 3u);
  // Reached and violated are counted separately; 75.0 is reached over total, 3 / 4, and the
  // violated keywords do not lower it.
  EXPECT_EQ(coverage.response_keywords.reached, 3u);
  EXPECT_EQ(coverage.response_keywords.violated, 2u);
  EXPECT_EQ(coverage.response_keywords.total, 4u);
  EXPECT_EQ(coverage.response_keywords.percent, 75.0);
}

// One query parameter's keyword map, with the parameter-level covered and partial expected at the
// operation and the keyword counts expected for the parameter; the operation-wide keyword counts
// must equal these because the operation has only that parameter.
struct PresenceCase {
  std::string name;
  jcover::KeywordMap keywords;
  std::uint64_t covered, partial;  // at the operation level
  PartialCounts own;
};

// A present parameter with no counted keywords is covered, a never-present one is neither covered
// nor partial, and a present one with any keyword short of full is only partial. Polarity decides
// what full means, so a valid hit covers a valid_only keyword but not an invalid_only one.
TEST(ReportModelTest, ParameterCoveredOnlyWhenPresentAndAllFull) {
  const std::vector<PresenceCase> cases = {
      {"one keyword traced valid", keyword_map({{"/type", keyword(1, 0)}}, 1), 0, 1, {0, 1, 1, 0.0}},
      {"then traced invalid too", keyword_map({{"/type", keyword(1, 1)}}, 2), 1, 0, {1, 0, 1, 100.0}},
      {"never present", keyword_map({{"/type", keyword(0, 0)}}, 0), 0, 0, {0, 0, 1, 0.0}},
      {"present without counted keywords",
       keyword_map({{"", entry_of(EntryKind::schema_node, 1)},
                    {"/enum/0", entry_of(EntryKind::alternative, 1)},
                    {"/$ref", keyword(0, 0)}},
                   1),
       1,
       0,
       {0, 0, 0, std::nullopt}},
      {"valid-only keyword traced valid",
       keyword_map({{"/x", keyword(1, 0, Polarity::valid_only)}}, 1),
       1,
       0,
       {1, 0, 1, 100.0}},
      {"invalid-only keyword traced valid",
       keyword_map({{"/x", keyword(1, 0, Polarity::invalid_only)}}, 1),
       0,
       1,
       {0, 1, 1, 0.0}},
  };
  for (const PresenceCase& c : cases) {
    // Tags any failure inside the loop with the case name.
    SCOPED_TRACE(c.name);
    Operation operation;
    operation.parameters.push_back(parameter(ParameterLocation::query, "q", c.keywords));
    OperationReport report = build_operation_report("GET", "/p", operation, std::nullopt);
    // With a single parameter the operation's parameter percentage is 100.0 when it is covered and
    // 0.0 otherwise; it is never absent, because the total is 1.
    expect_counts(report.coverage.parameters, c.covered, c.partial, 1, c.covered == 1 ? 100.0 : 0.0);
    expect_counts(report.parameters.at(0).coverage, c.own.covered, c.own.partial, c.own.total, c.own.percent);
    expect_counts(report.coverage.keywords, c.own.covered, c.own.partial, c.own.total, c.own.percent);
  }
}

TEST(ReportModelTest, ResponsesInOrderWithDefaultLastAndUndocumentedApart) {
  CoverageModel model = pets_model();
  CoverageReport report = build_report_model(model, WallTime{});
  const OperationReport& list = report.operations.at(0);

  std::vector<std::string> statuses;
  for (const ResponseReport& response : list.responses) statuses.push_back(response.status);
  EXPECT_EQ(statuses, (std::vector<std::string>{"200", "4XX", "default"}));
  EXPECT_EQ(list.responses[0].hits, 3u);
  // avg_elapsed_ms is the mean recorded time converted to milliseconds, so three hits of 0.1 give
  // about 100; a documented status that was never seen has no average at all.
  EXPECT_EQ(list.responses[0].avg_elapsed_ms, (0.1f + 0.1f + 0.1f) / 3.0f * 1000.0f);
  EXPECT_FALSE(list.responses[1].avg_elapsed_ms.has_value());
  EXPECT_EQ(list.responses[2].avg_elapsed_ms, 500.0f);

  const BodyReport& json_body = list.responses[0].bodies.at(0);
  EXPECT_EQ(json_body.media_type, "application/json");
  EXPECT_EQ(json_body.hits, 3u);
  ASSERT_EQ(json_body.keywords.size(), 2u);
  EXPECT_EQ(json_body.keywords[0].schema_path, "/properties/id/type");
  // A response keyword seen both valid (1) and invalid (2) is mixed; /required, seen only invalid,
  // is violating.
  EXPECT_EQ(json_body.keywords[0].state, ResponseKeywordState::mixed);
  EXPECT_EQ(json_body.keywords[0].valid, 1u);
  EXPECT_EQ(json_body.keywords[0].invalid, 2u);
  EXPECT_EQ(json_body.keywords[1].schema_path, "/required");
  EXPECT_EQ(json_body.keywords[1].state, ResponseKeywordState::violating);

  // Statuses missing from the spec go to unexpected_responses with their own hits and timing: 418,
  // seen twice, averages 500 ms and carries no bodies.
  ASSERT_EQ(list.unexpected_responses.size(), 2u);
  EXPECT_EQ(list.unexpected_responses[0].status, "418");
  EXPECT_EQ(list.unexpected_responses[0].hits, 2u);
  EXPECT_EQ(list.unexpected_responses[0].avg_elapsed_ms, 500.0f);
  EXPECT_TRUE(list.unexpected_responses[0].bodies.empty());
  EXPECT_EQ(list.unexpected_responses[1].status, "503");
}

TEST(ReportModelTest, UndocumentedStatusIsWrittenWithoutLeadingZeros) {
  Operation operation;
  // The numeric status is written in plain decimal, so 99 becomes "99". A zero-hit entry, 404
  // here, gets no average, and undocumented statuses add nothing to responses.total.
  operation.response_coverage.unexpected_responses.push_back(unexpected(99, 1, 0.0f));
  operation.response_coverage.unexpected_responses.push_back(unexpected(404, 0, 0.0f));
  OperationReport report = build_operation_report("GET", "/p", operation, std::nullopt);
  EXPECT_EQ(report.unexpected_responses.at(0).status, "99");
  EXPECT_EQ(report.unexpected_responses.at(1).status, "404");
  EXPECT_FALSE(report.unexpected_responses.at(1).avg_elapsed_ms.has_value());
  EXPECT_EQ(report.coverage.responses.total, 0u);
}

TEST(ReportModelTest, WarningsShadowedFirstAndOnlyWhileNeverHit) {
  CoverageModel model = pets_model();
  CoverageReport report = build_report_model(model, WallTime{});
  ASSERT_EQ(report.operations.size(), 4u);
  EXPECT_TRUE(report.operations[0].warnings.empty());

  const OperationReport& remove = report.operations[2];
  EXPECT_EQ(remove.method, "DELETE");
  ASSERT_EQ(remove.warnings.size(), 2u);
  // std::get throws if the alternative differs, so a reversed order fails the test; the shadowed
  // warning also names the path that shadows this operation.
  EXPECT_EQ(std::get<ShadowedWarning>(remove.warnings[0]).by, "/pets/{petId}");
  EXPECT_EQ(std::get<UnroutableWarning>(remove.warnings[1]).reason, UnroutableReason::invalid_param);

  const OperationReport& fetch = report.operations[3];
  ASSERT_EQ(fetch.warnings.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<UnroutableWarning>(fetch.warnings[0]));
}

TEST(ReportModelTest, ErrorsSortedBytewise) {
  Operation operation;
  operation.errors = {"b", "a", "ab", "B", "\xc3\xa9"};
  OperationReport report = build_operation_report("GET", "/p", operation, std::nullopt);
  // The comparison uses raw bytes: uppercase "B" precedes every lowercase string, the prefix "a"
  // precedes "ab", and the bytes 0xC3 0xA9 sort after all ASCII.
  EXPECT_EQ(report.errors, (std::vector<std::string_view>{"B", "a", "ab", "b", "\xc3\xa9"}));
}

// An Operation with nothing in it yields zero totals and no percentages, showing that a percentage
// is omitted, not set to 0, when its total is zero.
TEST(ReportModelTest, EmptyOperationHasZeroCountersAndNoPercents) {
  Operation operation;
  OperationReport report = build_operation_report("GET", "/p", operation, std::nullopt);
  expect_counts(report.coverage.parameters, 0, 0, 0, std::nullopt);
  expect_counts(report.coverage.keywords, 0, 0, 0, std::nullopt);
  EXPECT_FALSE(report.coverage.examples.percent.has_value());
  EXPECT_FALSE(report.coverage.responses.percent.has_value());
  EXPECT_FALSE(report.coverage.response_keywords.percent.has_value());
  EXPECT_TRUE(report.parameters.empty());
  EXPECT_TRUE(report.responses.empty());
  EXPECT_TRUE(report.warnings.empty());
  EXPECT_FALSE(report.operation_id.has_value());
}

TEST(ReportModelTest, SummarySumsOperationsInTableOrder) {
  CoverageModel model = pets_model();
  CoverageReport report = build_report_model(model, WallTime{});
  std::vector<std::string> order;
  for (const OperationReport& operation : report.operations) {
    order.push_back(std::string(operation.method) + " " + std::string(operation.path));
  }
  // Operations follow the fixture's table order, not alphabetical order: GET before POST on /pets,
  // and DELETE before GET on /pets/{id}.
  EXPECT_EQ(order,
            (std::vector<std::string>{"GET /pets", "POST /pets", "DELETE /pets/{id}", "GET /pets/{id}"}));

  const ReportSummary& summary = report.summary;
  // Two of four operations count as covered, giving 50.0.
  EXPECT_EQ(summary.operations.covered, 2u);
  EXPECT_EQ(summary.operations.total, 4u);
  EXPECT_EQ(summary.operations.percent, 50.0);
  expect_counts(summary.parameters, 0, 1, 3, 0.0);
  // Recomputed from the sums, not averaged over the operations.
  expect_counts(summary.keywords, 2, 2, 7, 2.0 / 7.0 * 100.0);
  EXPECT_EQ(summary.examples.percent, 50.0);
  EXPECT_EQ(summary.responses.covered, 2u);
  EXPECT_EQ(summary.responses.total, 4u);
  EXPECT_EQ(summary.response_keywords.total, 4u);
  // Report metadata is taken from the model and the tool; the schema URL is checked only for its
  // suffix.
  EXPECT_EQ(report.schema_location, "specs/pets.yaml");
  EXPECT_EQ(report.version, "1.0");
  EXPECT_EQ(report.veldmark_version, "0.23.4");
  EXPECT_TRUE(report.schema.ends_with("/schemas/coverage-report.v1.json"));
}

// A path with no methods produces no operation reports; the summary keeps zero totals without
// percentages, and schema_location stays empty.
TEST(ReportModelTest, ModelWithoutOperations) {
  CoverageModel model;
  model.paths.emplace_back();
  model.paths.back().path = "/empty";
  CoverageReport report = build_report_model(model, WallTime{});
  EXPECT_TRUE(report.operations.empty());
  EXPECT_EQ(report.summary.operations.total, 0u);
  EXPECT_FALSE(report.summary.operations.percent.has_value());
  EXPECT_FALSE(report.summary.response_keywords.percent.has_value());
  EXPECT_FALSE(report.schema_location.has_value());
}

// next_operation_report yields the same operations, in the same order, as build_report_model, and
// once the iterator is exhausted next() still returns empty.
TEST(ReportModelTest, IteratorYieldsTheSameReportsAsTheWholeModel) {
  CoverageModel model = pets_model();
  CoverageReport report = build_report_model(model, WallTime{});
  OperationReportIterator iterator(model);
  std::size_t n = 0;
  while (auto operation = next_operation_report(iterator)) {
    // Stops the test before it indexes past the end if the iterator yields too many reports.
    ASSERT_LT(n, report.operations.size());
    EXPECT_EQ(operation->method, report.operations[n].method);
    EXPECT_EQ(operation->path, report.operations[n].path);
    EXPECT_EQ(operation->warnings.size(), report.operations[n].warnings.size());
    ++n;
  }
  EXPECT_EQ(n, report.operations.size());
  EXPECT_FALSE(iterator.next().has_value());
}

// Each case damages the method table after add_operation, and build_report_model must then throw
// InvariantError with exactly the expected message; reaching ADD_FAILURE means no check fired.
TEST(ReportModelTest, BrokenMethodTableStopsWithItsMessage) {
  struct Case {
    std::string expected;
    void (*corrupt)(MethodTable&);
  };
  const std::vector<Case> cases = {
      {"Invalid method index", [](MethodTable& table) { table.order[0] = static_cast<http::Method>(5); }},
      {"This operation was inserted", [](MethodTable& table) { table.slots[0].reset(); }},
      {"Missing operation",
       [](MethodTable& table) {
         // Adds a GET entry for every remaining slot index, then writes GET into order at
         // slot_count, which must end in the "Missing operation" failure.
         for (std::size_t i = 1; i < MethodTable::slot_count; ++i) operation_entry(table, http::Method::get);
         table.order[MethodTable::slot_count] = http::Method::get;
       }},
  };
  for (const Case& c : cases) {
    CoverageModel model;
    add_operation(model, "/p", http::Method::get);
    c.corrupt(model.paths[0].methods);
    try {
      build_report_model(model, WallTime{});
      ADD_FAILURE() << "no invariant failure for " << c.expected;
    } catch (const InvariantError& error) {
      EXPECT_EQ(std::string(error.what()), c.expected);
    }
  }
}

struct GeneratedAtCase {
  WallTime time;
  std::string expected;
};

void PrintTo(const GeneratedAtCase& c, std::ostream* os) {
  *os << c.time.seconds << " s " << c.time.nanoseconds << " ns";
}

class GeneratedAtTest : public ::testing::TestWithParam<GeneratedAtCase> {};

TEST_P(GeneratedAtTest, FormatsUtcWithTrimmedNanoseconds) {
  EXPECT_EQ(format_generated_at(GetParam().time), GetParam().expected);
}

// The fraction is written with trailing zeros trimmed, so 250000000 ns becomes .25, and it is
// dropped when zero; 120001 ns keeps its leading zeros as .000120001. A seconds value of -1 with
// 500000000 ns lands half a second before the epoch and is written .5.
INSTANTIATE_TEST_SUITE_P(
    Instants, GeneratedAtTest,
    ::testing::Values(GeneratedAtCase{{0, 0}, "1970-01-01T00:00:00Z"},
                      GeneratedAtCase{{1772352309, 0}, "2026-03-01T08:05:09Z"},
                      GeneratedAtCase{{1772352309, 250000000}, "2026-03-01T08:05:09.25Z"},
                      GeneratedAtCase{{1772352309, 120001}, "2026-03-01T08:05:09.000120001Z"},
                      GeneratedAtCase{{1772352309, 1}, "2026-03-01T08:05:09.000000001Z"},
                      GeneratedAtCase{{1772352309, 999999999}, "2026-03-01T08:05:09.999999999Z"},
                      GeneratedAtCase{{1709251199, 0}, "2024-02-29T23:59:59Z"},
                      GeneratedAtCase{{-1, 500000000}, "1969-12-31T23:59:59.5Z"},
                      GeneratedAtCase{{253402300799, 0}, "9999-12-31T23:59:59Z"}));

TEST(ReportClockTest, ReportIsStampedWithTheGivenTime) {
  CoverageModel model;
  EXPECT_EQ(build_report_model(model, WallTime{1772352309, 250000000}).generated_at,
            "2026-03-01T08:05:09.25Z");
  const std::string now = build_report_model(model).generated_at;
  // Without a time argument the current clock is used, so only the shape is checked: the fraction
  // is optional and must end in a nonzero digit, which matches the trimming rule.
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d*[1-9])?Z)"))) << now;
}
