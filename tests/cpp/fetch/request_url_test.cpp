#include <gtest/gtest.h>

#include <string>

#include "fetch/fetch.h"
#include "fetch/request_url.h"
#include "fetch/root_certificates.h"

namespace vt::fetch {
namespace {

struct YamlCase {
  const char* url;
  bool yaml_first;
};

class ParseOrder : public ::testing::TestWithParam<YamlCase> {};

TEST_P(ParseOrder, FollowsTheLastPathSegment) {
  EXPECT_EQ(url_prefers_yaml(GetParam().url), GetParam().yaml_first) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ParseOrder,
    ::testing::Values(YamlCase{"http://h/openapi.yaml", true}, YamlCase{"http://h/openapi.yml", true},
                      YamlCase{"http://h/a/openapi.yaml/", true}, YamlCase{"http://h/a/openapi.yaml//", true},
                      YamlCase{"http://h/openapi.YAML", false}, YamlCase{"http://h/openapi.json", false},
                      YamlCase{"http://h/openapi", false}, YamlCase{"http://h/.yaml", false},
                      YamlCase{"http://h/", false}, YamlCase{"http://h", false},
                      YamlCase{"http://h/openapi?format=yaml", false},
                      YamlCase{"http://h/openapi#x.yaml", false},
                      YamlCase{"http://h/dir.yaml/openapi", false}, YamlCase{"http://h/a.b.yml?x=1", true},
                      YamlCase{"openapi.yaml", false}, YamlCase{"", false}));

TEST(UserInfo, IsRemovedFromTheSerialisation) {
  auto url = url::parse_url("https://us%20er:p%40ss@Example.com:8443/a?b#c");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(without_user_info(*url), "https://example.com:8443/a?b#c");
  EXPECT_EQ(basic_authorization(*url), "Basic " + base64_encode("us er:p@ss"));

  auto user_only = url::parse_url("http://alice@h/");
  ASSERT_TRUE(user_only.ok());
  EXPECT_EQ(without_user_info(*user_only), "http://h/");
  EXPECT_EQ(basic_authorization(*user_only), "Basic YWxpY2U6");  // "alice:" with nothing after the colon

  auto password_only = url::parse_url("http://:secret@h/");
  ASSERT_TRUE(password_only.ok());
  EXPECT_EQ(without_user_info(*password_only), "http://h/");
  EXPECT_EQ(basic_authorization(*password_only), "Basic OnNlY3JldA==");

  auto plain = url::parse_url("http://h/x");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(basic_authorization(*plain), std::nullopt);
}

TEST(UserInfo, DisplayableLocationTouchesOnlyHttpUrlsWithCredentials) {
  EXPECT_EQ(displayable_location("https://u:p@h/spec.json"), "https://h/spec.json");
  EXPECT_EQ(displayable_location("HTTP://u@H/x"), "http://h/x");
  EXPECT_EQ(displayable_location("https://h/Spec.json"), "https://h/Spec.json");
  EXPECT_EQ(displayable_location("specs/api.json"), "specs/api.json");
  EXPECT_EQ(displayable_location("ftp://u:p@h/x"), "ftp://u:p@h/x");
}

TEST(Base64, PadsEveryRemainder) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode("\xff\xfe\xfd\xfc"), "//79/A==");
}

TEST(Proxies, SchemeVariableBeforeAllProxy) {
  ProxyEnvironment env;
  EXPECT_EQ(proxy_for_scheme(env, "http"), "");
  env.all = "socks5h://all:1080";
  EXPECT_EQ(proxy_for_scheme(env, "http"), "socks5h://all:1080");
  env.https = "http://secure:3128";
  EXPECT_EQ(proxy_for_scheme(env, "https"), "http://secure:3128");
  EXPECT_EQ(proxy_for_scheme(env, "http"), "socks5h://all:1080");
  env.http = "  ";  // set but empty: falls back to ALL_PROXY
  EXPECT_EQ(proxy_for_scheme(env, "http"), "socks5h://all:1080");
  env.http = " plain:8080 ";
  EXPECT_EQ(proxy_for_scheme(env, "http"), "plain:8080");
}

TEST(Proxies, UpperCaseWinsAndCgiDropsHttpProxy) {
  ::setenv("HTTP_PROXY", "http://upper:1", 1);
  ::setenv("http_proxy", "http://lower:1", 1);
  ::unsetenv("HTTPS_PROXY");
  ::setenv("https_proxy", "http://lower-secure:1", 1);
  ::unsetenv("REQUEST_METHOD");
  ProxyEnvironment env = read_proxy_environment();
  EXPECT_EQ(env.http, "http://upper:1");
  EXPECT_EQ(env.https, "http://lower-secure:1");
  ::setenv("REQUEST_METHOD", "GET", 1);
  env = read_proxy_environment();
  EXPECT_EQ(env.http, std::nullopt);
  EXPECT_EQ(env.https, "http://lower-secure:1");
  for (const char* name : {"HTTP_PROXY", "http_proxy", "https_proxy", "REQUEST_METHOD"}) ::unsetenv(name);
}

TEST(StatusPhrases, ServerPhraseOnlyWhenItSaysSomethingElse) {
  EXPECT_EQ(shown_reason_phrase(404, "Not Found"), "Not Found");
  EXPECT_EQ(shown_reason_phrase(404, "Nope"), "Nope");
  EXPECT_EQ(shown_reason_phrase(404, ""), "Not Found");
  EXPECT_EQ(shown_reason_phrase(413, ""), "Content Too Large");
  EXPECT_EQ(shown_reason_phrase(599, ""), "<unknown status code>");
  EXPECT_EQ(shown_reason_phrase(599, "Custom"), "Custom");
}

TEST(StatusPhrases, DescriptionsName) {
  FetchError error;
  error.kind = FetchError::Kind::status;
  error.status = 503;
  error.reason = "Service Unavailable";
  error.url = "http://h/x";
  EXPECT_EQ(error.description(), "HTTP status server error (503 Service Unavailable) for url (http://h/x)");
  error.status = 404;
  error.reason = "Not Found";
  EXPECT_EQ(error.description(), "HTTP status client error (404 Not Found) for url (http://h/x)");
  error.kind = FetchError::Kind::body_timeout;
  error.url.reset();
  EXPECT_EQ(error.description(), "error decoding response body");
}

TEST(RootCertificates, EveryEmbeddedRootIsOnePemBlock) {
  const std::string_view pem = root_certificates_pem();
  std::size_t blocks = 0;
  for (std::size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++blocks;
  }
  EXPECT_GT(blocks, 100u);
  EXPECT_EQ(blocks, root_certificate_count());
}

}  // namespace
}  // namespace vt::fetch
