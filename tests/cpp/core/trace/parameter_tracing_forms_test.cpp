// Each form's tracer reads only the locations its form has: Swagger 2.0 has no cookie
// parameters, OpenAPI 3 no form fields. Records of a location their form lacks can only be made
// by hand; tracing leaves them untouched.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "core/trace/parameter_tracing.h"
#include "core/trace/query.h"
#include "parameter_tracing_fixture.h"

namespace vt::core::testing {
namespace {

// openapi_presence and swagger_presence are the presence_count expected when the same request is
// traced under each form.
struct FormCase {
  ParameterLocation location;
  std::string name;
  Headers headers;
  std::optional<std::string> body;
  std::uint64_t openapi_presence;
  std::uint64_t swagger_presence;
};

std::uint64_t presence_after(ParameterForm form, const FormCase& c, const Interaction& interaction) {
  // The record is built by hand with no schema, so only its presence count can change, and it can
  // be given a location its form lacks.
  Parameter record;
  record.location = c.location;
  record.name = c.name;
  record.form = form;
  RequestParts parts;
  // trace_parameter reads query values from parts, so the URL's query is parsed here first; the
  // path parameters stay empty because no case reads the path.
  parse_query(parts, interaction.request.url.query(), false);
  trace_parameter(PathParams{}, interaction, parts, record, nullptr, 1.0);
  return record.keywords.presence_count;
}

class FormLocationTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormLocationTest, OnlyTheFormsThatHaveTheLocationReadIt) {
  const FormCase& c = GetParam();
  http::HeaderMap headers;
  for (const auto& [name, value] : c.headers)
    http::insert_header(headers, http::HeaderKey::unicode(name), value);
  auto request = http::new_request(http::Method::post, "http://h/p?q=1", std::move(headers), c.body);
  ASSERT_TRUE(request.ok());
  const Interaction interaction{std::move(request).value(), std::nullopt, 1.0};
  // The same interaction is traced twice, each time into a fresh record, so the two counts cannot
  // affect each other.
  EXPECT_EQ(presence_after(OpenApiForm{}, c, interaction), c.openapi_presence) << c.name;
  EXPECT_EQ(presence_after(SwaggerForm{}, c, interaction), c.swagger_presence) << c.name;
}

// The cookie record is read only by the OpenAPI form and the form field only by the Swagger form;
// the query and header records are read by both.
INSTANTIATE_TEST_SUITE_P(
    Locations, FormLocationTest,
    ::testing::Values(FormCase{ParameterLocation::cookie, "c", {{"Cookie", "c=1"}}, std::nullopt, 1, 0},
                      FormCase{ParameterLocation::form_data,
                               "f",
                               {{"Content-Type", "application/x-www-form-urlencoded"}},
                               "f=1",
                               0,
                               1},
                      FormCase{ParameterLocation::query, "q", {}, std::nullopt, 1, 1},
                      FormCase{ParameterLocation::header, "X-H", {{"X-H", "1"}}, std::nullopt, 1, 1}));

}  // namespace
}  // namespace vt::core::testing
