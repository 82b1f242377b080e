/*
 * Tests the HTTP method table. parse_method_name maps a name to a Method, folding only ASCII
 * capitals and returning Method::none otherwise. method_name and all_methods give the listing
 * order, and is_valid_method_code separates codes that name a method from those that do not. The
 * invalid-method message echoes the caller's text.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "http/methods.h"

namespace vt::http {
namespace {

TEST(HttpMethods, ParseFoldsOnlyAsciiCapitals) {
  // The match is exact in length: spaces, a trailing NUL or extra letters give none. "\x14" and
  // "\x05" are "t" and "e" with bits 0x60 cleared, so a fold done by masking instead of by the A–Z
  // range would accept them wrongly.
  const std::pair<std::string_view, Method> cases[] = {
      {"get", Method::get},
      {"Get", Method::get},
      {"GET", Method::get},
      {"put", Method::put},
      {"POST", Method::post},
      {"Delete", Method::delete_},
      {"oPtIoNs", Method::options},
      {"HEAD", Method::head},
      {"patch", Method::patch},
      {"TRACE", Method::trace},
      {"query", Method::query},
      {"QUERY", Method::query},
      {"GET ", Method::none},
      {" GET", Method::none},
      {"", Method::none},
      {"g\xC3\xA9t", Method::none},
      {"ge", Method::none},
      {"GETS", Method::none},
      {"fetch", Method::none},
      {"CONNECT", Method::none},
      {"pos\x14", Method::none},
      {"g\x05t", Method::none},
      {"DELETES", Method::none},
      {"optionsx", Method::none},
      {std::string_view("get\0", 4), Method::none},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_method_name(text), expected) << text;
  }
}

TEST(HttpMethods, NamesRoundTripInListingOrder) {
  std::string listed;
  // Every listed method must survive name, then parse, and have a valid code.
  for (Method method : all_methods) {
    const std::string_view name = method_name(method);
    EXPECT_EQ(parse_method_name(name), method) << name;
    EXPECT_TRUE(is_valid_method_code(static_cast<std::uint8_t>(method)));
    listed += std::string(name) + " ";
  }
  EXPECT_EQ(listed, "GET PUT POST DELETE OPTIONS HEAD PATCH TRACE QUERY ");
  // Codes do not follow listing order: QUERY, ninth in the list, is code 3.
  EXPECT_EQ(static_cast<int>(Method::query), 3);
  for (int code : {0, 5, 6, 7, 9, 12, 255}) {
    EXPECT_FALSE(is_valid_method_code(static_cast<std::uint8_t>(code))) << code;
  }
  EXPECT_EQ(method_name(Method::none), "");
}

TEST(HttpMethods, InvalidMethodMessageKeepsTheTextAsGiven) {
  // The text is echoed as given, neither upper-cased nor rejected when empty, and is followed by
  // every name in listing order.
  const std::pair<std::string, std::string> cases[] = {
      {"fetch",
       "Invalid HTTP method: fetch. Possible values: GET, PUT, POST, DELETE, OPTIONS, "
       "HEAD, PATCH, TRACE, QUERY"},
      {"FETCH",
       "Invalid HTTP method: FETCH. Possible values: GET, PUT, POST, DELETE, OPTIONS, "
       "HEAD, PATCH, TRACE, QUERY"},
      {"",
       "Invalid HTTP method: . Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, "
       "PATCH, TRACE, QUERY"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(format_invalid_method_error({text}), expected);
  }
}

}  // namespace
}  // namespace vt::http
