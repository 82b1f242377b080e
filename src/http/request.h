// The request half of a recorded interaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/headers.h"
#include "http/methods.h"
#include "url/url.h"
#include "util/result.h"

namespace vt::http {

struct Request {
  url::Url url;
  std::optional<std::string> body;  // absent when the client sent none
  HeaderMap headers;
  Method method;  // never none: converters refuse unknown methods before building a request
};

// Parses url_text as an absolute URL; the error is the URL parser's message unchanged.
Result<Request> new_request(Method method, std::string_view url_text, HeaderMap headers,
                            std::optional<std::string> body);

}  // namespace vt::http
