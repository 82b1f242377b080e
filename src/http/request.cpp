/*
 * Builds a Request only when url_text parses; otherwise the URL parser's error is returned, and
 * the headers and body are dropped.
 */
#include "http/request.h"

namespace vt::http {

Result<Request> new_request(Method method, std::string_view url_text, HeaderMap headers,
                            std::optional<std::string> body) {
  auto url = url::parse_url(url_text);
  if (!url) return url.error();
  return Request{std::move(*url), std::move(body), std::move(headers), method};
}

}  // namespace vt::http
