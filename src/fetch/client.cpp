// Belongs to the fetch unit (fetch.h): the libcurl transfer behind fetch_text.
#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "fetch/fetch.h"
#include "fetch/request_url.h"
#include "fetch/root_certificates.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace vt::fetch {

namespace {

using Clock = std::chrono::steady_clock;

bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  // Never cleaned up: other threads may be fetching until the process ends.
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a redirect points, read against the URL that answered it as a browser reads a link:
// absent when the Location cannot be read as a URL (the response then ends the chain as it is).
std::optional<url::Url> resolve_location(const url::Url& base, std::string_view location) {
  Result<url::Url> parsed = url::parse_url(location, base);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

// What goes on the request line: no user information, no fragment.
std::string request_target(const url::Url& url) {
  std::string text = without_user_info(url);
  if (url.fragment()) text.resize(text.size() - url.fragment()->size() - 1);
  return text;
}

// One request and its response, as the callbacks see them.
struct Exchange {
  const url::Url* url = nullptr;
  std::size_t max_body_bytes = 0;
  std::chrono::milliseconds body_timeout{0};

  bool expecting_status_line = true;  // the next header line starts a head
  bool head_complete = false;
  int status = 0;
  std::string reason;
  std::string location;
  std::optional<url::Url> redirect;  // set when the response is a redirect to be followed
  bool stopped_after_head = false;   // the body is not wanted: a redirect or a failing status
  Clock::time_point body_deadline;
  // Grown by hand: a vector's reserve allocates exactly what it is asked for, so the buffer
  // never holds more than the limit (a string's may double past it).
  std::vector<char> body;
  bool body_too_large = false;
};

void parse_status_line(std::string_view line, Exchange& exchange) {
  exchange.status = 0;
  exchange.reason.clear();
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return;
  std::string_view rest = line.substr(space + 1);
  int code = 0;
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 3 && util::is_ascii_digit(rest[digits])) {
    code = code * 10 + (rest[digits] - '0');
    ++digits;
  }
  exchange.status = code;
  if (digits < rest.size() && rest[digits] == ' ') exchange.reason = std::string(rest.substr(digits + 1));
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  // Once the final head is complete, what follows are trailers: never a status, never a Location.
  if (exchange.head_complete) return length;
  // libcurl hands over a head only once its status line has been read as one; the first line of
  // each head (an interim one, then the final one) is that status line, and no other line is.
  if (exchange.expecting_status_line) {
    exchange.expecting_status_line = false;
    exchange.location.clear();
    parse_status_line(line, exchange);
    return length;
  }
  if (!line.empty()) {
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && exchange.location.empty() &&
        util::equal_ignoring_ascii_case(line.substr(0, colon), "location")) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      exchange.location = std::string(value);
    }
    return length;
  }

  // The blank line that ends a head. Interim (1xx) heads are followed by the real one.
  exchange.expecting_status_line = true;
  if (exchange.status >= 100 && exchange.status < 200) return length;
  exchange.head_complete = true;
  exchange.body_deadline = Clock::now() + exchange.body_timeout;
  if (is_redirect_status(exchange.status) && !exchange.location.empty()) {
    exchange.redirect = resolve_location(*exchange.url, exchange.location);
  }
  if (exchange.redirect || (exchange.status >= 400 && exchange.status <= 599)) {
    exchange.stopped_after_head = true;
    return 0;  // ends the transfer: the body is never read
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  std::vector<char>& body = exchange.body;
  const std::size_t length = size * count;
  if (length > exchange.max_body_bytes - body.size()) {
    exchange.body_too_large = true;
    return 0;
  }
  const std::size_t needed = body.size() + length;
  if (needed > body.capacity()) {
    // Doubling, but never past the limit: refusing a body must not first hold twice the limit.
    const std::size_t doubled =
        body.capacity() > exchange.max_body_bytes / 2 ? exchange.max_body_bytes : body.capacity() * 2;
    body.reserve(std::min(std::max({needed, doubled, std::size_t{16} << 10}), exchange.max_body_bytes));
  }
  body.insert(body.end(), data, data + length);
  return length;
}

