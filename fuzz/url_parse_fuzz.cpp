// URLs: parsing never crashes; a parsed URL's serialisation parses again to itself.
#include "fuzz_support.h"
#include "url/url.h"

using namespace vt;

namespace {

void check_within(std::string_view href, std::string_view part) {
  if (part.empty()) return;
  fuzz::check(part.data() >= href.data() && part.data() + part.size() <= href.data() + href.size(),
              "component is not a view into href");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto url = url::parse_url(fuzz::as_text(data, size));
  if (!url.ok()) return 0;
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
  return 0;
}
