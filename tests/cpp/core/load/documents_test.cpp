// The published example documents and a large real one, loaded whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "builders_fixture.h"
#include "core/load/model_loader.h"
#include "test_support.h"
#include "yaml/reader.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::testing;
using L = ParameterLocation;

namespace {

// The parsed document and the model built from it travel together in one value, so a test holding
// the spec holds both for as long as it uses the model.
struct LoadedSpec {
  json::Value document;
  CoverageModel model;
};

// The model of `text`, the document read from `file`; nullopt (and a failure) when it does not
// parse.
std::optional<LoadedSpec> load_spec(const std::string& text, const std::filesystem::path& file) {
  // The reader is chosen by extension alone: ".json" goes to the JSON reader and every other
  // extension, such as ".yaml", to the YAML reader.
  auto document = file.extension() == ".json" ? json::parse_json_text(text) : yaml::parse_yaml_text(text);
  EXPECT_TRUE(document.ok()) << file;
  if (!document.ok()) return std::nullopt;
  // The document is moved into the spec first, and the model is then built from spec.document, the
  // copy that is returned, not from the local parse result.
  LoadedSpec spec{std::move(document).value(), {}};
  // Unlike the fixture's loads, this passes the file's path as the third argument, the document's
  // location; the golden test leaves it out so its output carries no machine path.
  spec.model = build_coverage_model(spec.document, std::nullopt, file.string());
  return spec;
}

// Media types in body order, so one vector comparison checks both which bodies were built and the
// order they come in.
std::vector<std::string> body_media_types(const std::vector<ContentCoverage>& bodies) {
  std::vector<std::string> out;
  for (const ContentCoverage& body : bodies) out.push_back(body.media_type);
  return out;
}

// Declares `var`, the loaded document `name` (see VT_READ_DOCUMENT).
#define LOAD_OR_FAIL(var, name, big)                       \
  VT_READ_DOCUMENT(var##_file, name, big);                 \
  auto var = load_spec(*var##_file.text, var##_file.path); \
  ASSERT_TRUE(var.has_value())

}  // namespace

TEST(Documents, PetstoreOpenApi30) {
  LOAD_OR_FAIL(spec, "v3.0-petstore-expanded.yaml", false);
  EXPECT_TRUE(spec->model.build_errors.empty());
  const Operation* list = find_operation(spec->model, "/v2/pets", "GET");
  ASSERT_NE(list, nullptr);
  // Each name is "location:name" as parameter_names writes it; the expected vector also fixes the
  // order, that of the document's parameter list.
  EXPECT_EQ(parameter_names(*list), (std::vector<std::string>{"query:tags", "query:limit"}));
  const Parameter* tags = find_parameter(*list, L::query, "tags");
  const auto* form = std::get_if<OpenApiForm>(&tags->form);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->style, ParameterStyle::form);
  EXPECT_TRUE(form->explode);
  EXPECT_EQ(tags->decoding.types, jcover::kTypeArray);
  EXPECT_EQ(tags->keywords.size(), 4u);  // "", /type, /items, /items/type
  EXPECT_EQ(find_parameter(*list, L::query, "limit")->keywords.size(), 3u);
  ASSERT_EQ(list->response_coverage.responses.size(), 1u);
  EXPECT_EQ(list->response_coverage.responses[0].description, "pet response");
  EXPECT_EQ(body_media_types(list->response_coverage.responses[0].bodies),
            (std::vector<std::string>{"application/json"}));
  EXPECT_TRUE(list->response_coverage.has_default);
  EXPECT_EQ(list->response_coverage.default_response.description, "unexpected error");
  // The item schema reaches Pet through "$ref": its allOf members sit under the copied components.
  const auto& pets = list->response_coverage.responses[0].bodies[0].keywords;
  EXPECT_TRUE(pets.contains("/components/schemas/Pet/allOf/1/properties/id/type"));

  const Operation* add = find_operation(spec->model, "/v2/pets", "POST");
  // A request body sits among the parameters, under location "body" and named by its media type.
  EXPECT_EQ(parameter_names(*add), (std::vector<std::string>{"body:application/json"}));
  const Operation* remove = find_operation(spec->model, "/v2/pets/{id}", "DELETE");
  EXPECT_EQ(parameter_names(*remove), (std::vector<std::string>{"path:id"}));
  ASSERT_EQ(remove->response_coverage.responses.size(), 1u);
  // A response with no content still makes one response entry, with an empty body list.
  EXPECT_TRUE(remove->response_coverage.responses[0].bodies.empty());
}

TEST(Documents, TicTacToeOpenApi31) {
  LOAD_OR_FAIL(spec, "v3.1-tictactoe.yaml", false);
  EXPECT_TRUE(spec->model.build_errors.empty());
  const Operation* get = find_operation(spec->model, "/board/{row}/{column}", "GET");
  ASSERT_NE(get, nullptr);
  // Path-level parameters through "$ref".
  EXPECT_EQ(parameter_names(*get), (std::vector<std::string>{"path:row", "path:column"}));
  const Parameter* row = find_parameter(*get, L::path, "row");
  // The 3.1 document's parameter validators are compiled as draft 2020-12.
  EXPECT_EQ(row->validator->draft(), jsonschema::Draft::draft2020_12);
  EXPECT_EQ(row->decoding.types, jcover::kTypeInteger);
  const auto& statuses = get->response_coverage.responses;
  ASSERT_EQ(statuses.size(), 2u);
  // Response entries keep the order of their status keys, 200 before 400.
  EXPECT_EQ(status_pattern_text(statuses[0].pattern), "200");
  EXPECT_EQ(status_pattern_text(statuses[1].pattern), "400");
  // An HTML error body cannot be traced: every entry of it says so.
  ASSERT_EQ(body_media_types(statuses[1].bodies), (std::vector<std::string>{"text/html"}));
  for (const auto& [pointer, entry] : statuses[1].bodies[0].keywords) {
    EXPECT_EQ(entry.kind, jcover::EntryKind::untraceable) << pointer;
  }
  // With no default response in the document, has_default is false, yet a default entry still
  // exists with the description "Default".
  EXPECT_FALSE(get->response_coverage.has_default);
  EXPECT_EQ(get->response_coverage.default_response.description, "Default");

  const Operation* put = find_operation(spec->model, "/board/{row}/{column}", "PUT");
  // The header parameter of PUT follows the path-level ones, and the JSON body comes last.
  EXPECT_EQ(parameter_names(*put), (std::vector<std::string>{"path:row", "path:column", "header:progressUrl",
                                                             "body:application/json"}));
  ASSERT_EQ(put->response_coverage.responses.size(), 3u);
  EXPECT_TRUE(put->response_coverage.responses[1].bodies.empty());  // 202 documents headers only
}

TEST(Documents, PetstoreSwagger20) {
  LOAD_OR_FAIL(spec, "v2.0-petstore-expanded.json", false);
  EXPECT_TRUE(spec->model.build_errors.empty());
  const Operation* add = find_operation(spec->model, "/api/pets", "POST");
  ASSERT_NE(add, nullptr);
  const Parameter* pet = find_parameter(*add, L::body, "pet");
  ASSERT_NE(pet, nullptr);
  EXPECT_EQ(pet->media_type, "application/json");
  // The body's keyword pointers keep the location of the referenced definition, so entries of
  // NewPet sit under "/definitions/NewPet".
  EXPECT_TRUE(pet->keywords.contains("/definitions/NewPet/required"));
  const Operation* list = find_operation(spec->model, "/api/pets", "GET");
  const auto* tags = std::get_if<SwaggerForm>(&find_parameter(*list, L::query, "tags")->form);
  ASSERT_NE(tags, nullptr);
  // Swagger 2.0 parameters carry a SwaggerForm with a collection format in place of an OpenAPI
  // style and explode.
  EXPECT_EQ(tags->collection_format, CollectionFormat::csv);
  // Swagger 2.0 responses describe their body with "schema", which gives no bodies.
  for (const ResponseEntry& entry : list->response_coverage.responses) EXPECT_TRUE(entry.bodies.empty());
  EXPECT_TRUE(list->response_coverage.has_default);
}

TEST(Documents, WebhooksOnly) {
  LOAD_OR_FAIL(spec, "v3.1-webhook-example.yaml", false);
  // A document that only describes webhooks has no paths to load, and that is not an error.
  EXPECT_TRUE(spec->model.paths.empty());
  EXPECT_TRUE(spec->model.build_errors.empty());
}

TEST(Documents, BigDocumentKubernetesLoadsWhole) {
  LOAD_OR_FAIL(spec, "kubernetes-v1.12.2.swagger2.0.json", true);
  EXPECT_TRUE(spec->model.build_errors.empty());
  std::size_t operations = 0;
  std::size_t bodies = 0;
  std::size_t parameters = 0;
  for (const PathItem& item : spec->model.paths) {
    std::size_t position = 0;
    // next_method_operation advances position itself and yields one method and operation pair per
    // call until it yields nothing; entry->second is the operation.
    while (auto entry = next_method_operation(item.methods, position)) {
      ++operations;
      for (const Parameter& parameter : entry->second->parameters) {
        ++parameters;
        // is_body() converts to 0 or 1, so this adds one per body parameter.
        bodies += parameter.is_body();
        // Every parameter of this document, body or not, must end up with a validator.
        EXPECT_TRUE(parameter.validator.has_value());
      }
    }
  }
  // Exact totals for the whole document: any operation or parameter the loader gains or drops
  // changes one of these counts.
  EXPECT_EQ(operations, 826u);
  EXPECT_EQ(parameters, 4590u);
  EXPECT_EQ(bodies, 407u);
  const Operation* create = find_operation(spec->model, "/api/v1/namespaces/{namespace}/pods", "POST");
  ASSERT_NE(create, nullptr);
  const Parameter* body = find_parameter(*create, L::body, "body");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->media_type, "*/*");
  // A lower bound, not an exact count: the body's map must be large, without pinning how many
  // entries the pod schema yields.
  EXPECT_GT(body->keywords.size(), 1000u);
  EXPECT_EQ(find_parameter(*create, L::path, "namespace")->keywords.size(), 3u);
}
