// The pieces of a fetch that need no network: what a URL says about the request, the proxy it
// goes through, Basic credentials and status phrases.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace vt::fetch {

// The proxy variables as the process had them when the fetch was asked for: each the upper-case
// variable when it is set (even empty), else the lower-case one. `http` is absent whenever
// REQUEST_METHOD is set: in a CGI process HTTP_PROXY may come from a request header.
struct ProxyEnvironment {
  std::optional<std::string> all;
  std::optional<std::string> http;
  std::optional<std::string> https;
  std::optional<std::string> no_proxy;
};

// Reads the variables; call it where nothing else changes the environment meanwhile.
ProxyEnvironment read_proxy_environment();

// True when the last non-empty segment of the URL's path has the extension "yaml" or "yml"
// (exactly, lower case; a segment that starts with its dot has none). Query and fragment never
// count; a text that is no URL is read JSON first.
bool url_prefers_yaml(std::string_view url);

// The serialisation without user name and password.
std::string without_user_info(const url::Url& url);

// An http(s) URL with user information loses it; any other text is returned unchanged. This is
// the location that reports may show.
std::string displayable_location(std::string_view location);

// "Basic " + Base64 of the percent-decoded "user:password"; absent when the URL carries neither.
std::optional<std::string> basic_authorization(const url::Url& url);

// The proxy for a request URL of scheme "http" or "https", empty for none: the scheme's own
// variable first, then ALL_PROXY. Whether NO_PROXY exempts the host is left to the client.
std::string proxy_for_scheme(const ProxyEnvironment& proxies, std::string_view scheme);

// The registered phrase of a status code, or nullptr.
const char* standard_reason_phrase(int status);

// The phrase a status error shows: the one the server sent when it is not empty and differs from
// the registered one, else the registered one, else "<unknown status code>".
std::string shown_reason_phrase(int status, std::string_view sent);

// Same scheme, host and port: credentials may follow a redirect only then.
bool same_origin(const url::Url& a, const url::Url& b);

std::string base64_encode(std::string_view bytes);

}  // namespace vt::fetch
