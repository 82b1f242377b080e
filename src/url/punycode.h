// Punycode (RFC 3492), the ASCII form of internationalized domain labels, shared by the URL
// host parser and the idn-hostname formats of the schema validator.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vt::url {

// Appends the Punycode form of `input` (without the "xn--" prefix) to out. False on overflow or
// a label too long to encode in bounded time, or whose encoding would be too long to decode.
bool punycode_encode(const std::vector<char32_t>& input, std::string& out);
// The code points `input` (without the "xn--" prefix) stands for, in place of out's contents.
// False on malformed input, overflow, or a label too long to decode in bounded time.
bool punycode_decode(std::string_view input, std::vector<char32_t>& out);

// The label starts with the ACE prefix "xn--", in any case.
bool has_ace_prefix(std::string_view label);

}  // namespace vt::url
