/*
 * Checks the report views built from a CoverageModel. coverage_gaps and uncovered_keywords flatten
 * the model into ordered records, and the matching *_tree functions turn those records into
 * ReportValue trees. write_report_json renders each tree as compact JSON, which the tests compare
 * line by line. check_thresholds compares the percentages in the CoverageStatistics from
 * compute_statistics against optional per-dimension minimums. Operation lookup, the operation,
 * summary and statistics trees, and TreeBuilder are checked for key order, numeric kinds and how
 * non-finite floats are kept.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/reports/json_report.h"
#include "core/reports/views.h"
#include "fixture.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::reports;
using namespace vt::core::reports::testing;

namespace {

// Returns an object's keys in the order members() yields them, so the tests below can tell
// insertion order from sorted order.
std::vector<std::string> keys_of(const ReportValue& object) {
  std::vector<std::string> keys;
  for (const auto& member : object.members()) keys.push_back(member.first);
  return keys;
}

// One line per gap: its dictionary as compact JSON.
std::vector<std::string> gap_lines(const CoverageModel& model) {
  std::vector<CoverageGap> gaps = coverage_gaps(model);
  std::vector<std::string> lines;
  // Each item is written on its own, so a failed comparison shows which gap differs, and the lines
  // keep the tree's item order.
  const ReportValue tree = coverage_gaps_tree(gaps);
  for (const ReportValue& gap : tree.items()) lines.push_back(write_report_json(gap));
  return lines;
}

std::vector<std::string> uncovered_lines(const CoverageModel& model) {
  std::vector<UncoveredKeyword> keywords = uncovered_keywords(model);
  std::vector<std::string> lines;
  // Same as gap_lines, for the uncovered keyword records.
  const ReportValue tree = uncovered_keywords_tree(keywords);
  for (const ReportValue& keyword : tree.items()) lines.push_back(write_report_json(keyword));
  return lines;
}

}  // namespace

// Operations come by path, then method name: GET and POST under /pets before DELETE under
// /pets/{id}. Within GET /pets the response gap comes first, then the uncovered X-Trace header,
// then limit's keyword gaps by schema path, with its example_unseen last. A never-hit operation
// starts with operation_unseen. Satisfiability is written as a word such as Normal or Negative.
TEST(CoverageGapsTest, FixtureGapsInOrder) {
  CoverageModel model = pets_model();
  EXPECT_EQ(
      gap_lines(model),
      (std::vector<std::string>{
          R"({"kind":"response_uncovered","method":"GET","path":"/pets","status_code":"4XX"})",
          R"({"kind":"parameter_uncovered","method":"GET","path":"/pets","location":"header","parameter":"X-Trace"})",
          R"({"kind":"keyword_miss","method":"GET","path":"/pets","location":"query","parameter":"limit",)"
          R"("schema_path":"/enum","satisfiability":"Normal"})",
          R"({"kind":"keyword_needs_invalid","method":"GET","path":"/pets","location":"query","parameter":"limit",)"
          R"("schema_path":"/minimum","satisfiability":"Normal"})",
          R"({"kind":"keyword_needs_invalid","method":"GET","path":"/pets","location":"query","parameter":"limit",)"
          R"("schema_path":"/multipleOf","satisfiability":"Negative"})",
          R"({"kind":"example_unseen","method":"GET","path":"/pets","location":"query","parameter":"limit"})",
          R"({"kind":"operation_unseen","method":"POST","path":"/pets"})",
          R"({"kind":"response_uncovered","method":"POST","path":"/pets","status_code":"201"})",
          R"({"kind":"parameter_uncovered","method":"POST","path":"/pets","location":"body",)"
          R"("parameter":"application/json"})",
          R"({"kind":"operation_unseen","method":"DELETE","path":"/pets/{id}"})",
      }));
}

// An operation with no hits gives operation_unseen first. Then comes one response_uncovered per
// registered response in registration order, so 404 stays before 2XX, then default because
// has_default is set, then parameter_uncovered. The parameter's /type keyword at 0/0 gives no
// keyword_miss here; only the parameter itself is reported.
TEST(CoverageGapsTest, NeverHitOperationListsResponsesInOrderThenParameters) {
  CoverageModel model;
  Operation& operation = add_operation(model, "/a", http::Method::get);
  operation.response_coverage.responses.push_back(response("404", 0));
  operation.response_coverage.responses.push_back(response("2XX", 0));
  operation.response_coverage.has_default = true;
  operation.parameters.push_back(
      parameter(ParameterLocation::query, "q", keyword_map({{"/type", keyword(0, 0)}})));
  EXPECT_EQ(
      gap_lines(model),
      (std::vector<std::string>{
          R"({"kind":"operation_unseen","method":"GET","path":"/a"})",
          R"({"kind":"response_uncovered","method":"GET","path":"/a","status_code":"404"})",
          R"({"kind":"response_uncovered","method":"GET","path":"/a","status_code":"2XX"})",
          R"({"kind":"response_uncovered","method":"GET","path":"/a","status_code":"default"})",
          R"({"kind":"parameter_uncovered","method":"GET","path":"/a","location":"query","parameter":"q"})",
      }));
}

// The expected order is the byte order of the path: "/A" comes before "/a" because uppercase
// letters sort first, and "/a" comes before "/a/b". Ties go by alphabetical method name, so
// DELETE, GET, QUERY under /a.
TEST(CoverageGapsTest, SortedByPathThenMethodName) {
  CoverageModel model;
  // Registered in the reverse of the expected order.
  add_operation(model, "/a/b", http::Method::get);
  add_operation(model, "/a", http::Method::query);
  add_operation(model, "/a", http::Method::get);
  add_operation(model, "/a", http::Method::delete_);
  add_operation(model, "/A", http::Method::post);
  std::vector<std::string> order;
  // Each of these bare operations gives exactly one gap, so this list holds one entry per
  // operation.
  for (const CoverageGap& gap : coverage_gaps(model)) {
    order.push_back(gap.path + " " + std::string(http::method_name(gap.method)));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"/A POST", "/a DELETE", "/a GET", "/a QUERY", "/a/b GET"}));
}

// One row of the judgement table: the keyword's valid and invalid counts, its polarity, and the
// gap kind and uncovered state expected for it. nullopt means no record at all.
struct KeywordJudgementCase {
  std::uint64_t valid;
  std::uint64_t invalid;
  Polarity polarity;
  std::optional<GapKind> gap;
  std::optional<UncoveredState> uncovered;
};

// Lets gtest print a failing row readably; polarity is shown as its underlying integer.
void PrintTo(const KeywordJudgementCase& c, std::ostream* os) {
  *os << "valid " << c.valid << ", invalid " << c.invalid << ", polarity " << static_cast<int>(c.polarity);
}

class KeywordJudgementTest : public ::testing::TestWithParam<KeywordJudgementCase> {};

// Feeds a single keyword through both views and requires them to agree. The operation has one hit
// and the map is built with a second argument of 1. The assertions leave no room for an
// operation_unseen or parameter_uncovered record, so only the keyword's own judgement is tested.
TEST_P(KeywordJudgementTest, GapsAndUncoveredKeywordsAgree) {
  const KeywordJudgementCase& c = GetParam();
  CoverageModel model;
  Operation& operation = add_operation(model, "/p", http::Method::get);
  operation.hits = 1;
  operation.parameters.push_back(parameter(
      ParameterLocation::query, "q", keyword_map({{"/k", keyword(c.valid, c.invalid, c.polarity)}}, 1)));

  std::vector<CoverageGap> gaps = coverage_gaps(model);
  if (c.gap) {
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].kind, *c.gap);
    EXPECT_EQ(gaps[0].schema_path, "/k");
    // satisfiability carries the polarity's underlying value as a byte, so the two enums must stay
    // aligned.
    EXPECT_EQ(gaps[0].satisfiability, static_cast<std::uint8_t>(c.polarity));
  } else {
    EXPECT_TRUE(gaps.empty());
  }
  std::vector<UncoveredKeyword> keywords = uncovered_keywords(model);
  if (c.uncovered) {
    ASSERT_EQ(keywords.size(), 1u);
    EXPECT_EQ(keywords[0].state, *c.uncovered);
  } else {
    EXPECT_TRUE(keywords.empty());
  }
}

// With no hits at all the keyword is a miss, whatever its polarity. Otherwise valid_only is
// settled by one valid hit and invalid_only by one invalid hit, while both needs one of each. So
// 1/0 with both or invalid_only still needs an invalid value, 0/2 with both or valid_only still
// needs a valid one, and 4/2 with both gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Counters, KeywordJudgementTest,
    ::testing::Values(
        KeywordJudgementCase{0, 0, Polarity::both, GapKind::keyword_miss, UncoveredState::miss},
        KeywordJudgementCase{0, 0, Polarity::invalid_only, GapKind::keyword_miss, UncoveredState::miss},
        KeywordJudgementCase{1, 0, Polarity::both, GapKind::keyword_needs_invalid,
                             UncoveredState::needs_invalid},
        KeywordJudgementCase{1, 0, Polarity::valid_only, std::nullopt, std::nullopt},
        KeywordJudgementCase{1, 0, Polarity::invalid_only, GapKind::keyword_needs_invalid,
                             UncoveredState::needs_invalid},
        KeywordJudgementCase{0, 2, Polarity::both, GapKind::keyword_needs_valid, UncoveredState::needs_valid},
        KeywordJudgementCase{0, 2, Polarity::valid_only, GapKind::keyword_needs_valid,
                             UncoveredState::needs_valid},
        KeywordJudgementCase{0, 2, Polarity::invalid_only, std::nullopt, std::nullopt},
        KeywordJudgementCase{4, 2, Polarity::both, std::nullopt, std::nullopt}));

// Only plain keyword entries are judged. The root pointer, /$ref, and entries of the alternative,
// schema_node, untraceable and example kinds give neither a gap nor an uncovered keyword, even
// when their counters are zero.
TEST(CoverageGapsTest, RootAndRefEntriesAndOtherKindsGiveNoGap) {
  CoverageModel model;
  Operation& operation = add_operation(model, "/p", http::Method::get);
  operation.hits = 1;
  operation.parameters.push_back(parameter(ParameterLocation::query, "q",
                                           keyword_map({{"", keyword(0, 0)},
                                                        {"/$ref", keyword(0, 0)},
                                                        {"/enum/0", entry_of(EntryKind::alternative, 0)},
                                                        {"/items", entry_of(EntryKind::schema_node, 0)},
                                                        {"/pattern", entry_of(EntryKind::untraceable, 0)},
                                                        {"/example", entry_of(EntryKind::example, 3)}},
                                                       1)));
  EXPECT_TRUE(coverage_gaps(model).empty());
  EXPECT_TRUE(uncovered_keywords(model).empty());
}

// Unlike the gap list, parameters that were never present, such as the X-Trace header and the POST
// body, appear here with their keywords marked miss. example_unseen and operation_unseen have no
// counterpart here. X-Trace comes before limit, as uppercase letters sort before lowercase ones.
TEST(UncoveredKeywordsTest, IncludesNeverPresentParametersSortedByName) {
  CoverageModel model = pets_model();
  EXPECT_EQ(
      uncovered_lines(model),
      (std::vector<std::string>{
          R"({"method":"GET","path":"/pets","location":"header","parameter":"X-Trace","schema_path":"/type",)"
          R"("state":"miss","satisfiability":"Normal"})",
          R"({"method":"GET","path":"/pets","location":"query","parameter":"limit","schema_path":"/enum",)"
          R"("state":"miss","satisfiability":"Normal"})",
          R"({"method":"GET","path":"/pets","location":"query","parameter":"limit","schema_path":"/minimum",)"
          R"("state":"needs_invalid","satisfiability":"Normal"})",
          R"({"method":"GET","path":"/pets","location":"query","parameter":"limit",)"
          R"("schema_path":"/multipleOf","state":"needs_invalid","satisfiability":"Negative"})",
          R"({"method":"POST","path":"/pets","location":"body","parameter":"application/json",)"
          R"("schema_path":"/type","state":"miss","satisfiability":"Normal"})",
      }));
}

// A named set of minimums and the violations it should produce, each formatted with %g, so 2/7 of
// keywords shows as 28.5714.
struct ThresholdCase {
  std::string name;
  Thresholds thresholds;
  std::vector<std::string> expected;  // "dimension actual minimum"
};

// A dimension is reported only when its actual percentage is strictly below a given minimum.
// Minimums are listed as operations, parameters, keywords, examples, responses, then response
// keywords. So "met exactly" gives nothing, because 50 is not below 50, while 50.5 for responses
// does fail. 1.0 fails against 0 full parameters, and -1 or 0 cannot exceed 50 or 0.
TEST(CheckThresholdsTest, ReportsDimensionsStrictlyBelowTheirMinimum) {
  CoverageModel model = pets_model();
  // operations 2/4, parameters 0/3 full, keywords 2/7 full, examples 1/2, responses 2/4, response
  // keywords 3/4 reached.
  CoverageStatistics statistics = compute_statistics(model.paths);
  // Every comparison with NaN is false, so a NaN minimum can never mark a dimension as below.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<ThresholdCase> cases = {
      {"no minimum given", {}, {}},
      {"met exactly", {50.0, std::nullopt, std::nullopt, 50.0, 50.0, 75.0}, {}},
      {"every dimension",
       {100.0, 1.0, 30.0, 60.0, 50.5, 80.0},
       {"operations 50 100", "parameters 0 1", "keywords 28.5714 30", "examples 50 60", "responses 50 50.5",
        "response_keywords 75 80"}},
      {"only response keywords",
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 76.0},
       {"response_keywords 75 76"}},
      {"NaN never violates", {nan, nan, nan, nan, nan, nan}, {}},
      {"negative and zero minimums", {-1.0, 0.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {}},
  };
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    for (const ThresholdViolation& violation : check_thresholds(statistics, c.thresholds)) {
      // Room for the dimension word and two %g numbers; snprintf would cut anything longer.
      char buffer[96];
      std::snprintf(buffer, sizeof buffer, "%s %g %g",
                    std::string(dimension_word(violation.dimension)).c_str(), violation.actual,
                    violation.minimum);
      lines.push_back(buffer);
    }
    EXPECT_EQ(lines, c.expected);
  }
}

// A dimension whose total is zero is skipped, even at a minimum of 100. The empty model has no
// totals at all. In the second model only operations have items, and three hit out of four gives
// 75, the single violation.
TEST(CheckThresholdsTest, DimensionWithoutItemsIsSkipped) {
  CoverageModel empty;
  Thresholds all{100.0, 100.0, 100.0, 100.0, 100.0, 100.0};
  EXPECT_TRUE(check_thresholds(compute_statistics(empty.paths), all).empty());

  CoverageModel model;
  for (int i = 0; i < 4; ++i) {
    // Only the first operation stays unhit.
    add_operation(model, "/p" + std::to_string(i), http::Method::get).hits = i == 0 ? 0 : 1;
  }
  std::vector<ThresholdViolation> violations = check_thresholds(compute_statistics(model.paths), all);
  ASSERT_EQ(violations.size(), 1u);  // only operations have a total
  // Doubles are written with a trailing .0, as 75.0 and 100.0.
  EXPECT_EQ(write_report_json(threshold_violations_tree(violations)),
            R"([{"dimension":"operations","actual":75.0,"minimum":100.0}])");
}

// A lookup request and the method the report should carry; nullopt means no report is expected.
struct LookupCase {
  std::string method;
  std::string path;
  std::optional<std::string> found_method;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.method << " " << c.path; }

class OperationLookupTest : public ::testing::TestWithParam<LookupCase> {};

// The path must match the registered template exactly, so /pets/ and /PETS find nothing. The
// method matches regardless of case, and the report keeps the caller's spelling, such as get or
// Post. PUT, FETCH and an empty method find nothing.
TEST_P(OperationLookupTest, FindsByExactPathAndCaseInsensitiveMethod) {
  const LookupCase& c = GetParam();
  CoverageModel model = pets_model();
  std::optional<OperationReport> report = find_operation_report(model, c.method, c.path);
  ASSERT_EQ(report.has_value(), c.found_method.has_value());
  if (!report) return;
  EXPECT_EQ(report->method, *c.found_method);
  EXPECT_EQ(report->path, c.path);
}

INSTANTIATE_TEST_SUITE_P(Requests, OperationLookupTest,
                         ::testing::Values(LookupCase{"get", "/pets", "get"},
                                           LookupCase{"GET", "/pets", "GET"},
                                           LookupCase{"Post", "/pets", "Post"},
                                           LookupCase{"FETCH", "/pets", {}}, LookupCase{"GET", "/pets/", {}},
                                           LookupCase{"PUT", "/pets", {}}, LookupCase{"get", "/PETS", {}},
                                           LookupCase{"", "/pets", {}}));

// The DELETE /pets/{id} report carries two warnings. The second holds an UnroutableWarning with
// reason invalid_param; std::get throws if it holds another alternative.
TEST(OperationLookupTest, CarriesTheUnroutableWarning) {
  CoverageModel model = pets_model();
  std::optional<OperationReport> report = find_operation_report(model, "delete", "/pets/{id}");
  ASSERT_TRUE(report);
  ASSERT_EQ(report->warnings.size(), 2u);
  EXPECT_EQ(std::get<UnroutableWarning>(report->warnings[1]).reason, UnroutableReason::invalid_param);
}

// Keys keep a fixed order, and the third report has warnings but lacks operation_id, parameters,
// responses and unexpected_responses. Numbers are stored unrounded and in their own kinds:
// avg_elapsed_ms as a 32-bit float, percentages as the exact double 2/6*100, and counts as
// unsigned integers. A percent with nothing to count is null.
TEST(ReportTreeTest, OperationKeysInOrderAndNumbersUnformatted) {
  CoverageModel model = pets_model();
  std::vector<OperationReport> reports = operation_reports(model);
  ASSERT_EQ(reports.size(), 4u);
  ReportValue list = operation_reports_tree(reports);
  ASSERT_EQ(list.kind(), ReportValue::Kind::sequence);
  EXPECT_EQ(list.sequence_kind(), SequenceKind::list);
  ASSERT_EQ(list.items().size(), 4u);

  const ReportValue& first = list.items()[0];
  EXPECT_EQ(keys_of(first),
            (std::vector<std::string>{"method", "path", "operation_id", "hits", "coverage", "parameters",
                                      "responses", "unexpected_responses", "errors"}));
  EXPECT_EQ(keys_of(*first.find("coverage")), (std::vector<std::string>{"parameters", "keywords", "examples",
                                                                        "responses", "response_keywords"}));
  const ReportValue& ok = first.find("responses")->items()[0];
  EXPECT_EQ(ok.find("avg_elapsed_ms")->kind(), ReportValue::Kind::float32);
  EXPECT_EQ(ok.find("avg_elapsed_ms")->as_float(), 100.0f);
  EXPECT_EQ(first.find("coverage")->find("keywords")->find("percent")->as_double(), 2.0 / 6.0 * 100.0);
  EXPECT_TRUE(first.find("coverage")->find("parameters")->find("covered")->kind() ==
              ReportValue::Kind::unsigned_integer);

  const ReportValue& remove = list.items()[2];
  EXPECT_EQ(keys_of(remove),
            (std::vector<std::string>{"method", "path", "hits", "warnings", "coverage", "errors"}));
  EXPECT_TRUE(remove.find("coverage")->find("examples")->find("percent")->is_null());
  EXPECT_EQ(keys_of(remove.find("warnings")->items()[1]), (std::vector<std::string>{"type", "reason"}));
}

// An infinite average stays infinite in the tree; it only becomes null when write_report_json
// renders it.
TEST(ReportTreeTest, NonFiniteFloatsStayInTheTree) {
  Operation operation;
  operation.response_coverage.responses.push_back(response("200", 1, std::numeric_limits<float>::infinity()));
  OperationReport report = build_operation_report("GET", "/p", operation, std::nullopt);
  ReportValue tree = operation_report_tree(report);
  const ReportValue& average = *tree.find("responses")->items()[0].find("avg_elapsed_ms");
  EXPECT_TRUE(std::isinf(average.as_float()));
  EXPECT_NE(write_report_json(tree).find(R"("avg_elapsed_ms":null)"), std::string::npos);
}

// Fixed metadata keys come before summary and operations. The summary subtree renders the same as
// summary_tree called on another report model built from the same inputs.
TEST(ReportTreeTest, JsonReportTreeTopLevelKeys) {
  CoverageModel model = pets_model();
  ReportValue tree = json_report_tree(build_report_model(model, WallTime{}));
  EXPECT_EQ(keys_of(tree),
            (std::vector<std::string>{"$schema", "version", "veldmark_version", "schema_location",
                                      "generated_at", "summary", "operations"}));
  EXPECT_EQ(keys_of(*tree.find("summary")),
            (std::vector<std::string>{"operations", "parameters", "keywords", "examples", "responses",
                                      "response_keywords"}));
  EXPECT_EQ(write_report_json(summary_tree(build_report_model(model, WallTime{}).summary)),
            write_report_json(*tree.find("summary")));
}

// Each statistics dimension has its own key set. Timelines are lists of (double, unsigned) tuples
// written as nested JSON arrays, and the first operations point is (100.0, 2). response_keywords
// has no timeline, and the elapsed total is kept as a 32-bit float.
TEST(ReportTreeTest, StatisticsWithTimelineTuples) {
  CoverageModel model = pets_model();
  ReportValue tree = statistics_tree(compute_statistics(model.paths));
  EXPECT_EQ(keys_of(tree), (std::vector<std::string>{"operations", "parameters", "keywords", "examples",
                                                     "responses", "response_keywords"}));
  EXPECT_EQ(keys_of(*tree.find("parameters")),
            (std::vector<std::string>{"positive", "negative", "partial", "full", "total", "timeline"}));
  EXPECT_EQ(keys_of(*tree.find("responses")),
            (std::vector<std::string>{"seen", "total", "elapsed_total_seconds", "timeline"}));
  EXPECT_EQ(tree.find("responses")->find("elapsed_total_seconds")->kind(), ReportValue::Kind::float32);
  const ReportValue& point = tree.find("operations")->find("timeline")->items().at(0);
  EXPECT_EQ(point.sequence_kind(), SequenceKind::tuple);
  EXPECT_EQ(point.items().at(0).as_double(), 100.0);
  EXPECT_EQ(point.items().at(1).as_uint(), 2u);
  EXPECT_EQ(write_report_json(*tree.find("response_keywords")), R"({"reached":3,"violated":2,"total":4})");
  EXPECT_EQ(write_report_json(*tree.find("keywords")->find("timeline")), "[[101.0,1],[102.0,1]]");
}

// Drives TreeBuilder by hand. Keys stay in the order given, and empty objects and lists nest
// inside a list. string_value stores the raw newline, which the writer escapes as \n. take hands
// over the built value, and a second take yields null.
TEST(ReportTreeTest, BuilderHandlesNestingAndScalars) {
  TreeBuilder builder;
  builder.begin_object(0);
  builder.key("z");
  builder.int_value(-3);
  builder.key("a");
  builder.begin_sequence(SequenceKind::list, 0);
  builder.bool_value(true);
  builder.begin_object(0);
  builder.end_object();
  builder.begin_sequence(SequenceKind::list, 0);
  builder.end_sequence();
  builder.null_value();
  builder.end_sequence();
  builder.key("s");
  builder.string_value("x\ny");
  builder.end_object();
  ReportValue value = builder.take();
  EXPECT_EQ(keys_of(value), (std::vector<std::string>{"z", "a", "s"}));  // not sorted
  EXPECT_EQ(write_report_json(value), R"({"z":-3,"a":[true,{},[],null],"s":"x\ny"})");
  EXPECT_TRUE(builder.take().is_null());
}
