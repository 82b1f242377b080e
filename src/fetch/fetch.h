// Fetching a document over HTTP or HTTPS with libcurl: one blocking GET whose transfer runs on a
// worker thread of its own, started and joined within the call. No interpreter involved.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "fetch/request_url.h"
#include "util/result.h"

namespace vt::fetch {

struct FetchLimits {
  std::chrono::milliseconds head_timeout{10'000};  // from the start until the final response head
  std::chrono::milliseconds body_timeout{10'000};  // from the final head until the body's end
  int max_redirects = 10;
  // A body beyond this is refused: a server must not make the process hold without bound.
  std::size_t max_body_bytes = std::size_t{256} << 20;
};

struct FetchError {
  enum class Kind { builder, request, redirect, status, body, body_timeout };
  Kind kind = Kind::builder;
  std::optional<std::string> url;  // without user information
  int status = 0;                  // Kind::status only
  std::string reason;              // Kind::status only: the phrase shown after the code

  // "error sending request for url (http://host/x)", "HTTP status client error (404 Not Found)
  // for url (...)", ...
  std::string description() const;
};

// The body of the final response, decoded as UTF-8 with each ill-formed sequence replaced by
// U+FFFD, or the first error met.
Result<std::string, FetchError> fetch_text(std::string_view url, const ProxyEnvironment& proxies,
                                           const FetchLimits& limits = {});

}  // namespace vt::fetch
