/*
 * Checks how build_coverage_model turns a parsed document into a CoverageModel. It picks the base
 * path from the argument, a Swagger 2 basePath or the first server URL, registers each path and
 * HTTP method in sorted order, and merges path-item references. The MethodTable helpers are tested
 * on their own, including insertion order, the nine-entry limit and the InvariantError messages
 * thrown by broken tables. Other tests cover the server URL and variable helpers, schema dialect
 * detection and coverage-state error buffering, and a final suite loads sample documents and
 * counts paths and operations. The anonymous-namespace helpers flatten a model into plain vectors
 * so tests can compare them with EXPECT_EQ.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/load/model_loader.h"
#include "core/load/schema_dialect.h"
#include "core/load/server_url.h"
#include "core/model.h"
#include "core/trace/state.h"
#include "json/reader.h"
#include "test_support.h"
#include "util/invariant.h"
#include "yaml/reader.h"

using namespace vt;
using namespace vt::core;

namespace {

// A parse failure is recorded as a non-fatal test failure that shows the parser message and the
// text. An empty json::Value is then returned, so the test still runs and its later expectations
// fail with their own messages.
json::Value parse(const std::string& text) {
  auto value = json::parse_json_text(text);
  EXPECT_TRUE(value.ok()) << (value.ok() ? "" : value.message()) << "\n" << text;
  return value.ok() ? std::move(value).value() : json::Value();
}

// Keys come out in the model's own order, so comparing with a literal vector also checks the
// sorted registration order.
std::vector<std::string> path_keys(const CoverageModel& model) {
  std::vector<std::string> keys;
  for (const PathItem& item : model.paths) keys.push_back(item.path);
  return keys;
}

// next_method_operation advances position and returns an empty result after the last entry. A
// method inserted twice, as in the path-item reference test, therefore appears twice in the list.
std::vector<std::string> method_names(const MethodTable& table) {
  std::vector<std::string> names;
  std::size_t position = 0;
  while (auto entry = next_method_operation(table, position))
    names.emplace_back(http::method_name(entry->first));
  return names;
}

// Sums the table sizes of all paths, so duplicate method entries within one path each count as an
// operation.
std::size_t operation_count(const CoverageModel& model) {
  std::size_t n = 0;
  for (const PathItem& item : model.paths) n += item.methods.size();
  return n;
}

}  // namespace

// argument is the explicit base path given to build_coverage_model, and nullopt means none was
// given. expected nullopt means the model has no base path, which is distinct from an empty
// string.
struct BasePathCase {
  std::string document;
  std::optional<std::string> argument;
  std::optional<std::string> expected;
};

class BasePathTest : public ::testing::TestWithParam<BasePathCase> {};

TEST_P(BasePathTest, TakesTheBasePathFromArgumentOrDocument) {
  const BasePathCase& c = GetParam();
  CoverageModel model = build_coverage_model(parse(c.document), c.argument, std::nullopt);
  EXPECT_EQ(model.base_path, c.expected) << c.document;
}

// In these cases an explicit argument wins, even "" over a server URL, and trailing slashes are
// trimmed, so "///" becomes "". Only the string "2.0" and numbers equal to 2 (2, 2.0, 20e-1)
// select basePath and ignore servers; "2.0.0", "2", 2.01 and true fall through to servers. A
// document without a paths object gets no base path unless an argument is given. A non-string
// basePath or url, an empty servers array, or a server variable without a default all yield
// nullopt.
INSTANTIATE_TEST_SUITE_P(
    Documents, BasePathTest,
    ::testing::Values(
        BasePathCase{R"({"basePath": "/v2"})", std::nullopt, std::nullopt},
        BasePathCase{R"({"paths": [], "basePath": "/v2"})", "/api/", "/api"},
        BasePathCase{R"({"paths": {}})", "///", ""},
        BasePathCase{R"({"paths": {}, "servers": [{"url": "https://h.example/v1"}]})", "", ""},
        BasePathCase{R"({"paths": {}, "servers": [{"url": "https://h.example/v1"}]})", std::nullopt, "/v1"},
        BasePathCase{R"({"swagger": "2.0", "paths": {}, "basePath": "/v2/"})", std::nullopt, "/v2"},
        BasePathCase{R"({"swagger": "2.0", "paths": {}, "servers": [{"url": "/s"}]})", std::nullopt,
                     std::nullopt},
        BasePathCase{R"({"swagger": "2.0.0", "paths": {}, "servers": [{"url": "/s"}]})", std::nullopt, "/s"},
        BasePathCase{R"({"swagger": "2.0", "paths": {}, "basePath": 5})", std::nullopt, std::nullopt},
        // An unquoted `swagger: 2.0` in YAML is a number: any text of the value 2 stands for "2.0".
        BasePathCase{R"({"swagger": 2.0, "paths": {}, "basePath": "/v2/"})", std::nullopt, "/v2"},
        BasePathCase{R"({"swagger": 2, "paths": {}, "basePath": "/v2"})", std::nullopt, "/v2"},
        BasePathCase{R"({"swagger": 20e-1, "paths": {}, "basePath": "/v2"})", std::nullopt, "/v2"},
        BasePathCase{R"({"swagger": 2.0, "paths": {}, "servers": [{"url": "/s"}]})", std::nullopt,
                     std::nullopt},
        BasePathCase{R"({"swagger": 2.0, "paths": {}, "basePath": "/v2"})", "/arg", "/arg"},
        BasePathCase{R"({"swagger": 2.01, "paths": {}, "basePath": "/v2", "servers": [{"url": "/s"}]})",
                     std::nullopt, "/s"},
        BasePathCase{R"({"swagger": "2", "paths": {}, "basePath": "/v2", "servers": [{"url": "/s"}]})",
                     std::nullopt, "/s"},
        BasePathCase{R"({"swagger": true, "paths": {}, "basePath": "/v2"})", std::nullopt, std::nullopt},
        BasePathCase{R"({"paths": {}, "servers": []})", std::nullopt, std::nullopt},
        BasePathCase{R"({"paths": {}, "servers": [{"url": 5}]})", std::nullopt, std::nullopt},
        BasePathCase{R"({"paths": {}, "servers": [{"url": "https://{host}/api/{version}/",
            "variables": {"host": {"default": "h.example"}, "version": {"default": "v3"}}}]})",
                     std::nullopt, "/api/v3"},
        BasePathCase{R"({"paths": {}, "servers": [{"url": "https://{host}/api/{version}/",
            "variables": {"host": {"default": "h.example"}}}]})",
                     std::nullopt, std::nullopt},
        BasePathCase{R"({"paths": {}, "servers": [{"url": "{{v}}/api"}]})", std::nullopt, "/api"}));

// expected is the path part that server_url_path takes from text, or nullopt when it finds none.
struct ServerUrlCase {
  std::string text;
  std::optional<std::string> expected;
};

class ServerUrlPathTest : public ::testing::TestWithParam<ServerUrlCase> {};

TEST_P(ServerUrlPathTest, TakesThePathOfAServerUrl) {
  EXPECT_EQ(server_url_path(GetParam().text), GetParam().expected) << GetParam().text;
}

// A host with no scheme ("h.example/v1") or a scheme-relative host loses its host part, while a
// bare host or a word without a slash gives nullopt. Dot segments are collapsed, so "/a/./b/../c"
// gives "/a/c". A lone "/" or a host followed only by "/" gives "". A non-http scheme keeps
// everything after the colon.
INSTANTIATE_TEST_SUITE_P(
    Urls, ServerUrlPathTest,
    ::testing::Values(ServerUrlCase{"/base//", "/base"}, ServerUrlCase{"//h.example/assets", "/assets"},
                      ServerUrlCase{"//h.example", std::nullopt}, ServerUrlCase{"h.example/v1", "/v1"},
                      ServerUrlCase{"h.example:8080/api", "/api"},
                      ServerUrlCase{"ftp://h.example/pub", "//h.example/pub"},
                      ServerUrlCase{"https://h.example", ""}, ServerUrlCase{"https://h.example/", ""},
                      ServerUrlCase{"http://h.example/a/./b/../c", "/a/c"}, ServerUrlCase{"/", ""},
                      ServerUrlCase{"no-slash", std::nullopt}));

TEST(ServerVariables, ExpandsPlaceholdersAndRefusesMalformedOnes) {
  // The map uses std::less<>, a transparent comparator, so names can be looked up without building
  // a std::string key.
  std::map<std::string, std::string, std::less<>> vars{{"a", "x"}, {"long", "abcdef"}};
  struct Case {
    std::string url;
    std::optional<std::string> expected;
  };
  // Doubled braces are literal braces. An unknown name, a name in different case, an unmatched
  // brace or a nested brace makes the whole result nullopt. Text after a colon is a fill, align
  // and width spec, so "{a:^5}" centres "x" in five columns. ".3" cuts "abcdef" to "abc", and an
  // unsupported spec such as "?" is refused.
  std::vector<Case> cases = {
      {"{a}/{a}", "x/x"},    {"{{a}}", "{a}"},         {"}}", "}"},
      {"{b}", std::nullopt}, {"{A}", std::nullopt},    {"{a", std::nullopt},
      {"a}", std::nullopt},  {"{a{b}}", std::nullopt}, {"}", std::nullopt},
      {"{a:>3}", "  x"},     {"{a:*<3}", "x**"},       {"{a:^5}", "  x  "},
      {"{long:.3}", "abc"},  {"{a:?}", std::nullopt},  {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_server_variables(c.url, vars), c.expected) << c.url;
  // The output grows as needed: a short template with long values.
  std::map<std::string, std::string, std::less<>> big{{"v", std::string(10000, 'y')}};
  // Two 10000-character values after a one-character prefix must give a 20001-character result, so
  // the output cannot be capped by the template's length.
  EXPECT_EQ(expand_server_variables("/{v}{v}", big), "/" + std::string(20000, 'y'));
}

// Any "swagger" member, even the number 7, makes the document Swagger 2 and overrides "openapi".
// Otherwise only a string that starts as 3.1, including "3.10", selects 3.1. A number 3.1, a
// "3.0.x" string or no version at all give 3.0.
TEST(SchemaDialect, ComesFromTheVersionMembers) {
  EXPECT_EQ(schema_dialect(parse(R"({"openapi": "3.1.0"})")), SchemaDialect::openapi31);
  EXPECT_EQ(schema_dialect(parse(R"({"openapi": "3.10"})")), SchemaDialect::openapi31);
  EXPECT_EQ(schema_dialect(parse(R"({"openapi": "3.0.3"})")), SchemaDialect::openapi30);
  EXPECT_EQ(schema_dialect(parse(R"({"openapi": 3.1})")), SchemaDialect::openapi30);
  EXPECT_EQ(schema_dialect(parse(R"({})")), SchemaDialect::openapi30);
  EXPECT_EQ(schema_dialect(parse(R"({"swagger": "2.0", "openapi": "3.1.0"})")), SchemaDialect::swagger2);
  EXPECT_EQ(schema_dialect(parse(R"({"swagger": 7})")), SchemaDialect::swagger2);
}

// "/s" maps to a string and is dropped, while the empty object "/e" becomes a path with no
// operations. The "/api" base path is prefixed to every key, so looking up "/a" without it finds
// nothing. Method keys match whatever their case: "GET" and "post" both register.
TEST(BuildCoverageModel, RegistersPathsInSortedOrderAndSkipsNonObjects) {
  CoverageModel model = build_coverage_model(
      parse(R"({"paths": {"/b": {"get": {}}, "/a": {"post": {}, "GET": {}}, "/s": "text", "/e": {}}})"),
      "/api", "spec.json");
  EXPECT_EQ(path_keys(model), (std::vector<std::string>{"/api/a", "/api/b", "/api/e"}));
  EXPECT_EQ(method_names(model.find_path("/api/a")->methods), (std::vector<std::string>{"GET", "POST"}));
  EXPECT_EQ(model.find_path("/api/e")->methods.size(), 0u);
  EXPECT_EQ(model.location, "spec.json");
  EXPECT_EQ(model.find_path("/a"), nullptr);
}

// Only "put" counts. "summary" and "parameters" are path-item members, "fetch" is not an HTTP
// method, and "get" maps to a string rather than an object.
TEST(BuildCoverageModel, NonMethodKeysAndNonObjectValuesMakeNoOperation) {
  CoverageModel model = build_coverage_model(
      parse(R"({"paths": {"/a": {"summary": {}, "parameters": [], "fetch": {}, "get": "x", "put": {}}}})"),
      std::nullopt, std::nullopt);
  EXPECT_EQ(method_names(model.paths.at(0).methods), (std::vector<std::string>{"PUT"}));
}

// A top-level array or string, an array-valued paths member and a missing paths member all give no
// paths. In each case the servers entry is ignored, so there is also no base path.
TEST(BuildCoverageModel, DocumentsWithoutPathsGiveAnEmptyModel) {
  for (const char* text : {R"([])", R"("x")", R"({"paths": []})", R"({"servers": [{"url": "/s"}]})"}) {
    CoverageModel model = build_coverage_model(parse(text), std::nullopt, std::nullopt);
    EXPECT_TRUE(model.paths.empty()) << text;
    EXPECT_FALSE(model.base_path) << text;
  }
}

// Operations from the referenced path item are inserted before the item's own, so the table holds
// GET twice. operation_for_method returns the earliest entry, which is the referenced "fromRef".
TEST(BuildCoverageModel, PathItemReferenceComesFirst) {
  CoverageModel model = build_coverage_model(parse(R"({
    "openapi": "3.1.0",
    "components": {"pathItems": {"P": {"get": {"operationId": "fromRef"}, "delete": {}}}},
    "paths": {"/x": {"$ref": "#/components/pathItems/P", "get": {"operationId": "own"}}}})"),
                                             std::nullopt, std::nullopt);
  const MethodTable& table = model.paths.at(0).methods;
  EXPECT_EQ(method_names(table), (std::vector<std::string>{"DELETE", "GET", "GET"}));
  EXPECT_EQ(operation_for_method(table, http::parse_method_name("GET"))->operation_id, "fromRef");
}

// A missing file, a remote URL and a pointer to nowhere each leave the path item with only its own
// operations, and the load does not fail.
TEST(BuildCoverageModel, UnresolvableReferencesContributeNothing) {
  CoverageModel model = build_coverage_model(parse(R"({"paths": {
    "/file": {"$ref": "missing-file.json#/x", "get": {}},
    "/remote": {"$ref": "https://example.com/p.json#/x", "put": {}},
    "/pointer": {"$ref": "#/nowhere", "post": {}}}})"),
                                             std::nullopt, "/nonexistent-dir/spec.json");
  EXPECT_EQ(method_names(model.find_path("/file")->methods), (std::vector<std::string>{"GET"}));
  EXPECT_EQ(method_names(model.find_path("/remote")->methods), (std::vector<std::string>{"PUT"}));
  EXPECT_EQ(method_names(model.find_path("/pointer")->methods), (std::vector<std::string>{"POST"}));
}

TEST(BuildCoverageModel, PathItemReferenceIntoAFileResolvesBesideTheDocument) {
  auto dir = std::filesystem::temp_directory_path() / "vt_core_model_test";
  std::filesystem::create_directories(dir / "paths");
  // The ofstream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file before the model is built.
  std::ofstream(dir / "paths" / "users.json")
      << R"({"x": {"get": {"operationId": "listUsers"}, "patch": {}}})";
  CoverageModel model =
      build_coverage_model(parse(R"({"paths": {"/users": {"$ref": "paths/users.json#/x"}}})"), std::nullopt,
                           (dir / "api.json").string());
  const MethodTable& table = model.paths.at(0).methods;
  EXPECT_EQ(method_names(table), (std::vector<std::string>{"GET", "PATCH"}));
  EXPECT_EQ(operation_for_method(table, http::parse_method_name("get"))->operation_id, "listUsers");
  std::filesystem::remove_all(dir);
}

// Non-string tags are skipped and a non-string operationId gives nullopt. deprecated is true only
// for the boolean true, so "yes" leaves it false. A fresh operation starts with zero hits, no
// default response and no responses.
TEST(BuildCoverageModel, FillsTagsIdAndDeprecation) {
  CoverageModel model = build_coverage_model(parse(R"({"paths": {"/a": {"get": {
    "tags": ["x", 1, "y"], "operationId": "op", "deprecated": true}, "put": {"operationId": 5, "deprecated": "yes"}}}})"),
                                             std::nullopt, std::nullopt);
  const MethodTable& table = model.paths.at(0).methods;
  const Operation* get = operation_for_method(table, http::parse_method_name("GET"));
  EXPECT_EQ(get->tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(get->operation_id, "op");
  EXPECT_TRUE(get->deprecated);
  const Operation* put = operation_for_method(table, http::parse_method_name("PUT"));
  EXPECT_FALSE(put->operation_id);
  EXPECT_FALSE(put->deprecated);
  EXPECT_EQ(put->hits, 0u);
  EXPECT_FALSE(put->response_coverage.has_default);
  EXPECT_TRUE(put->response_coverage.responses.empty());
}

// operation_entry appends a new entry on every call, even for a method already present, and
// returns a reference to that entry for the caller to fill in.
TEST(MethodTable, KeepsInsertionOrderAndFindsTheFirstEntry) {
  MethodTable table;
  EXPECT_TRUE(method_names(table).empty());
  operation_entry(table, http::parse_method_name("DELETE"));
  operation_entry(table, http::parse_method_name("GET")).operation_id = "first";
  operation_entry(table, http::parse_method_name("POST"));
  operation_entry(table, http::parse_method_name("GET")).operation_id = "second";
  EXPECT_EQ(method_names(table), (std::vector<std::string>{"DELETE", "GET", "POST", "GET"}));
  EXPECT_EQ(operation_for_method(table, http::parse_method_name("PUT")), nullptr);
  EXPECT_EQ(operation_for_method(table, http::parse_method_name("GET"))->operation_id, "first");
}

TEST(MethodTable, ATenthEntryIsDiscardedAndTheTableStaysConsistent) {
  MethodTable table;
  // Twelve inserts keep only the first nine. Later calls still return something assignable, but
  // what they return is not part of the table, so the first GET still reads "0".
  for (int i = 0; i < 12; ++i)
    operation_entry(table, http::parse_method_name("GET")).operation_id = std::to_string(i);
  EXPECT_EQ(table.size(), 9u);
  EXPECT_EQ(method_names(table).size(), 9u);
  EXPECT_EQ(operation_for_method(table, http::parse_method_name("GET"))->operation_id, "0");
}

// Each table is built by writing order and slots directly, bypassing operation_entry, so that one
// rule is broken. The lambda returns the InvariantError text thrown while iterating, or "" if
// iteration ends normally.
TEST(MethodTable, BrokenTablesStopWithTheirMessages) {
  auto message_of = [](MethodTable& table) {
    try {
      std::size_t position = 0;
      while (next_method_operation(table, position)) {
      }
    } catch (const InvariantError& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  MethodTable bad_code;
  // A method value the table rejects as an index.
  bad_code.order[0] = static_cast<http::Method>(5);
  EXPECT_EQ(message_of(bad_code), "Invalid method index");
  MethodTable empty_slot;
  // An order entry with no Operation in its slot.
  empty_slot.order[0] = http::parse_method_name("GET");
  EXPECT_EQ(message_of(empty_slot), "This operation was inserted");
  MethodTable past_nine;
  // Ten order entries but only nine filled slots, so iteration fails at the tenth entry.
  for (int i = 0; i < 10; ++i) {
    past_nine.order[i] = http::parse_method_name("GET");
    if (i < 9) past_nine.slots[i] = std::make_unique<Operation>();
  }
  EXPECT_EQ(message_of(past_nine), "Missing operation");
}

TEST(RecordOperationError, KeepsEachMessageOnceAndBuffersEveryCall) {
  json::Value document = parse(R"({"paths": {"/a": {"get": {}}}})");
  CoverageState state = new_coverage_state(build_coverage_model(document, "/api", std::nullopt), true,
                                           CoverageOptions{"/api", std::nullopt, document});
  http::Method get = http::parse_method_name("GET");
  // The path argument is relative to the "/api" base path, and the operation registered as
  // "/api/a" receives the error.
  record_operation_error(state, get, "/a", "boom");
  record_operation_error(state, get, "/a", "boom");
  record_operation_error(state, get, "/missing", "lost");
  record_operation_error(state, http::parse_method_name("PUT"), "/a", "no put");
  const Operation* operation = operation_for_method(state.model.find_path("/api/a")->methods, get);
  // The repeated "boom" is stored once on the operation. The unknown path and the unregistered PUT
  // touch no operation but are still buffered, so the buffer holds all four calls in call order.
  EXPECT_EQ(operation->errors.size(), 1u);
  EXPECT_EQ(state.buffer.errors.size(), 4u);
  EXPECT_EQ(state.buffer.errors[2].path, "/missing");
}

// With buffering off, none of the options are kept. With it on, pending exists but starts empty,
// and the base path, location and document are copied from the options.
TEST(NewCoverageState, KeepsOptionsOnlyWhenBuffering) {
  json::Value document = parse(R"({"paths": {}})");
  CoverageState off = new_coverage_state(build_coverage_model(document, std::nullopt, std::nullopt), false,
                                         CoverageOptions{"/b", "loc", document});
  EXPECT_FALSE(off.buffer.pending);
  EXPECT_FALSE(off.buffer.document);
  EXPECT_FALSE(off.buffer.base_path);
  CoverageState on = new_coverage_state(build_coverage_model(document, std::nullopt, std::nullopt), true,
                                        CoverageOptions{"/b", "loc", document});
  ASSERT_TRUE(on.buffer.pending);
  EXPECT_TRUE(on.buffer.pending->empty());
  EXPECT_EQ(on.buffer.base_path, "/b");
  EXPECT_EQ(on.buffer.location, "loc");
  EXPECT_EQ(*on.buffer.document, document);
}

struct DocumentCase {
  const char* file;
  bool big;  // one of the big documents kept outside the project
  std::size_t paths;
  std::size_t operations;
  std::optional<std::string> base_path;
};

class DocumentTest : public ::testing::TestWithParam<DocumentCase> {};

// The extension picks the parser: ".json" files are read as JSON and all others as YAML. The file
// path is passed as the location so relative references resolve beside the file.
TEST_P(DocumentTest, LoadsEveryPathAndOperation) {
  VT_READ_DOCUMENT(file, GetParam().file, GetParam().big);
  auto document = file.path.extension() == ".json" ? json::parse_json_text(*file.text)
                                                   : yaml::parse_yaml_text(*file.text);
  ASSERT_TRUE(document.ok()) << document.message();
  CoverageModel model = build_coverage_model(*document, std::nullopt, file.path.string());
  EXPECT_EQ(model.paths.size(), GetParam().paths);
  EXPECT_EQ(operation_count(model), GetParam().operations);
  EXPECT_EQ(model.base_path, GetParam().base_path);
}

// The webhook example has no paths member, so it yields no paths or operations.
INSTANTIATE_TEST_SUITE_P(Documents, DocumentTest,
                         ::testing::Values(DocumentCase{"v2.0-petstore-expanded.json", false, 2, 4, "/api"},
                                           DocumentCase{"v3.0-petstore-expanded.yaml", false, 2, 4, "/v2"},
                                           DocumentCase{"v3.1-tictactoe.yaml", false, 2, 3, std::nullopt},
                                           DocumentCase{"v3.1-webhook-example.yaml", false, 0, 0,
                                                        std::nullopt}));
INSTANTIATE_TEST_SUITE_P(BigDocuments, DocumentTest,
                         ::testing::Values(DocumentCase{"kubernetes-v1.12.2.swagger2.0.json", true, 517, 826,
                                                        std::nullopt}));
