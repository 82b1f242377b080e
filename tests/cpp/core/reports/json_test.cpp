/*
 * Checks the JSON coverage report text byte for byte. It covers whole documents from
 * write_json_report, single count objects through emit_counts, and single operations through
 * build_operation_report and emit_operation_report, each written into a std::string by a JsonSink.
 * The fixture's pets_model is turned into a report once with build_report_model, then compared
 * operation by operation and as a whole. The tests pin key order, which optional keys appear, the
 * number format of percentages and elapsed times, and string escaping. They also require the
 * tree-based writer to print the same text as the streaming one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/reports/json_report.h"
#include "core/reports/report_emit.h"
#include "fixture.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::reports;
using namespace vt::core::reports::testing;

namespace {

// Zero seconds and zero nanoseconds, so generated_at comes out with no fractional part, as the
// first test shows.
constexpr WallTime kEpoch{0, 0};

// The coverage object of an operation with nothing to count: every total is 0, so every percent is
// null rather than 0.0. It starts at its key and ends with the brace that closes coverage, so
// callers splice it between the hits key and the errors key.
const std::string kZeroCoverage =
    R"("coverage":{"parameters":{"covered":0,"partial":0,"total":0,"percent":null},)"
    R"("keywords":{"covered":0,"partial":0,"total":0,"percent":null},)"
    R"("examples":{"covered":0,"total":0,"percent":null},)"
    R"("responses":{"covered":0,"total":0,"percent":null},)"
    R"("response_keywords":{"reached":0,"violated":0,"total":0,"percent":null}})";

// Serialises one counts value on its own. It is a template so the same helper checks
// CoveredCounts, PartialCounts and ReachedCounts, whose emitted key names differ.
template <typename Counts>
std::string counts_json(const Counts& counts) {
  std::string out;
  JsonSink sink(out);
  emit_counts(counts, sink);
  return out;
}

// Writes a single operation object without the report envelope, so tests can compare it exactly or
// search inside it.
std::string operation_json(const OperationReport& report) {
  std::string out;
  JsonSink sink(out);
  emit_operation_report(report, sink);
  return out;
}

}  // namespace

// An empty model still writes every summary block, each with total 0 and percent null, and an
// empty operations array. schema_location is absent because location was never set.
TEST(JsonReportTest, ModelWithoutOperations) {
  CoverageModel model;
  EXPECT_EQ(write_json_report(model, kEpoch),
            R"({"$schema":"https://veldmark.dev/schemas/coverage-report.v1.json","version":"1.0",)"
            R"("veldmark_version":"0.23.4","generated_at":"1970-01-01T00:00:00Z","summary":{)"
            R"("operations":{"covered":0,"total":0,"percent":null},)"
            R"("parameters":{"covered":0,"partial":0,"total":0,"percent":null},)"
            R"("keywords":{"covered":0,"partial":0,"total":0,"percent":null},)"
            R"("examples":{"covered":0,"total":0,"percent":null},)"
            R"("responses":{"covered":0,"total":0,"percent":null},)"
            R"("response_keywords":{"reached":0,"violated":0,"total":0,"percent":null}},"operations":[]})");
}

TEST(JsonReportTest, SchemaLocationOnlyWithALocation) {
  CoverageModel model;
  model.location = "http://h.example/api.json";
  // The second WallTime field holds nanoseconds: 250000000 prints as .25 with trailing zeros
  // dropped, while the 0 in kEpoch prints no fraction at all.
  const std::string text = write_json_report(model, WallTime{1772352309, 250000000});
  // schema_location sits between the version key and generated_at, so searching for the whole run
  // also checks key order.
  EXPECT_NE(text.find(R"("veldmark_version":"0.23.4","schema_location":"http://h.example/api.json",)"
                      R"("generated_at":"2026-03-01T08:05:09.25Z","summary":)"),
            std::string::npos)
      << text;
  // A reset optional drops the key entirely, while an empty string below is still written, so
  // presence follows has_value and not the content.
  model.location.reset();
  EXPECT_EQ(write_json_report(model, kEpoch).find("schema_location"), std::string::npos);
  model.location = "";  // given, even if empty
  EXPECT_NE(write_json_report(model, kEpoch).find(R"("schema_location":"")"), std::string::npos);
}

// One percentage case: the counts and the exact JSON text expected for percent_of's result.
struct PercentCase {
  std::uint64_t covered;
  std::uint64_t total;
  std::string percent;
};

// gtest calls this overload to name a failing case as covered/total instead of dumping the
// struct's bytes.
void PrintTo(const PercentCase& c, std::ostream* os) { *os << c.covered << "/" << c.total; }

class PercentTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PercentTest, ShortestDigitsWithWholeNumbersAsDecimals) {
  const PercentCase& c = GetParam();
  // The percent is computed once by percent_of and stored in the counts; emit_counts only formats
  // the stored value.
  CoveredCounts counts{c.covered, c.total, percent_of(c.covered, c.total)};
  EXPECT_EQ(counts_json(counts), R"({"covered":)" + std::to_string(c.covered) + R"(,"total":)" +
                                     std::to_string(c.total) + R"(,"percent":)" + c.percent + "}");
}

// Expected texts use the shortest digits that round-trip a double, and whole values keep a .0 so
// they read as decimals. 29/100 expects 28.999999999999996, which matches dividing first and then
// scaling by 100 in double. Near 1e-4 the text stays decimal, while 9.999999999999999e-6 and 1e-6
// switch to exponent form with no .0. A zero total gives null instead of a division.
INSTANTIATE_TEST_SUITE_P(Ratios, PercentTest,
                         ::testing::Values(PercentCase{3, 4, "75.0"}, PercentCase{1, 3, "33.33333333333333"},
                                           PercentCase{2, 3, "66.66666666666666"},
                                           PercentCase{29, 100, "28.999999999999996"},
                                           PercentCase{0, 5, "0.0"}, PercentCase{7, 7, "100.0"},
                                           PercentCase{1, 1000000, "0.00009999999999999999"},
                                           PercentCase{1, 1600, "0.0625"},
                                           PercentCase{1, 10000000, "9.999999999999999e-6"},
                                           PercentCase{1, 100000000, "1e-6"}, PercentCase{0, 0, "null"}));

// Each counts type keeps a fixed key order, and percent is written as given rather than
// recomputed. The last case pairs the largest uint64 with total 0 and a null percent, and expects
// all 20 digits exactly; a trip through double would have changed the final digit.
TEST(JsonReportTest, PartialAndReachedCountsKeyOrder) {
  EXPECT_EQ(counts_json(PartialCounts{1, 2, 4, 25.0}),
            R"({"covered":1,"partial":2,"total":4,"percent":25.0})");
  EXPECT_EQ(counts_json(ReachedCounts{3, 1, 4, 75.0}),
            R"({"reached":3,"violated":1,"total":4,"percent":75.0})");
  EXPECT_EQ(counts_json(ReachedCounts{0, 0, 0, std::nullopt}),
            R"({"reached":0,"violated":0,"total":0,"percent":null})");
  EXPECT_EQ(counts_json(CoveredCounts{std::numeric_limits<std::uint64_t>::max(), 0, std::nullopt}),
            R"({"covered":18446744073709551615,"total":0,"percent":null})");
}

// One elapsed-time case: a response seen count times, its summed elapsed time in seconds, and the
// response object expected in JSON.
struct ElapsedCase {
  std::string name;
  std::uint32_t count;
  float elapsed;
  std::string expected;  // the response object
};

TEST(JsonReportTest, AverageElapsedInSinglePrecision) {
  const float inf = std::numeric_limits<float>::infinity();
  // A hit count of 0 omits the key instead of dividing by zero. Infinity and NaN both print null
  // because JSON has no literal for them. 1e-9 s gives 0.000001 ms in decimal, while 1e-10 s gives
  // 1e-7 and 1e10 s gives 1e13. Float values therefore switch to exponent form at other points
  // than the double percentages, where 1e-6 already prints as 1e-6.
  const std::vector<ElapsedCase> cases = {
      {"0.1 s thrice", 3, 0.1f + 0.1f + 0.1f, R"({"status":"200","hits":3,"avg_elapsed_ms":100.0})"},
      {"a third of a second", 3, 1.0f, R"({"status":"200","hits":3,"avg_elapsed_ms":333.33334})"},
      {"never seen", 0, 0.0f, R"({"status":"200","hits":0})"},
      {"infinite sum", 2, inf, R"({"status":"200","hits":2,"avg_elapsed_ms":null})"},
      {"not a number", 1, std::nanf(""), R"({"status":"200","hits":1,"avg_elapsed_ms":null})"},
      {"tiny", 1, 1e-9f, R"({"status":"200","hits":1,"avg_elapsed_ms":0.000001})"},
      {"tinier", 1, 1e-10f, R"({"status":"200","hits":1,"avg_elapsed_ms":1e-7})"},
      {"huge", 1, 1e10f, R"({"status":"200","hits":1,"avg_elapsed_ms":1e13})"},
  };
  for (const ElapsedCase& c : cases) {
    // All cases share one loop, so SCOPED_TRACE tags any failure with the case's name.
    SCOPED_TRACE(c.name);
    Operation operation;
    // The operation holds only this one documented response, so the responses array must consist
    // of exactly the expected object.
    operation.response_coverage.responses.push_back(response("200", c.count, c.elapsed));
    const std::string text = operation_json(build_operation_report("GET", "/p", operation, std::nullopt));
    EXPECT_NE(text.find(R"("responses":[)" + c.expected + "]"), std::string::npos) << text;
  }
}

// Keys every operation carries: method, path, hits, the coverage block and an errors array, which
// is empty here. operation_id, warnings, parameters and responses are left out when there is
// nothing to list.
TEST(JsonReportTest, OperationWithOnlyTheAlwaysPresentKeys) {
  Operation operation;
  EXPECT_EQ(operation_json(build_operation_report("GET", "/p", operation, std::nullopt)),
            R"({"method":"GET","path":"/p","hits":0,)" + kZeroCoverage + R"(,"errors":[]})");
}

// The first three of pets_model's four operations are compared whole; the size check guards the
// indexing.
TEST(JsonReportTest, FullOperation) {
  CoverageModel model = pets_model();
  CoverageReport report = build_report_model(model, kEpoch);
  ASSERT_EQ(report.operations.size(), 4u);
  // Percentages use covered alone. Parameters with 0 covered and 1 partial of 2 give 0.0, keywords
  // 2 of 6 give 33.33333333333333, and response keywords with 3 reached of 4 give 75.0 despite 2
  // violated. Keyword entries carry valid and invalid counts in the partial, mixed and violating
  // states, none in miss, and a reason in unsupported. A response with 0 hits has no
  // avg_elapsed_ms, and undocumented statuses go in their own array after the documented ones.
  EXPECT_EQ(operation_json(report.operations[0]),
            R"({"method":"GET","path":"/pets","operation_id":"listPets","hits":3,"coverage":{)"
            R"("parameters":{"covered":0,"partial":1,"total":2,"percent":0.0},)"
            R"("keywords":{"covered":2,"partial":2,"total":6,"percent":33.33333333333333},)"
            R"("examples":{"covered":1,"total":2,"percent":50.0},)"
            R"("responses":{"covered":2,"total":3,"percent":66.66666666666666},)"
            R"("response_keywords":{"reached":3,"violated":2,"total":4,"percent":75.0}},)"
            R"("parameters":[{"location":"query","name":"limit","hits":2,)"
            R"("coverage":{"covered":2,"partial":2,"total":5,"percent":40.0},"keywords":[)"
            R"({"schema_path":"/enum","state":"miss"},)"
            R"({"schema_path":"/minimum","state":"partial","valid":2,"invalid":0},)"
            R"({"schema_path":"/multipleOf","state":"partial","valid":1,"invalid":0},)"
            R"({"schema_path":"/pattern","state":"unsupported","reason":"invalid_pattern"}]},)"
            R"({"location":"header","name":"X-Trace","hits":0,)"
            R"("coverage":{"covered":0,"partial":0,"total":1,"percent":0.0},)"
            R"("keywords":[{"schema_path":"/type","state":"miss"}]}],)"
            R"("responses":[{"status":"200","hits":3,"avg_elapsed_ms":100.0,"bodies":[)"
            R"({"media_type":"application/json","hits":3,)"
            R"("coverage":{"reached":3,"violated":2,"total":4,"percent":75.0},"keywords":[)"
            R"({"schema_path":"/properties/id/type","state":"mixed","valid":1,"invalid":2},)"
            R"({"schema_path":"/required","state":"violating","valid":0,"invalid":1}]}]},)"
            R"({"status":"4XX","hits":0},{"status":"default","hits":1,"avg_elapsed_ms":500.0}],)"
            R"("unexpected_responses":[{"status":"418","hits":2,"avg_elapsed_ms":500.0},)"
            R"({"status":"503","hits":1,"avg_elapsed_ms":250.0}],"errors":["a","ab","b"]})");

  // A body parameter carries media_type in place of name, and a documented response never hit
  // lists only status and hits.
  EXPECT_EQ(operation_json(report.operations[1]),
            R"({"method":"POST","path":"/pets","hits":0,"coverage":{)"
            R"("parameters":{"covered":0,"partial":0,"total":1,"percent":0.0},)"
            R"("keywords":{"covered":0,"partial":0,"total":1,"percent":0.0},)"
            R"("examples":{"covered":0,"total":0,"percent":null},)"
            R"("responses":{"covered":0,"total":1,"percent":0.0},)"
            R"("response_keywords":{"reached":0,"violated":0,"total":0,"percent":null}},)"
            R"("parameters":[{"location":"body","media_type":"application/json","hits":0,)"
            R"("coverage":{"covered":0,"partial":0,"total":1,"percent":0.0},)"
            R"("keywords":[{"schema_path":"/type","state":"miss"}]}],)"
            R"("responses":[{"status":"201","hits":0}],"errors":[]})");

  // warnings appears only when there are any, right after hits and before coverage. Each warning
  // is a typed object with its own extra key.
  EXPECT_EQ(operation_json(report.operations[2]),
            R"({"method":"DELETE","path":"/pets/{id}","hits":0,"warnings":[)"
            R"({"type":"shadowed","by":"/pets/{petId}"},{"type":"unroutable","reason":"invalid_param"}],)" +
                kZeroCoverage + R"(,"errors":[]})");
}

// The two write_json_report overloads must agree: one takes the prebuilt CoverageReport, the other
// builds it from the model and a time.
TEST(JsonReportTest, WholeReportWrapsSummaryAndOperations) {
  CoverageModel model = pets_model();
  CoverageReport report = build_report_model(model, kEpoch);
  const std::string text = write_json_report(report);
  EXPECT_EQ(text, write_json_report(model, kEpoch));
  // The summary adds up over all operations: keywords 2 of 7 covered give 28.57142857142857,
  // responses 2 of 4 give 50.0, and operations 2 of 4 give 50.0.
  const std::string head =
      R"({"$schema":"https://veldmark.dev/schemas/coverage-report.v1.json","version":"1.0",)"
      R"("veldmark_version":"0.23.4","schema_location":"specs/pets.yaml",)"
      R"("generated_at":"1970-01-01T00:00:00Z","summary":{)"
      R"("operations":{"covered":2,"total":4,"percent":50.0},)"
      R"("parameters":{"covered":0,"partial":1,"total":3,"percent":0.0},)"
      R"("keywords":{"covered":2,"partial":2,"total":7,"percent":28.57142857142857},)"
      R"("examples":{"covered":1,"total":2,"percent":50.0},)"
      R"("responses":{"covered":2,"total":4,"percent":50.0},)"
      R"("response_keywords":{"reached":3,"violated":2,"total":4,"percent":75.0}},)"
      R"("operations":[)";
  EXPECT_EQ(text.substr(0, head.size()), head);
  std::string operations;
  // The tail must be each operation's standalone JSON joined by commas, followed by the array and
  // document closers. The array therefore adds no whitespace or wrapper of its own.
  for (const OperationReport& operation : report.operations) {
    operations += (operations.empty() ? "" : ",") + operation_json(operation);
  }
  EXPECT_EQ(text.substr(head.size()), operations + "]}");
}

TEST(JsonReportTest, StringsEscapeQuotesBackslashesAndControls) {
  Operation operation;
  operation.errors = {"say \"hi\"\\\t\x1f\b\f\n\r\x01/caf\xc3\xa9"};
  const std::string text = operation_json(build_operation_report("GET", "/a\"b\\c", operation, std::nullopt));
  EXPECT_NE(text.find(R"("path":"/a\"b\\c")"), std::string::npos) << text;
  // The raw literal is split because a raw string cannot hold byte escapes, so the UTF-8 bytes are
  // spliced in as an ordinary literal between the two raw parts.
  EXPECT_NE(text.find(R"("errors":["say \"hi\"\\\t\u001f\b\f\n\r\u0001/caf)"
                      "\xc3\xa9"
                      R"("])"),
            std::string::npos)
      << text;
}

// json_report_tree builds an in-memory value for write_report_json, and that route must print
// exactly what the streaming writer does.
TEST(JsonReportTest, TreeFormWritesTheSameText) {
  CoverageModel model = pets_model();
  CoverageReport report = build_report_model(model, kEpoch);
  EXPECT_EQ(write_report_json(json_report_tree(report)), write_json_report(report));
}
