/*
 * Tests new_request, which builds a request from a method, URL text, headers and an optional body.
 * It returns URL parse errors as its own failure message.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "http/request.h"

namespace vt::http {
namespace {

TEST(HttpRequest, NewRequestTakesHeadersAndBody) {
  HeaderMap headers;
  insert_header(headers, HeaderKey::unicode("Content-Type"), "application/json");
  // The space in the query comes back as %20, and the fragment is stored without its "#".
  auto request = new_request(Method::post, "https://api.example.com/pets/1?x=a b#f", std::move(headers),
                             std::string("{}"));
  ASSERT_TRUE(request.ok()) << request.message();
  EXPECT_EQ(request->method, Method::post);
  EXPECT_EQ(request->url.path(), "/pets/1");
  EXPECT_EQ(request->url.query(), "x=a%20b");
  EXPECT_EQ(request->url.fragment(), "f");
  EXPECT_EQ(request->body, "{}");
  // The header was inserted as "Content-Type", so the lookup ignores case.
  ASSERT_NE(get_header(request->headers, "content-type"), nullptr);
  EXPECT_EQ(*get_header(request->headers, "content-type"), "application/json");
}

TEST(HttpRequest, UrlErrorsPassThroughUnchanged) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"http://", "empty host"},
      {"/pets", "relative URL without a base"},
      {"http://h:99999/", "invalid port number"},
  };
  for (const auto& [url, message] : cases) {
    const auto request = new_request(Method::get, url, HeaderMap(), std::nullopt);
    ASSERT_FALSE(request.ok()) << url;
    // The URL parser's message is expected word for word, with nothing added.
    EXPECT_EQ(request.message(), message);
  }
}

}  // namespace
}  // namespace vt::http
