// HTTP method codes and names. Codes are compared for equality only; they are not a bit set
// although most are powers of two (QUERY is 3).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vt::http {

enum class Method : std::uint8_t {
  none = 0,
  get = 1,
  put = 2,
  query = 3,
  post = 4,
  delete_ = 8,
  options = 16,
  head = 32,
  patch = 64,
  trace = 128,
};

// The order in which methods are listed to users (error texts, reports).
inline constexpr std::array<Method, 9> all_methods = {
    Method::get,  Method::put,   Method::post,  Method::delete_, Method::options,
    Method::head, Method::patch, Method::trace, Method::query,
};

// The method whose name equals text without regard to ASCII letter case; none otherwise.
// Only 'A'-'Z' are folded, so "GET " or a non-ASCII letter never matches. Never allocates.
Method parse_method_name(std::string_view text) noexcept;

// Upper-case name ("GET" ... "QUERY") of a valid code; empty for none or an unknown code.
std::string_view method_name(Method method) noexcept;

// Whether code is one of the nine method codes (0 is not).
bool is_valid_method_code(std::uint8_t code) noexcept;

struct InvalidMethodError {
  std::string text;  // as the caller gave it, not upper-cased
};

// "Invalid HTTP method: {text}. Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH,
// TRACE, QUERY"
std::string format_invalid_method_error(const InvalidMethodError& error);

}  // namespace vt::http