// libcurl's OpenSSL backend installs a key-log callback on every context when SSLKEYLOGFILE is
// set; the session keys of this fetch are never written anywhere.
CURLcode on_ssl_context(CURL* /*easy*/, void* ssl_context, void* /*user*/) {
  SSL_CTX_set_keylog_callback(static_cast<SSL_CTX*>(ssl_context), nullptr);
  return CURLE_OK;
}

enum class HopEnd { finished, head_timeout, body_timeout, failed_to_start };

struct Handles {
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;

  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    if (headers != nullptr) curl_slist_free_all(headers);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

// Sets every option of one request; false when libcurl refuses one.
bool configure(Handles& handles, Exchange& exchange, const std::string& target,
               const std::optional<std::string>& authorization, const ProxyEnvironment& proxies,
               const std::string& proxy) {
  CURL* easy = handles.easy;
  if (handles.headers != nullptr) {
    curl_slist_free_all(handles.headers);
    handles.headers = nullptr;
  }
  curl_slist* headers = curl_slist_append(nullptr, "accept: */*");
  if (headers == nullptr) return false;
  handles.headers = headers;
  if (authorization) {
    const std::string line = "authorization: " + *authorization;
    headers = curl_slist_append(handles.headers, line.c_str());
    if (headers == nullptr) return false;
    handles.headers = headers;
  }
  static const curl_blob roots{const_cast<char*>(root_certificates_pem().data()),
                               root_certificates_pem().size(), CURL_BLOB_NOCOPY};
  const std::string no_proxy = proxies.no_proxy.value_or(std::string());
  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(easy, CURLOPT_URL, target.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
  set(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));  // redirects are followed here, hop by hop
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  // A transfer ended at its deadline while the name is still being looked up leaves the lookup
  // to finish on its own thread, rather than wait for it: the caller's limit holds, whatever the
  // resolver does.
  set(curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L));
  set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles.headers));
  set(curl_easy_setopt(easy, CURLOPT_HEADEROPT,
                       static_cast<long>(CURLHEADER_SEPARATE)));  // none of them to a proxy
  set(curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L));
  set(curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  // An explicit proxy and no-proxy list, even when empty, keep libcurl from reading the
  // environment by its own rules.
  set(curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr));
  set(curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr));
  set(curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots));
  set(curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr));
  set(curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr));
  set(curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, &roots));
  set(curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context));
  set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header));
  set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange));
  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange));
  return ok;
}

