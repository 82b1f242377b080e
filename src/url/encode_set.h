// The percent-encode sets of the URL Standard and the byte-wise encoder. Every set holds the
// C0 controls and all bytes above 0x7E, so working on UTF-8 bytes gives the same result as
// encoding code point by code point.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vt::url {

enum class EncodeSet : std::uint8_t { c0_control, fragment, query, special_query, path, userinfo };

namespace detail {

using AsciiBits = std::array<bool, 128>;

constexpr AsciiBits make_set(EncodeSet set) {
  AsciiBits bits{};
  for (int c = 0; c < 0x20; ++c) bits[c] = true;
  bits[0x7F] = true;
  const auto add = [&bits](std::string_view chars) {
    for (char c : chars) bits[static_cast<unsigned char>(c)] = true;
  };
  switch (set) {
    case EncodeSet::c0_control:
      break;
    case EncodeSet::fragment:
      add(" \"<>`");
      break;
    case EncodeSet::userinfo:
      add("/:;=@[\\]|");
      [[fallthrough]];
    case EncodeSet::path:
      add("?^`{}");
      [[fallthrough]];
    case EncodeSet::query:
      add(" \"#<>");
      break;
    case EncodeSet::special_query:
      add(" \"#<>'");
      break;
  }
  return bits;
}

inline constexpr std::array<AsciiBits, 6> kSets = {
    make_set(EncodeSet::c0_control),    make_set(EncodeSet::fragment), make_set(EncodeSet::query),
    make_set(EncodeSet::special_query), make_set(EncodeSet::path),     make_set(EncodeSet::userinfo)};

}  // namespace detail

inline bool in_encode_set(unsigned char c, EncodeSet set) {
  return c >= 0x80 || detail::kSets[static_cast<int>(set)][c];
}

inline void append_encoded(std::string& out, char c, EncodeSet set) {
  const auto byte = static_cast<unsigned char>(c);
  if (!in_encode_set(byte, set)) {
    out.push_back(c);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

}  // namespace vt::url
