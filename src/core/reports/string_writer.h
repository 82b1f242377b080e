// A text sink over a growable buffer that the caller owns: the report writers append texts,
// characters and small "{}" templates to it, and it never fails (the buffer only grows).
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "util/invariant.h"

namespace vt::core::reports {

class StringWriter {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}

  // The bytes as they are.
  void write(std::string_view text) { out_.append(text); }
  // The UTF-8 form of one Unicode scalar value.
  void write_char(char32_t c);
  void write_uint(std::uint64_t value) {
    char buffer[20];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
  }
  // `text` with spaces before it up to `width` characters (code points); a longer text as it is.
  void write_right_aligned(std::string_view text, std::size_t width);
  void write_repeated(std::string_view piece, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out_.append(piece);
  }

  // Each "{}" of the template takes the next argument: texts as they are, unsigned integers in
  // decimal. The templates are the writers' own constants, so a count mismatch is a programming
  // error.
  template <typename... Args>
  void format(std::string_view pattern, const Args&... args) {
    ((write_up_to_placeholder(pattern), write_argument(args)), ...);
    if (pattern.find("{}") != std::string_view::npos)
      invariant_failed("a report template has too few arguments");
    write(pattern);
  }

  std::string& buffer() { return out_; }

 private:
  void write_up_to_placeholder(std::string_view& pattern) {
    const std::size_t at = pattern.find("{}");
    if (at == std::string_view::npos) invariant_failed("a report template has too many arguments");
    write(pattern.substr(0, at));
    pattern.remove_prefix(at + 2);
  }

  template <typename T>
  void write_argument(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      write(std::string_view(value));
    } else {
      static_assert(std::unsigned_integral<T>, "report templates take texts and unsigned integers");
      write_uint(value);
    }
  }

  std::string& out_;
};

}  // namespace vt::core::reports
