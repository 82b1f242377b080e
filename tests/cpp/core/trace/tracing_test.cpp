/*
 * Checks how requests are routed to documented operations and counted, how recording is buffered
 * or deferred before tracing, and how query strings are parsed into flat and grouped tables. load
 * wraps a paths object into a document and can turn buffering on. interaction builds a
 * request-only Interaction. hits and total_hits read operation counts back from the model. The
 * query tests compare parse_query with url::form_urlencoded_parse and check the name table at
 * several sizes and after clear().
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/load/model_loader.h"
#include "core/trace/query.h"
#include "core/trace/state.h"
#include "core/trace/tracing.h"
#include "json/reader.h"
#include "url/percent.h"

using namespace vt;
using namespace vt::core;

namespace {

// With buffering true, record_interaction queues into state.buffer.pending, and nothing is traced
// until apply_pending_interactions runs.
CoverageState load(const std::string& paths_json, bool buffering = false) {
  auto document = json::parse_json_text(R"({"openapi": "3.0.0", "paths": )" + paths_json + "}");
  EXPECT_TRUE(document.ok()) << paths_json;
  return new_coverage_state(build_coverage_model(*document, std::nullopt, std::nullopt), buffering,
                            CoverageOptions{std::nullopt, std::nullopt, *document});
}

// The interaction carries no response, so only routing and hit counting are exercised. The
// timestamp defaults to 1.0.
Interaction interaction(const char* method, const std::string& url, double timestamp = 1.0) {
  auto request = http::new_request(http::parse_method_name(method), url, http::HeaderMap(), std::nullopt);
  EXPECT_TRUE(request.ok()) << url;
  return Interaction{std::move(request).value(), std::nullopt, timestamp};
}

// Returns 0 both when the path or method is undeclared and when the operation was never hit.
std::uint64_t hits(const CoverageState& state, const std::string& path, const char* method) {
  const PathItem* item = state.model.find_path(path);
  if (item == nullptr) return 0;
  const Operation* operation = operation_for_method(item->methods, http::parse_method_name(method));
  return operation == nullptr ? 0 : operation->hits;
}

// next_method_operation advances position and ends the loop when it returns nothing, so every
// declared operation of every path is summed. Routing cases use this to prove that no other
// operation was hit.
std::uint64_t total_hits(const CoverageState& state) {
  std::uint64_t total = 0;
  for (const PathItem& item : state.model.paths) {
    std::size_t position = 0;
    while (auto entry = next_method_operation(item.methods, position)) total += entry->second->hits;
  }
  return total;
}

}  // namespace

struct RoutingCase {
  std::string url;
  std::string method;
  std::string expected_path;  // empty: nothing is hit
};

class RoutingTest : public ::testing::TestWithParam<RoutingCase> {};

// The paths mix whole-segment parameters, several parameters in one segment, a literal '#' in a
// path, and a {*rest} segment. trace_interaction is called on the model directly, so the buffer
// plays no part.
TEST_P(RoutingTest, RoutesToTheDocumentedOperation) {
  CoverageState state = load(R"({
    "/users": {"get": {}}, "/users/{id}": {"get": {}}, "/": {"get": {}},
    "/files/{name}.{ext}": {"get": {}}, "/v{major}.{minor}/{id}/x": {"get": {}},
    "/docs#/pets/{id}": {"get": {}}, "/static/{*rest}/x": {"get": {}}})");
  const RoutingCase& c = GetParam();
  trace_interaction(state.model, interaction(c.method.c_str(), c.url));
  if (c.expected_path.empty()) {
    EXPECT_EQ(total_hits(state), 0u) << c.url;
  } else {
    EXPECT_EQ(hits(state, c.expected_path, c.method.c_str()), 1u) << c.url;
    EXPECT_EQ(total_hits(state), 1u) << c.url;
  }
}

// One trailing slash is tolerated but two are not. "/files/.gz" fails because {name} would be
// empty. %23 is decoded and matches the literal '#' template. The query string is ignored. Because
// one template contains '#', a URL fragment stays part of the path, so "/users#frag" routes
// nowhere.
INSTANTIATE_TEST_SUITE_P(
    Requests, RoutingTest,
    ::testing::Values(RoutingCase{"http://h/users", "GET", "/users"},
                      RoutingCase{"http://h/users/", "GET", "/users"},
                      RoutingCase{"http://h/users/5/", "GET", "/users/{id}"},
                      RoutingCase{"http://h/users/5//", "GET", ""}, RoutingCase{"http://h/", "GET", "/"},
                      RoutingCase{"http://h/users", "POST", ""}, RoutingCase{"http://h/nowhere", "GET", ""},
                      RoutingCase{"http://h/files/archive.tar.gz", "GET", "/files/{name}.{ext}"},
                      RoutingCase{"http://h/files/.gz", "GET", ""},
                      RoutingCase{"http://h/files/a.b/", "GET", "/files/{name}.{ext}"},
                      RoutingCase{"http://h/v1.2/7/x", "GET", "/v{major}.{minor}/{id}/x"},
                      RoutingCase{"http://h/v1.2//x", "GET", ""},
                      RoutingCase{"http://h/docs#/pets/1", "GET", "/docs#/pets/{id}"},
                      RoutingCase{"http://h/docs%23/pets/1", "GET", "/docs#/pets/{id}"},
                      RoutingCase{"http://h/users?x=1", "GET", "/users"},
                      // With a fragment template in the document the fragment takes part in routing.
                      RoutingCase{"http://h/users#frag", "GET", ""}));

TEST(TraceInteraction, FirstHitComesFromTheFirstInteraction) {
  CoverageState state = load(R"({"/a": {"get": {}}})");
  // Hits count every call, while first_hit keeps the timestamp of the first, 100.5.
  trace_interaction(state.model, interaction("GET", "http://h/a", 100.5));
  trace_interaction(state.model, interaction("GET", "http://h/a", 200.0));
  const Operation* operation = operation_for_method(state.model.find_path("/a")->methods, http::Method::get);
  EXPECT_EQ(operation->hits, 2u);
  EXPECT_EQ(operation->first_hit, 100.5);
}

// Unbuffered, record_interaction traces at once. A following apply has nothing queued, so the
// count stays 1 and no pending list exists.
TEST(Buffering, UnbufferedRecordingTracesAtOnce) {
  CoverageState state = load(R"({"/a": {"get": {}}})");
  record_interaction(state, interaction("GET", "http://h/a"));
  EXPECT_EQ(hits(state, "/a", "GET"), 1u);
  apply_pending_interactions(state);
  EXPECT_EQ(hits(state, "/a", "GET"), 1u);
  EXPECT_FALSE(state.buffer.pending);
}

// Buffered: three interactions are queued without hits and one apply traces all three. The pending
// list keeps every entry (5 after two more), while applied marks how many were already traced.
// That is why the second apply adds nothing and the third traces only the last two.
TEST(Buffering, PendingEntriesAreAppliedOnceInOrder) {
  CoverageState state = load(R"({"/a": {"get": {}}})", true);
  for (int i = 0; i < 3; ++i) record_interaction(state, interaction("GET", "http://h/a", 10.0 + i));
  EXPECT_EQ(hits(state, "/a", "GET"), 0u);
  apply_pending_interactions(state);
  EXPECT_EQ(hits(state, "/a", "GET"), 3u);
  EXPECT_EQ(state.buffer.applied, 3u);
  apply_pending_interactions(state);
  EXPECT_EQ(hits(state, "/a", "GET"), 3u);
  for (int i = 0; i < 2; ++i) record_interaction(state, interaction("GET", "http://h/a"));
  EXPECT_EQ(state.buffer.pending->size(), 5u);
  EXPECT_EQ(state.buffer.applied, 3u);
  apply_pending_interactions(state);
  EXPECT_EQ(hits(state, "/a", "GET"), 5u);
  const Operation* operation = operation_for_method(state.model.find_path("/a")->methods, http::Method::get);
  EXPECT_EQ(operation->first_hit, 10.0);
}

// defer_interaction keeps a few interactions and traces them together: a full batch is traced
// in recording order, a batch whose bodies pass the byte bound at once, and whatever is left by
// the next apply_pending_interactions, which every reader of the model calls first.
TEST(DeferredTracing, TracesFullBatchesInOrderAndTheRestWhenApplied) {
  CoverageState state = load(R"({"/a": {"get": {}}})");
  // batch - 1 deferrals stay queued without hits. The batch-th, stamped 5.0, fills the batch, and
  // the whole batch is traced in recording order.
  const std::size_t batch = kDeferredInteractions;
  for (std::size_t i = 0; i + 1 < batch; ++i)
    defer_interaction(state, interaction("GET", "http://h/a", 10.0 + i));
  EXPECT_EQ(hits(state, "/a", "GET"), 0u);
  defer_interaction(state, interaction("GET", "http://h/a", 5.0));
  EXPECT_EQ(hits(state, "/a", "GET"), batch);
  EXPECT_TRUE(state.buffer.deferred.empty());
  const Operation* operation = operation_for_method(state.model.find_path("/a")->methods, http::Method::get);
  EXPECT_EQ(operation->first_hit, 10.0);  // the first recorded, not the earliest timestamp

  // One of these two routes nowhere. Apply still empties the deferred list and resets its byte
  // count, and only the /a request adds a hit.
  defer_interaction(state, interaction("GET", "http://h/a"));
  defer_interaction(state, interaction("GET", "http://h/nowhere"));
  EXPECT_EQ(hits(state, "/a", "GET"), batch);
  apply_pending_interactions(state);
  EXPECT_EQ(hits(state, "/a", "GET"), batch + 1);
  EXPECT_TRUE(state.buffer.deferred.empty());
  EXPECT_EQ(state.buffer.deferred_bytes, 0u);
  apply_pending_interactions(state);
  EXPECT_EQ(hits(state, "/a", "GET"), batch + 1);
  EXPECT_FALSE(state.buffer.pending);
}

// A 10-byte request body alone stays deferred. Adding a response body of kDeferredBodyBytes takes
// the queued total past the bound, so both interactions are traced without waiting for a full
// batch.
TEST(DeferredTracing, LargeBodiesAreTracedWithoutWaitingForAFullBatch) {
  CoverageState state = load(R"({"/a": {"post": {}}})");
  Interaction small = interaction("POST", "http://h/a");
  small.request.body = std::string(10, 'x');
  defer_interaction(state, std::move(small));
  EXPECT_EQ(hits(state, "/a", "POST"), 0u);
  Interaction large = interaction("POST", "http://h/a");
  large.response = RecordedResponse{200, http::HeaderMap(), std::string(kDeferredBodyBytes, 'x'), 0.0f};
  defer_interaction(state, std::move(large));
  EXPECT_EQ(hits(state, "/a", "POST"), 2u);
  EXPECT_TRUE(state.buffer.deferred.empty());
}

// With buffering on, deferred interactions go straight to the pending list like recorded ones, and
// the deferred list stays empty.
TEST(DeferredTracing, BufferedMapsQueueAsRecordingDoes) {
  CoverageState state = load(R"({"/a": {"get": {}}})", true);
  for (std::size_t i = 0; i < kDeferredInteractions; ++i)
    defer_interaction(state, interaction("GET", "http://h/a"));
  EXPECT_EQ(hits(state, "/a", "GET"), 0u);
  EXPECT_EQ(state.buffer.pending->size(), kDeferredInteractions);
  EXPECT_TRUE(state.buffer.deferred.empty());
  apply_pending_interactions(state);
  EXPECT_EQ(hits(state, "/a", "GET"), kDeferredInteractions);
}

TEST(ParseQuery, DecodesAndGroupsValues) {
  RequestParts parts;
  // Repeated names keep their values in order. "&&" yields no pair, and a bare "b" gets "". Both +
  // and %20 become spaces, and the invalid escape %ZZ is kept as written. Bracketed names are also
  // grouped into deep_object: "m[b][c]" groups under "m" with the sub-key "b][c". "[x]" and "a[]"
  // form no group, which leaves two groups.
  parse_query(parts, "a=1&a=2&&b&q=a+b%20c&x=%ZZ&filter[color]=red&filter[size]=L&[x]=1&a[]=2&m[b][c]=3",
              true);
  EXPECT_EQ(*parts.query.find("a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(*parts.query.find("b"), (std::vector<std::string>{""}));
  EXPECT_EQ(*parts.query.find("q"), (std::vector<std::string>{"a b c"}));
  EXPECT_EQ(*parts.query.find("x"), (std::vector<std::string>{"%ZZ"}));
  EXPECT_EQ(*parts.query.find("filter[color]"), (std::vector<std::string>{"red"}));
  EXPECT_EQ(*parts.deep_object.at("filter").find("color"), (std::vector<std::string>{"red"}));
  EXPECT_EQ(*parts.deep_object.at("filter").find("size"), (std::vector<std::string>{"L"}));
  EXPECT_EQ(*parts.deep_object.at("m").find("b][c"), (std::vector<std::string>{"3"}));
  EXPECT_EQ(parts.deep_object.count("a"), 0u);
  EXPECT_EQ(parts.deep_object.size(), 2u);

  RequestParts flat;
  // With the grouping flag off, a bracketed name goes only into the flat table.
  parse_query(flat, "filter[color]=red", false);
  EXPECT_TRUE(flat.deep_object.empty());
  EXPECT_NE(flat.query.find("filter[color]"), nullptr);
  RequestParts none;
  parse_query(none, std::nullopt, true);
  EXPECT_TRUE(none.query.empty());
}

// The flat table holds what the form decoding gives, pair by pair, whether a text is taken as it
// stands or decoded, and whether or not bracketed names are grouped too.
class ParseQueryAsFormDecoded : public testing::TestWithParam<std::string> {};

// The expected table is built from form_urlencoded_parse itself. Each value is appended under the
// first occurrence of its name, and names keep the order of first appearance. Both settings of the
// grouping flag must give the same flat table.
TEST_P(ParseQueryAsFormDecoded, HoldsEachDecodedPairInOrder) {
  std::vector<std::pair<std::string, std::vector<std::string>>> expected;
  for (auto& [name, value] : url::form_urlencoded_parse(GetParam())) {
    auto known = std::find_if(expected.begin(), expected.end(),
                              [&](const auto& entry) { return entry.first == name; });
    if (known == expected.end()) known = expected.insert(expected.end(), {name, {}});
    known->second.push_back(value);
  }
  for (bool deep_object : {false, true}) {
    RequestParts parts;
    parse_query(parts, GetParam(), deep_object);
    ASSERT_EQ(parts.query.entries().size(), expected.size()) << deep_object;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(parts.query.entries()[i].first, expected[i].first) << deep_object;
      EXPECT_EQ(parts.query.entries()[i].second, expected[i].second) << deep_object;
    }
  }
}

// The texts cover empty input, empty names and values, '=' inside values, bytes that are not
// UTF-8, and truncated escapes such as "q=%" and "q=%2".
INSTANTIATE_TEST_SUITE_P(Texts, ParseQueryAsFormDecoded,
                         testing::Values("", "&", "a", "a=", "=v", "a=1&a=2&&b&q=a+b%20c&x=%ZZ",
                                         "n%61me=v%61lue&name=2", "a+b=c+d",
                                         "caf\xc3\xa9=cr\xc3\xa8me&\xff=\xfe", "k=%E2%82%AC&k=%FF",
                                         "a=b=c&a==&&&a", "q=%", "q=%2",
                                         "filter[color]=red&filter[size]=L&[x]=1&a[]=2"));

// A few names are searched in order, more are indexed: either way each name keeps its values in
// order and the names their order of first appearance, across the change from one to the other.
class QueryTableAtEverySize : public testing::TestWithParam<int> {};

// Writes every name twice, one round after the other. repeated_query(2, "n", "") gives
// "n0=0&n1=0&n0=1&n1=1&", and the trailing '&' adds no pair.
std::string repeated_query(int names, const std::string& prefix, const std::string& value) {
  std::string query;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < names; ++i)
      query += prefix + std::to_string(i) + "=" + value + std::to_string(round) + "&";
  }
  return query;
}

// Each name n0 to n(names-1) must appear once, in order, holding {"0", "1"}. The lookups of "n",
// the next name and "m0" must miss, so nothing from an earlier query survives clear().
void expect_grouped(const RequestParts& parts, int names) {
  ASSERT_EQ(parts.query.entries().size(), static_cast<std::size_t>(names));
  for (int i = 0; i < names; ++i) {
    EXPECT_EQ(parts.query.entries()[static_cast<std::size_t>(i)].first, "n" + std::to_string(i));
    const std::vector<std::string>* values = parts.query.find("n" + std::to_string(i));
    ASSERT_NE(values, nullptr) << i;
    EXPECT_EQ(*values, (std::vector<std::string>{"0", "1"})) << i;
  }
  EXPECT_EQ(parts.query.find("n"), nullptr);
  EXPECT_EQ(parts.query.find("n" + std::to_string(names)), nullptr);
  EXPECT_EQ(parts.query.find("m0"), nullptr);
}

TEST_P(QueryTableAtEverySize, GroupsValuesByName) {
  RequestParts parts;
  parse_query(parts, repeated_query(GetParam(), "n", ""), false);
  expect_grouped(parts, GetParam());
}

// A table cleared keeps room for the next query: whatever the earlier one held (fewer or more
// names, searched in order or indexed, texts past what is kept, the same names), nothing of it
// shows in the next.
TEST_P(QueryTableAtEverySize, ClearedAfterAnyEarlierQuery) {
  // Earlier queries differ from the next one in size, value length (5000 characters), overlapping
  // names with other values, interleaved names, and a bracketed name that fills deep_object.
  const std::vector<std::string> earlier{repeated_query(1, "m", "old"),
                                         repeated_query(9, "m", "old"),
                                         repeated_query(30, "m", "old"),
                                         repeated_query(3, "m", std::string(5000, 'x')),
                                         repeated_query(GetParam(), "n", "old"),
                                         "n0=a&m0=b&n0=c",
                                         "f[k]=v&n0=x"};
  for (const std::string& before : earlier) {
    RequestParts parts;
    parse_query(parts, before, true);
    parts.clear();
    EXPECT_TRUE(parts.query.empty());
    parse_query(parts, repeated_query(GetParam(), "n", ""), false);
    expect_grouped(parts, GetParam());
    parts.clear();
    EXPECT_TRUE(parts.deep_object.empty());
  }
}

// Each size runs both tests above.
INSTANTIATE_TEST_SUITE_P(OrderedAndIndexed, QueryTableAtEverySize, testing::Values(1, 8, 9, 30));

TEST(DottedQueryEntries, CollectsSubKeysInOrderOfAppearance) {
  RequestParts parts;
  // "obj." has an empty sub-key and "objx.c" does not start with "obj.", so neither is collected.
  // The repeated obj.b yields only its first value, 2.
  parse_query(parts, "obj.b=2&obj.a=1&obj.=3&objx.c=4&obj.b=5", false);
  auto entries = dotted_query_entries(parts.query, "obj");
  ASSERT_TRUE(entries);
  std::vector<std::pair<std::string_view, std::string_view>> expected{{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(*entries, expected);
  // With no dotted entry for the name, the result is empty and tests false.
  EXPECT_FALSE(dotted_query_entries(parts.query, "none"));
}
