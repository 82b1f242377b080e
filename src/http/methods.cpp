/*
 * Converts between HTTP method codes and their names. parse_method_name picks candidates by the
 * length of the text and compares them without regard to ASCII case. method_name maps each code to
 * its upper-case name; an empty result also serves as the validity test for raw codes.
 * format_invalid_method_error lists every name in the order of all_methods.
 */
#include "http/methods.h"

namespace vt::http {
namespace {

// Reads text[i] for each index of lower_name, so text must be at least as long; parse_method_name
// calls it only after the switch has matched the length. Only A-Z are folded, by setting bit 0x20:
// 'G' (0x47) becomes 'g' (0x67).
bool equals_folded(std::string_view text, std::string_view lower_name) {
  for (std::size_t i = 0; i < lower_name.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    if (c != lower_name[i]) return false;
  }
  return true;
}

}  // namespace

Method parse_method_name(std::string_view text) noexcept {
  const auto pick = [text](std::string_view name, Method method) {
    return equals_folded(text, name) ? method : Method::none;
  };
  Method found = Method::none;
  // The length limits the candidates: "Post" has 4 characters, so only head and post are compared.
  switch (text.size()) {
    case 3:
      if ((found = pick("get", Method::get)) != Method::none) return found;
      return pick("put", Method::put);
    case 4:
      if ((found = pick("head", Method::head)) != Method::none) return found;
      return pick("post", Method::post);
    case 5:
      if ((found = pick("patch", Method::patch)) != Method::none) return found;
      if ((found = pick("trace", Method::trace)) != Method::none) return found;
      return pick("query", Method::query);
    case 6:
      return pick("delete", Method::delete_);
    case 7:
      return pick("options", Method::options);
    default:
      return Method::none;
  }
}

std::string_view method_name(Method method) noexcept {
  switch (method) {
    case Method::get:
      return "GET";
    case Method::put:
      return "PUT";
    case Method::query:
      return "QUERY";
    case Method::post:
      return "POST";
    case Method::delete_:
      return "DELETE";
    case Method::options:
      return "OPTIONS";
    case Method::head:
      return "HEAD";
    case Method::patch:
      return "PATCH";
    case Method::trace:
      return "TRACE";
    case Method::none:
      break;
  }
  return {};
}

bool is_valid_method_code(std::uint8_t code) noexcept {
  // Any byte outside the nine codes, such as 0 or 5, falls through the switch to the empty view.
  return !method_name(static_cast<Method>(code)).empty();
}

std::string format_invalid_method_error(const InvalidMethodError& error) {
  std::string text = "Invalid HTTP method: ";
  text += error.text;
  text += ". Possible values: ";
  for (std::size_t i = 0; i < all_methods.size(); ++i) {
    if (i > 0) text += ", ";
    text += method_name(all_methods[i]);
  }
  return text;
}

}  // namespace vt::http
