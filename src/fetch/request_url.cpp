#include "fetch/request_url.h"

#include <cstdlib>

#include "url/percent.h"

namespace vt::fetch {

namespace {

std::optional<std::string> first_set(const char* upper, const char* lower) {
  if (const char* value = std::getenv(upper)) return std::string(value);
  if (const char* value = std::getenv(lower)) return std::string(value);
  return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

ProxyEnvironment read_proxy_environment() {
  ProxyEnvironment proxies;
  proxies.all = first_set("ALL_PROXY", "all_proxy");
  if (std::getenv("REQUEST_METHOD") == nullptr) proxies.http = first_set("HTTP_PROXY", "http_proxy");
  proxies.https = first_set("HTTPS_PROXY", "https_proxy");
  proxies.no_proxy = first_set("NO_PROXY", "no_proxy");
  return proxies;
}

bool url_prefers_yaml(std::string_view text) {
  Result<url::Url> parsed = url::parse_url(text);
  if (!parsed) return false;
  std::string_view path = parsed->path();
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = segment.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = segment.substr(dot + 1);
  return extension == "yaml" || extension == "yml";
}

std::string without_user_info(const url::Url& url) {
  std::string_view href = url.href();
  if (url.username().empty() && url.password().empty()) return std::string(href);
  // The serialisation is "scheme://user:password@host...": keep what precedes the user name
  // and what follows the '@'.
  const std::size_t user_begin = static_cast<std::size_t>(url.username().data() - href.data());
  const std::size_t host_begin = static_cast<std::size_t>(url.host().data() - href.data());
  std::string out(href.substr(0, user_begin));
  out.append(href.substr(host_begin));
  return out;
}

std::string displayable_location(std::string_view location) {
  Result<url::Url> parsed = url::parse_url(location);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return std::string(location);
  if (parsed->username().empty() && parsed->password().empty()) return std::string(location);
  return without_user_info(*parsed);
}

std::optional<std::string> basic_authorization(const url::Url& url) {
  if (url.username().empty() && url.password().empty()) return std::nullopt;
  std::string credentials = url::percent_decode(url.username());
  credentials.push_back(':');
  credentials.append(url::percent_decode(url.password()));
  return "Basic " + base64_encode(credentials);
}

std::string proxy_for_scheme(const ProxyEnvironment& proxies, std::string_view scheme) {
  const std::optional<std::string>& own = scheme == "https" ? proxies.https : proxies.http;
  if (own && !trimmed(*own).empty()) return std::string(trimmed(*own));
  if (proxies.all && !trimmed(*proxies.all).empty()) return std::string(trimmed(*proxies.all));
  return std::string();
}

const char* standard_reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Content";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return nullptr;
  }
}

std::string shown_reason_phrase(int status, std::string_view sent) {
  const char* standard = standard_reason_phrase(status);
  if (!sent.empty() && (standard == nullptr || sent != standard)) return std::string(sent);
  return standard != nullptr ? standard : "<unknown status code>";
}

bool same_origin(const url::Url& a, const url::Url& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const unsigned n =
        (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace vt::fetch
