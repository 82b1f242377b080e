// URLs: parsing never crashes, alone or against a base (a redirect's Location against the URL
// that sent it); a parsed URL's serialisation parses again to itself; and an http or https URL
// reads alone as it reads against a base of another scheme (alone, one already serialised is
// taken by a scan instead of the state machine).
#include "fuzz_support.h"
#include "url/url.h"

using namespace vt;

namespace {

void check_within(std::string_view href, std::string_view part) {
  if (part.empty()) return;
  fuzz::check(part.data() >= href.data() && part.data() + part.size() <= href.data() + href.size(),
              "component is not a view into href");
}

void check_url(const Result<url::Url>& url) {
  if (!url.ok()) return;
  std::string_view href = url->href();
  for (std::string_view part : {url->scheme(), url->username(), url->password(), url->host(), url->path()})
    check_within(href, part);
  if (auto query = url->query()) check_within(href, *query);
  if (auto fragment = url->fragment()) check_within(href, *fragment);
  fuzz::check(!url->scheme().empty(), "absolute URL without a scheme");

  auto again = url::parse_url(href);
  fuzz::check(again.ok(), "serialised URL does not parse");
  fuzz::check(again->href() == href, "serialisation is not idempotent");
  fuzz::check(again->port() == url->port(), "port changed on reparse");
  fuzz::check(again->path() == url->path(), "path changed on reparse");
  fuzz::check(again->host() == url->host(), "host changed on reparse");
}

void check_same(const Result<url::Url>& alone, const Result<url::Url>& read) {
  fuzz::check(alone.ok() == read.ok(), "an http URL parses alone but not against a base, or back");
  if (!read.ok()) {
    fuzz::check(alone.message() == read.message(), "an http URL fails alone otherwise than against a base");
    return;
  }
  fuzz::check(alone->href() == read->href() && alone->scheme() == read->scheme() &&
                  alone->username() == read->username() && alone->password() == read->password() &&
                  alone->host() == read->host() && alone->has_host() == read->has_host() &&
                  alone->port() == read->port() && alone->path() == read->path() &&
                  alone->has_opaque_path() == read->has_opaque_path() && alone->query() == read->query() &&
                  alone->fragment() == read->fragment(),
              "an http URL reads alone otherwise than against a base");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  check_url(url::parse_url(input));
  static const char* const kBases[] = {"http://u:p@h:81/a/b?q#f", "file:///c:/a/b", "foo://h/a/b", "foo:/a",
                                       "mailto:a@b?s"};
  for (const char* base_text : kBases) {
    auto base = url::parse_url(base_text);
    fuzz::check(base.ok(), "base does not parse");
    check_url(url::parse_url(input, *base));
  }
  if (input.starts_with("http:") || input.starts_with("https:")) {
    static const url::Url other_scheme = *url::parse_url("foo://h/a/b");
    check_same(url::parse_url(input), url::parse_url(input, other_scheme));
  }
  return 0;
}