// Runs one transfer until it ends or a deadline passes; `code` is libcurl's result when it ended.
HopEnd run_hop(Handles& handles, Exchange& exchange, Clock::time_point head_deadline, CURLcode& code) {
  if (curl_multi_add_handle(handles.multi, handles.easy) != CURLM_OK) return HopEnd::failed_to_start;
  HopEnd end = HopEnd::finished;
  code = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(handles.multi, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    bool done = false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(handles.multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        code = message->data.result;
        done = true;
      }
    }
    if (done) break;
    const Clock::time_point now = Clock::now();
    const Clock::time_point deadline = exchange.head_complete ? exchange.body_deadline : head_deadline;
    if (now >= deadline) {
      end = exchange.head_complete ? HopEnd::body_timeout : HopEnd::head_timeout;
      break;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    const int wait = static_cast<int>(std::clamp<decltype(left)>(left, 1, 1000));
    if (curl_multi_poll(handles.multi, nullptr, 0, wait, nullptr) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(handles.multi, handles.easy);
  return end;
}

FetchError error_of(FetchError::Kind kind, std::optional<std::string> url) {
  FetchError error;
  error.kind = kind;
  error.url = std::move(url);
  return error;
}

Result<std::string, FetchError> transfer(url::Url url, const ProxyEnvironment& proxies,
                                         const FetchLimits& limits) {
  using Kind = FetchError::Kind;
  if (!curl_ready()) return error_of(Kind::builder, without_user_info(url));
  Handles handles;
  if (handles.multi == nullptr || handles.easy == nullptr)
    return error_of(Kind::builder, without_user_info(url));

  std::optional<std::string> authorization = basic_authorization(url);
  const Clock::time_point head_deadline = Clock::now() + limits.head_timeout;
  for (int redirects = 0;; ++redirects) {
    Exchange exchange;
    exchange.url = &url;
    exchange.max_body_bytes = limits.max_body_bytes;
    exchange.body_timeout = limits.body_timeout;
    const std::string shown = without_user_info(url);
    const std::string target = request_target(url);
    const std::string proxy = proxy_for_scheme(proxies, url.scheme());
    if (!configure(handles, exchange, target, authorization, proxies, proxy)) {
      return error_of(redirects == 0 ? Kind::builder : Kind::redirect, shown);
    }
    CURLcode code = CURLE_OK;
    switch (run_hop(handles, exchange, head_deadline, code)) {
      case HopEnd::failed_to_start:
        return error_of(Kind::builder, shown);
      case HopEnd::head_timeout:
        return error_of(Kind::request, shown);
      case HopEnd::body_timeout:
        return error_of(Kind::body_timeout, std::nullopt);
      case HopEnd::finished:
        break;
    }
    if (code != CURLE_OK && !exchange.stopped_after_head) {
      if (!exchange.head_complete) {
        // Only a URL libcurl cannot take is the request's fault. Every scheme that gets this far
        // is http or https, so an unsupported protocol is a reply without a valid status line
        // (garbage, a TLS record, HTTP/0.9): the response head could not be read.
        if (code == CURLE_URL_MALFORMAT)
          return error_of(redirects == 0 ? Kind::builder : Kind::redirect, shown);
        return error_of(Kind::request, shown);
      }
      return error_of(Kind::body, std::nullopt);
    }
    if (exchange.redirect) {
      const url::Url& next = *exchange.redirect;
      if (redirects >= limits.max_redirects) return error_of(Kind::redirect, shown);
      if (next.scheme() != "http" && next.scheme() != "https") return error_of(Kind::redirect, shown);
      // Credentials belong to the origin they were given for.
      if (!same_origin(url, next)) authorization.reset();
      url = next;
      continue;
    }
    if (exchange.status >= 400 && exchange.status <= 599) {
      FetchError error = error_of(Kind::status, shown);
      error.status = exchange.status;
      error.reason = shown_reason_phrase(exchange.status, exchange.reason);
      return error;
    }
    return util::utf8_replace_invalid(std::string_view(exchange.body.data(), exchange.body.size()));
  }
}

}  // namespace

std::string FetchError::description() const {
  std::string text;
  switch (kind) {
    case Kind::builder:
      text = "builder error";
      break;
    case Kind::request:
      text = "error sending request";
      break;
    case Kind::redirect:
      text = "error following redirect";
      break;
    case Kind::status:
      text = status < 500 ? "HTTP status client error (" : "HTTP status server error (";
      text += std::to_string(status);
      text += ' ';
      text += reason;
      text += ')';
      break;
    case Kind::body:
      text = "request or response body error";
      break;
    case Kind::body_timeout:
      text = "error decoding response body";
      break;
  }
  if (url) {
    text += " for url (";
    text += *url;
    text += ')';
  }
  return text;
}

Result<std::string, FetchError> fetch_text(std::string_view text, const ProxyEnvironment& proxies,
                                           const FetchLimits& limits) {
  using Kind = FetchError::Kind;
  Result<url::Url> parsed = url::parse_url(text);
  if (!parsed) return error_of(Kind::builder, std::nullopt);
  url::Url url = std::move(parsed).value();
  if (!url.has_host() || url.host().empty() || (url.scheme() != "http" && url.scheme() != "https")) {
    return error_of(Kind::builder, without_user_info(url));
  }
  // The transfer has a thread of its own, joined before returning on every path.
  Result<std::string, FetchError> outcome = error_of(Kind::builder, without_user_info(url));
  try {
    // Exhausted memory inside it ends the process, as it does everywhere else.
    std::thread worker([&] { outcome = transfer(url, proxies, limits); });
    worker.join();
  } catch (const std::system_error&) {
    // No thread could be started: the client could not be built.
  }
  return outcome;
}

}  // namespace vt::fetch
