// URLs parsed by the URL Standard's basic parser, absolute or against a base URL. A Url keeps its
// serialisation and the offsets of its components, so every accessor is a view into href()
// and copying a Url copies one string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace vt::url {

class Url {
 public:
  std::string_view href() const { return href_; }
  std::string_view scheme() const { return view(scheme_); }
  std::string_view username() const { return view(username_); }
  std::string_view password() const { return view(password_); }
  // Serialised host ("example.com", "127.0.0.1", "[::1]"); empty when there is none.
  std::string_view host() const { return view(host_); }
  bool has_host() const { return has_host_; }
  // Absent when the URL has no port or the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }
  // Percent-encoded path, "/" at least for special schemes; the opaque path of "mailto:x" is "x".
  std::string_view path() const { return view(path_); }
  bool has_opaque_path() const { return opaque_path_; }
  // Without the leading '?' / '#'; absent when the URL has none (present and empty for "a?").
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

 private:
  struct Span {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };
  friend class UrlParser;
  Url() = default;
  std::string_view view(Span span) const {
    return std::string_view(href_).substr(span.begin, span.end - span.begin);
  }

  std::string href_;
  Span scheme_, username_, password_, host_, path_, query_, fragment_;
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool opaque_path_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
};

// Error texts: "relative URL without a base", "empty host", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid international domain name",
// "invalid domain character", "URLs more than 4 GB are not supported".
Result<Url> parse_url(std::string_view input);

// `input` read against `base`, as a browser resolves a link: "b.json", "/b", "//host/b",
// "?q" and "http:b" (the base's own special scheme) are relative; anything with another scheme
// stands alone.
Result<Url> parse_url(std::string_view input, const Url& base);

}  // namespace vt::url
