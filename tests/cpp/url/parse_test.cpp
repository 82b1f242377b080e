/*
 * Tests parse_url, which reads a URL alone or against a base Url and gives its components, a
 * serialised href, or a failure with a fixed message. Each TEST is a table of cases run through a
 * checker that sets a SCOPED_TRACE to the input and compares every accessor the case names;
 * failures are checked by the exact message text. Resolved URLs and long international labels are
 * also parsed again from their href, so that what serialisation writes reads back the same. The
 * last tests compare a plain parse with a parse against a base of another scheme, from a fixed
 * list and from random inputs near the serialised form.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "url/url.h"

namespace vt::url {
namespace {

constexpr std::optional<std::string_view> kNone = std::nullopt;

struct Expected {
  std::string_view input;
  std::string_view href;
  std::string_view host;
  std::optional<std::uint16_t> port;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

// The ASSERT returns from this helper only, so the caller's loop goes on with the next case; the
// trace labels every failure with its input. Port, query and fragment compare as optionals, so
// nullopt matches only nullopt and never an empty or zero value.
void check(const Expected& e) {
  SCOPED_TRACE(std::string(e.input));
  const auto url = parse_url(e.input);
  ASSERT_TRUE(url.ok()) << url.message();
  EXPECT_EQ(url->href(), e.href);
  EXPECT_EQ(url->host(), e.host);
  EXPECT_EQ(url->port(), e.port);
  EXPECT_EQ(url->path(), e.path);
  EXPECT_EQ(url->query(), e.query);
  EXPECT_EQ(url->fragment(), e.fragment);
}

TEST(UrlParse, PathQueryAndFragment) {
  const std::vector<Expected> cases = {
      {"http://h", "http://h/", "h", {}, "/", kNone, kNone},
      {"https://example.com:8080/api", "https://example.com:8080/api", "example.com", 8080, "/api", kNone,
       kNone},
      {"http://h/a?b#c#d", "http://h/a?b#c#d", "h", {}, "/a", "b", "c#d"},
      {"http://h?x", "http://h/?x", "h", {}, "/", "x", kNone},
      {"http://h/?#", "http://h/?#", "h", {}, "/", "", ""},
      {"http://h/a?b?c", "http://h/a?b?c", "h", {}, "/a", "b?c", kNone},
      {"HTTP://H.Example.COM/Mixed/Case",
       "http://h.example.com/Mixed/Case",
       "h.example.com",
       {},
       "/Mixed/Case",
       kNone,
       kNone},
      {"  http://h/\t\na\r  ", "http://h/a", "h", {}, "/a", kNone, kNone},
      {"http:\\\\h\\a\\b", "http://h/a/b", "h", {}, "/a/b", kNone, kNone},
      {"http:h/x", "http://h/x", "h", {}, "/x", kNone, kNone},
      {"http:///h/x", "http://h/x", "h", {}, "/x", kNone, kNone},
  };
  for (const auto& e : cases) check(e);
}

// "." and "..", also percent-encoded in either case, are resolved in the path. ".." at the root
// stays at the root, as in "/a/b/../../../../x" giving "/x". A final "." or ".." leaves a trailing
// slash ("/a/%2e" gives "/a/"). "..." is an ordinary segment, and empty segments are kept.
TEST(UrlParse, DotSegments) {
  const std::vector<Expected> cases = {
      {"http://h/a/./b/../c", "http://h/a/c", "h", {}, "/a/c", kNone, kNone},
      {"http://h/%2e%2E/x", "http://h/x", "h", {}, "/x", kNone, kNone},
      {"http://h/a/.%2E/b", "http://h/b", "h", {}, "/b", kNone, kNone},
      {"http://h/a/%2e", "http://h/a/", "h", {}, "/a/", kNone, kNone},
      {"http://h/a/..", "http://h/", "h", {}, "/", kNone, kNone},
      {"http://h/a/b/../../../../x", "http://h/x", "h", {}, "/x", kNone, kNone},
      {"http://h/a/..?q", "http://h/?q", "h", {}, "/", "q", kNone},
      {"http://h/a/...", "http://h/a/...", "h", {}, "/a/...", kNone, kNone},
      {"http://h//a//", "http://h//a//", "h", {}, "//a//", kNone, kNone},
  };
  for (const auto& e : cases) check(e);
}

// A scheme's own default port is dropped even with leading zeros ("0080" on http), and port() is
// then nullopt. The default of another scheme is kept, so 443 stays on http, and 80 stays on foo,
// which has no default. A colon with no digits means no port. 0 and 65535 are the kept bounds.
TEST(UrlParse, Ports) {
  const std::vector<Expected> cases = {
      {"http://h:80/", "http://h/", "h", {}, "/", kNone, kNone},
      {"http://h:0080/", "http://h/", "h", {}, "/", kNone, kNone},
      {"https://h:443", "https://h/", "h", {}, "/", kNone, kNone},
      {"http://h:443/", "http://h:443/", "h", 443, "/", kNone, kNone},
      {"ws://h:80/", "ws://h/", "h", {}, "/", kNone, kNone},
      {"wss://h:443/", "wss://h/", "h", {}, "/", kNone, kNone},
      {"ftp://h:21/x", "ftp://h/x", "h", {}, "/x", kNone, kNone},
      {"http://h:/", "http://h/", "h", {}, "/", kNone, kNone},
      {"http://h:65535", "http://h:65535/", "h", 65535, "/", kNone, kNone},
      {"http://h:0", "http://h:0/", "h", 0, "/", kNone, kNone},
      {"foo://h:80/", "foo://h:80/", "h", 80, "/", kNone, kNone},
  };
  for (const auto& e : cases) check(e);
}

// Each component encodes its own set of characters. Non-ASCII input is written as its
// percent-encoded UTF-8 bytes, while malformed escapes ("%zz") and escapes already present ("%2F")
// are left as they are. The single quote is encoded in the query of http but not of foo, and '|'
// stays in the path. A byte that is not valid UTF-8 becomes the three encoded bytes shown.
TEST(UrlParse, PercentEncoding) {
  const std::vector<Expected> cases = {
      {"http://h/a b?c d#e f", "http://h/a%20b?c%20d#e%20f", "h", {}, "/a%20b", "c%20d", "e%20f"},
      {"http://h/\xC3\xA9?\xC3\xA9#\xC3\xA9",
       "http://h/%C3%A9?%C3%A9#%C3%A9",
       "h",
       {},
       "/%C3%A9",
       "%C3%A9",
       "%C3%A9"},
      {"http://h/\"<>`{}^|",
       "http://h/%22%3C%3E%60%7B%7D%5E|",
       "h",
       {},
       "/%22%3C%3E%60%7B%7D%5E|",
       kNone,
       kNone},
      {"http://h/?a'b\"", "http://h/?a%27b%22", "h", {}, "/", "a%27b%22", kNone},
      {"foo://h/?a'b", "foo://h/?a'b", "h", {}, "/", "a'b", kNone},
      {"http://h/a%zz%2F", "http://h/a%zz%2F", "h", {}, "/a%zz%2F", kNone, kNone},
      {"http://h/#a`<b", "http://h/#a%60%3Cb", "h", {}, "/", kNone, "a%60%3Cb"},
      {"http://h/\xFF", "http://h/%EF%BF%BD", "h", {}, "/%EF%BF%BD", kNone, kNone},
  };
  for (const auto& e : cases) check(e);
}

// The last '@' ends the user information, so an earlier '@' goes into the username as %40. The
// first ':' splits username from password, and later ones are encoded as %3A. An empty username
// and password vanish from href, but ":p@" is kept when there is a password.
TEST(UrlParse, Userinfo) {
  const struct {
    std::string_view input, href, username, password, host;
  } cases[] = {
      {"http://user:pa ss@h/", "http://user:pa%20ss@h/", "user", "pa%20ss", "h"},
      {"http://a@b@h/", "http://a%40b@h/", "a%40b", "", "h"},
      {"http://a:b:c@h/", "http://a:b%3Ac@h/", "a", "b%3Ac", "h"},
      {"http://:@h/", "http://h/", "", "", "h"},
      {"http://:p@h:81/", "http://:p@h:81/", "", "p", "h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url.ok()) << url.message();
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->username(), c.username);
    EXPECT_EQ(url->password(), c.password);
    EXPECT_EQ(url->host(), c.host);
  }
}

TEST(UrlParse, Hosts) {
  const struct {
    std::string_view input, host;
  } cases[] = {
      {"http://192.168.0.1/", "192.168.0.1"},
      {"http://0x7f.1/", "127.0.0.1"},
      {"http://0300.0250.0.1/", "192.168.0.1"},
      {"http://3232235521/", "192.168.0.1"},
      {"http://127.1/", "127.0.0.1"},
      {"http://1.2.3.4./", "1.2.3.4"},
      {"http://0x/", "0.0.0.0"},
      {"http://[::1]/", "[::1]"},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "[::1]"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "[2001:db8::1:0:0:1]"},
      {"http://[::ffff:192.168.0.1]/", "[::ffff:c0a8:1]"},
      {"http://[1:2:3:4:5:6:7:8]/", "[1:2:3:4:5:6:7:8]"},
      {"http://[1::]/", "[1::]"},
      {"http://[1:0:0:2::3]/", "[1:0:0:2::3]"},
      {"http://[1:0:0:2:0:0:3:4]/", "[1::2:0:0:3:4]"},
      {"http://ex%41mple.com/", "example.com"},
      {"http://b\xC3\xBC"
       "cher.de/",
       "xn--bcher-kva.de"},
      {"http://xn--bcher-kva.de/", "xn--bcher-kva.de"},
      {"http://XN--BCHER-KVA.de/", "xn--bcher-kva.de"},
      {"http://\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95/", "xn--fsqu00a.xn--0zwm56d"},
      {"http://\xF0\x9F\x92\xA9.la/", "xn--ls8h.la"},
      {"http://\xEF\xBC\xA5\xEF\xBC\xB8.com/", "ex.com"},  // full-width letters
      {"http://example\xE3\x80\x82"
       "com/",
       "example.com"},  // ideographic full stop
      {"http://a_b.c/", "a_b.c"},
      {"http://a..b/", "a..b"},
      {"file://localhost/etc", ""},
      {"file://h/x", "h"},
      {"foo://H%20x/", "H%20x"},
      {"foo://\xC3\xA9/", "%C3%A9"},
      {"foo://[::1]/", "[::1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url.ok()) << url.message();
    EXPECT_EQ(url->host(), c.host);
    EXPECT_TRUE(url->has_host());
  }
}

// For file, a drive written "C:" or "c|" becomes "/c:" or "/C:", and ".." does not climb above it.
// '|' counts only as part of a drive at the start of a file path. A scheme followed by anything
// other than '/' gets an opaque path with control bytes encoded. In "foo:/.//x" the path is "//x",
// and href keeps "/." in front so that reading it again does not take "//x" for an authority.
// "localhost:8080/api" reads as scheme "localhost".
TEST(UrlParse, FileAndNonSpecialSchemes) {
  const struct {
    std::string_view input, href, path;
    bool has_host;
    bool opaque;
  } cases[] = {
      {"file:///C:/x", "file:///C:/x", "/C:/x", true, false},
      {"file://C:/x", "file:///C:/x", "/C:/x", true, false},
      {"file:c|/x", "file:///c:/x", "/c:/x", true, false},
      {"file:///C:/..", "file:///C:/", "/C:/", true, false},
      {"file:///a/C|/x", "file:///a/C|/x", "/a/C|/x", true, false},
      {"http://h/C|/x", "http://h/C|/x", "/C|/x", true, false},
      {"mailto:x@y", "mailto:x@y", "x@y", false, true},
      {"data:text/plain,a b", "data:text/plain,a b", "text/plain,a b", false, true},
      {"urn:a\x01"
       "b",
       "urn:a%01b", "a%01b", false, true},
      {"foo:/a/../b", "foo:/b", "/b", false, false},
      {"foo:/.//x", "foo:/.//x", "//x", false, false},
      {"foo://", "foo://", "", true, false},
      {"foo://h/a\\b", "foo://h/a\\b", "/a\\b", true, false},
      {"localhost:8080/api", "localhost:8080/api", "8080/api", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url.ok()) << url.message();
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->has_host(), c.has_host);
    EXPECT_EQ(url->has_opaque_path(), c.opaque);
  }
}

// Server URLs of OpenAPI documents: only absolute http(s) ones take their base path from the
// parser; the others must fail or come out with another scheme.
TEST(UrlParse, ServerUrls) {
  // An empty scheme in a case means the parse must fail.
  const struct {
    std::string_view input, scheme, path;  // scheme empty: parse fails
  } cases[] = {
      {"https://api.example.com", "https", "/"},
      {"https://api.example.com/", "https", "/"},
      {"https://api.example.com/v1/", "https", "/v1/"},
      {"http://api.example.com:8080/api/v3", "http", "/api/v3"},
      {"https://api.example.com/a b/./c", "https", "/a%20b/c"},
      {"ftp://api.example.com/pub", "ftp", "/pub"},
      {"//api.example.com/assets", "", ""},
      {"/base//", "", ""},
      {"api.example.com/v1", "", ""},
      {"api.example.com:8080/api", "api.example.com", "8080/api"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const auto url = parse_url(c.input);
    // Every failing server URL here has no scheme and no base, so each gives the same message.
    if (c.scheme.empty()) {
      ASSERT_FALSE(url.ok());
      EXPECT_EQ(url.message(), "relative URL without a base");
      continue;
    }
    // "api.example.com:8080/api" succeeds with scheme "api.example.com", because the text before
    // its first ':' is a valid scheme. Only the scheme tells such a result apart from an http(s)
    // server URL.
    ASSERT_TRUE(url.ok()) << url.message();
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->path(), c.path);
  }
}

// An empty host fails even with user information or a port. Input with no valid scheme reads as
// relative. Ports above 65535, non-digits and signs fail. A host whose last label is numeric or
// "0x" is read as IPv4, so "foo.09" fails there. Forbidden characters also fail after
// percent-decoding ("%00", a lone '%'), and so do xn-- labels that do not decode and some
// non-ASCII hosts.
TEST(UrlParse, Errors) {
  const struct {
    std::string_view input, message;
  } cases[] = {
      {"http://", "empty host"},
      {"http:", "empty host"},
      {"http://user@/", "empty host"},
      {"http://:80/", "empty host"},
      {"foo://:80/", "empty host"},
      {"/relative", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"  \t ", "relative URL without a base"},
      {"1http://h", "relative URL without a base"},
      {"ht tp://h", "relative URL without a base"},
      {"http://h:99999", "invalid port number"},
      {"http://h:65536/", "invalid port number"},
      {"http://h:8a/", "invalid port number"},
      {"http://h:-1/", "invalid port number"},
      {"http://256.0.0.1/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://4294967296/", "invalid IPv4 address"},
      {"http://foo.09/", "invalid IPv4 address"},
      {"http://foo.0x/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7]/", "invalid IPv6 address"},
      {"http://[:1]/", "invalid IPv6 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"http://[::1.2.3]/", "invalid IPv6 address"},
      {"http://[::01.2.3.4]/", "invalid IPv6 address"},
      {"http://[g::1]/", "invalid IPv6 address"},
      {"http://[]/", "invalid IPv6 address"},
      {"http://exa mple.com/", "invalid domain character"},
      {"http://a<b/", "invalid domain character"},
      {"http://h%00/", "invalid domain character"},
      {"http://h%/", "invalid domain character"},
      {"http://a^b/", "invalid domain character"},
      {"foo://h x/", "invalid domain character"},
      {"http://xn--/", "invalid international domain name"},
      {"http://xn--abc-/", "invalid international domain name"},
      {"http://xn--a-\xC3\xA9/", "invalid international domain name"},
      {"http://a\xC2\x80"
       "b/",
       "invalid international domain name"},
      {"http://%FF/", "invalid international domain name"},
      {"http://\xEF\xBC\x8F.com/", "invalid domain character"},  // full-width solidus
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const auto url = parse_url(c.input);
    // url->href() runs only when the assertion fails, that is when the parse did succeed and holds
    // a value.
    ASSERT_FALSE(url.ok()) << url->href();
    EXPECT_EQ(url.message(), c.message);
  }
}

// Every resolved URL must read the same as the absolute parse of its serialisation, component
// by component.
void check_resolved(std::string_view base_text, std::string_view input, std::string_view href) {
  SCOPED_TRACE(std::string(base_text) + " + " + std::string(input));
  const auto base = parse_url(base_text);
  ASSERT_TRUE(base.ok()) << base.message();
  const auto url = parse_url(input, *base);
  ASSERT_TRUE(url.ok()) << url.message();
  EXPECT_EQ(url->href(), href);
  const auto again = parse_url(url->href());
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(again->href(), url->href());
  EXPECT_EQ(url->scheme(), again->scheme());
  EXPECT_EQ(url->username(), again->username());
  EXPECT_EQ(url->password(), again->password());
  EXPECT_EQ(url->host(), again->host());
  EXPECT_EQ(url->has_host(), again->has_host());
  EXPECT_EQ(url->port(), again->port());
  EXPECT_EQ(url->path(), again->path());
  EXPECT_EQ(url->has_opaque_path(), again->has_opaque_path());
  EXPECT_EQ(url->query(), again->query());
  EXPECT_EQ(url->fragment(), again->fragment());
}

TEST(UrlParseAgainstBase, ReferenceResolution) {
  const struct {
    std::string_view input, href;
  } cases[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g/"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {"  \t", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"%2e%2E/g", "http://a/b/g"},
      {"g h", "http://a/b/c/g%20h"},
      {"\\g", "http://a/g"},
      {"\\\\g\\h", "http://g/h"},
      {"/\\g/h", "http://g/h"},
      // The base's own scheme without slashes reads as relative: a path on the same host.
      {"http:g", "http://a/b/c/g"},
      {"http:/localhost:8/b.json", "http://a/localhost:8/b.json"},
      {"HTTP:?z", "http://a/b/c/d;p?z"},
      {"http://g:81/x", "http://g:81/x"},
      {"http:////g", "http://g/"},
      // Another scheme stands alone, special or not.
      {"https:/g", "https://g/"},
      {"https:g", "https://g/"},
      {"g:h", "g:h"},
      {"data:application/json,{}", "data:application/json,{}"},
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"ftp://g/x", "ftp://g/x"},
      {"file:///etc/hosts", "file:///etc/hosts"},
  };
  // All these cases resolve against the one base.
  for (const auto& c : cases) check_resolved("http://a/b/c/d;p?q#f", c.input, c.href);
}

// Each case brings its own base, to show which of its components survive each kind of input.
TEST(UrlParseAgainstBase, WhatTheBaseLends) {
  const struct {
    std::string_view base, input, href;
  } cases[] = {
      // User information and port come along unless an authority is given.
      {"http://u:p@a:81/b/c", "d", "http://u:p@a:81/b/d"},
      {"http://u:p@a:81/b/c", "/d", "http://u:p@a:81/d"},
      {"http://u:p@a:81/b/c", "//h/d", "http://h/d"},
      {"https://[::1]:8443/x", "y?q", "https://[::1]:8443/y?q"},
      {"http://a/", "..", "http://a/"},
      {"http://a", "b", "http://a/b"},
      // Non-special bases: no backslash magic, and no path at all may stay empty.
      {"foo://h/a/b", "c", "foo://h/a/c"},
      {"foo://h/a/b", "//g/x", "foo://g/x"},
      {"foo://h/a/b", "\\x", "foo://h/a/\\x"},
      {"foo:/a/b", "..//x", "foo:/.//x"},
      {"mailto:a@b", "#top", "mailto:a@b#top"},
      {"mailto:a@b?s", "#top", "mailto:a@b?s#top"},
      // File bases keep their drive.
      {"file:///c:/a/b", "x", "file:///c:/a/x"},
      {"file:///c:/a/b", "/x", "file:///c:/x"},
      {"file:///c:/a/b", "d|/y", "file:///d:/y"},
      {"file:///c:/a/b", "d:/y", "d:/y"},  // a scheme of one letter
      {"file:///c:/a/b", "../../..", "file:///c:/"},
      {"file:///c:/a/b", "?q", "file:///c:/a/b?q"},
      {"file:///c:/a/b", "//h/x", "file://h/x"},
      {"file://h/a/b", "/x", "file://h/x"},
      {"file://h/a/b", "", "file://h/a/b"},
      {"file:///a/b", "file:x", "file:///a/x"},
  };
  for (const auto& c : cases) check_resolved(c.base, c.input, c.href);
}

// A base with an opaque path resolves no path or empty input: only a fragment works, as the "#top"
// cases before show. An input with its own scheme ("https:") is parsed alone, so its empty host
// fails.
TEST(UrlParseAgainstBase, Failures) {
  const struct {
    std::string_view base, input, message;
  } cases[] = {
      {"mailto:a@b", "x", "relative URL without a base"},
      {"mailto:a@b", "", "relative URL without a base"},
      {"http://a/b", "//", "empty host"},
      {"http://a/b", "http://", "empty host"},
      {"http://a/b", "https:", "empty host"},
      {"http://a/b", "//[x", "invalid IPv6 address"},
      {"http://a/b", "//h:99999", "invalid port number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + std::string(c.input));
    const auto base = parse_url(c.base);
    ASSERT_TRUE(base.ok());
    const auto url = parse_url(c.input, *base);
    ASSERT_FALSE(url.ok()) << url->href();
    EXPECT_EQ(url.message(), c.message);
  }
}

// Each input repeats a pattern 100000 to 200000 times, and each result is still checked. 200000
// ".." segments collapse to the root, so the path is "/x". Many labels parse, but the same count
// of numeric labels reads as IPv4 and fails. 200000 zeros before 80 still make the default port,
// while a 1 before the zeros overflows the port. A very long label fails as an international name,
// and long digits fail as IPv4. With 100000 '@', the last one still leaves host "h".
TEST(UrlParse, HostileInputStaysLinear) {
  std::string dots = "http://h";
  for (int i = 0; i < 200000; ++i) dots += "/..";
  const auto up = parse_url(dots + "/x");
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(up->path(), "/x");

  std::string many_labels = "http://";
  for (int i = 0; i < 100000; ++i) many_labels += "a.";
  EXPECT_TRUE(parse_url(many_labels + "b/").ok());
  std::string many_numbers = "http://";
  for (int i = 0; i < 100000; ++i) many_numbers += "1.";
  EXPECT_EQ(parse_url(many_numbers + "1/").message(), "invalid IPv4 address");

  const std::string zeros(200000, '0');
  const auto padded = parse_url("http://h:" + zeros + "80/");
  ASSERT_TRUE(padded.ok());
  EXPECT_EQ(padded->port(), std::nullopt);
  EXPECT_EQ(parse_url("http://h:1" + zeros).message(), "invalid port number");

  std::string long_label = "http://";
  for (int i = 0; i < 100000; ++i) long_label += "\xC3\xA9";
  EXPECT_EQ(parse_url(long_label + "/").message(), "invalid international domain name");
  EXPECT_EQ(parse_url("http://xn--" + std::string(100000, 'a') + "/").message(),
            "invalid international domain name");
  EXPECT_EQ(parse_url("http://" + std::string(100000, '1') + "/").message(), "invalid IPv4 address");

  std::string ats = "http://";
  for (int i = 0; i < 100000; ++i) ats += "u@";
  const auto userinfo = parse_url(ats + "h/");
  ASSERT_TRUE(userinfo.ok());
  EXPECT_EQ(userinfo->host(), "h");
}

// The lengths lie on both sides of the label bound, so some parses must fail with the
// international name message. Any that succeed must give the same href when that href is parsed
// again. With "ws:." the host starts with an empty label, so the long label is not the first one.
TEST(UrlParse, LongInternationalLabelsRoundTrip) {
  // Near the length bound on Punycode labels: what one parse accepts, the parse of its
  // serialisation must accept too, and give the same text.
  for (std::size_t letters : {900, 1000, 1015, 1020, 1022, 1023, 1030}) {
    for (const char* scheme : {"http://", "ws:."}) {
      const std::string input = scheme + std::string("\xC3\xA9") + std::string(letters, 'b') + "/";
      SCOPED_TRACE(std::to_string(letters) + " " + scheme);
      const auto url = parse_url(input);
      if (!url.ok()) {
        EXPECT_EQ(url.message(), "invalid international domain name");
        continue;
      }
      const auto again = parse_url(url->href());
      ASSERT_TRUE(again.ok()) << again.message();
      EXPECT_EQ(again->href(), url->href());
    }
  }
}

// Reassigning the source to another URL must leave every accessor of the copy giving its own
// original component.
TEST(UrlParse, CopiesKeepTheirComponents) {
  auto original = parse_url("https://u:p@example.com:8443/a/b?c=d#e");
  ASSERT_TRUE(original.ok());
  const Url copy = *original;
  original = parse_url("http://other/");
  EXPECT_EQ(copy.scheme(), "https");
  EXPECT_EQ(copy.username(), "u");
  EXPECT_EQ(copy.password(), "p");
  EXPECT_EQ(copy.host(), "example.com");
  EXPECT_EQ(copy.port(), 8443);
  EXPECT_EQ(copy.path(), "/a/b");
  EXPECT_EQ(copy.query(), "c=d");
  EXPECT_EQ(copy.fragment(), "e");
}

// An input that names the scheme http or https reads the same against a base of another scheme
// as alone, but only alone may a URL already in its serialised form be taken as it stands
// without the state machine: every component must come out as the state machine gives it.
void expect_same_as_full_reading(std::string_view input) {
  SCOPED_TRACE(std::string(input));
  // Parsed once for all calls; the dereference relies on this fixed text parsing.
  static const Url base = *parse_url("ftp://base.example/dir/file");
  const auto alone = parse_url(input);
  const auto read = parse_url(input, base);
  ASSERT_EQ(alone.ok(), read.ok());
  if (!read.ok()) {
    EXPECT_EQ(alone.message(), read.message());
    return;
  }
  EXPECT_EQ(alone->href(), read->href());
  EXPECT_EQ(alone->scheme(), read->scheme());
  EXPECT_EQ(alone->username(), read->username());
  EXPECT_EQ(alone->password(), read->password());
  EXPECT_EQ(alone->host(), read->host());
  EXPECT_EQ(alone->has_host(), read->has_host());
  EXPECT_EQ(alone->port(), read->port());
  EXPECT_EQ(alone->path(), read->path());
  EXPECT_EQ(alone->has_opaque_path(), read->has_opaque_path());
  EXPECT_EQ(alone->query(), read->query());
  EXPECT_EQ(alone->fragment(), read->fragment());
}

// The first group is already in serialised form. Each later input differs from that form by one
// detail, such as a default port, upper case, a dot segment, an encodable byte or a non-canonical
// address, so any shortcut for serialised text must step aside for it.
TEST(UrlParse, SerialisedInputReadsAsTheStateMachineReadsIt) {
  for (std::string_view input : {
           // taken as they stand
           "http://api.test/items/7?fields=name",
           "https://a-b.c0.example/x//y/?",
           "http://localhost/",
           "http://h/a;b=c/d:e@f/!$&'()*+,~_-",
           "http://h/p?q=1&r='x'|{}^`",
           "http://h/a?%zz",
           "http://h/.x",
           "http://h/a/",
           "http://h/a?",
           "http://x1/",
           "http://a.b1c/",
           // one step from it: each is read by the state machine
           "http://h",
           "http://h?x",
           "http://H/",
           "http://h:80/",
           "http://h:8080/",
           "http://u@h/",
           "http://h./",
           "http://.h/",
           "http://a..b/",
           "http://h/./a",
           "http://h/a/../b",
           "http://h/a/..",
           "http://h/%2e/a",
           "http://h/a%20b",
           "http://h/a b",
           "http://h/a\\b",
           "http://h/a#f",
           "http://h/a?b#f",
           "http://h/a^b",
           "http://h/a{b}",
           "http://h/a?b\"c",
           "http://h/a?b'c",
           "http://h/a?b<c>",
           "http://1.2/",
           "http://h.0x1/",
           "http://h.08/",
           "http://127.0.0.1/",
           "http://xn--nxasmq6b/",
           "http://xn--a/",
           "http://a.xn--b/",
           "http://h_1/",
           "http://h/\xc3\xa9",
           "http://h/a\x7f",
           "http:/h/",
           "http:h/",
           "https:///h/",
           "http://[::1]/",
           " http://h/",
           "http://h/\t",
           "http://",
           "http:///",
           "http://h/?#",
           // addresses and ports as they serialise, and near them
           "http://127.0.0.1:8080/items?x=1",
           "http://0.0.0.0/",
           "http://255.255.255.255:65535/",
           "https://h:80/",
           "http://10.0.0.1:1/",
           "http://256.0.0.1/",
           "http://1.2.3.04/",
           "http://1.2.3/",
           "http://1.2.3.4.5/",
           "http://1.2.3.4./",
           "http://01.2.3.4/",
           "http://1.2.3.0x4/",
           "http://1.2.3.a/",
           "http://a.1.2.3/",
           "http://h:80/",
           "https://h:443/",
           "http://h:080/",
           "http://h:0/",
           "http://h:65536/",
           "http://h:123456/",
           "http://h:/",
           "http://h:8080",
           "http://h:8080?x",
           "http://h:8a/",
           "http://h:1:2/",
           "http://1.2.3.4:99999/",
       }) {
    expect_same_as_full_reading(input);
  }
}

TEST(UrlParse, RandomSerialisedLookingInputsReadAsTheStateMachineReadsThem) {
  // Inputs near the serialised form, from the characters each of its rules turns on: one
  // alphabet for names, paths and queries, one for addresses and ports.
  constexpr std::string_view kAlphabets[] = {"ahnz0125-._/?#%:@\\ 'AX\"^x\xc3\xa9", "0125689..:/"};
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> length(0, 16);
  for (int round = 0; round < 40000; ++round) {
    const std::string_view alphabet = kAlphabets[round % 2];
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string input = round % 4 < 2 ? "http://" : "https://";
    for (int n = length(random); n > 0; --n) input.push_back(alphabet[pick(random)]);
    expect_same_as_full_reading(input);
    // Stops at the first failing input, so that one case does not repeat across thousands of
    // similar ones.
    if (testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace vt::url
