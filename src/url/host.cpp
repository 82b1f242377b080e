/*
 * Turns the raw host text of a URL into its serialised form. parse_host picks one of three paths.
 * A bracketed host is read as IPv6 into eight 16-bit pieces by parse_ipv6 and written back by
 * serialize_ipv6. An opaque host is checked byte by byte and percent-encoded. Any other host is
 * percent-decoded, made valid UTF-8 and passed through domain_to_ascii; when its last label is
 * then a number, it must parse as IPv4 and is written in dotted decimal.
 */
#include "url/host.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "url/encode_set.h"
#include "url/idna.h"
#include "url/percent.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace vt::url {
namespace {

const std::string kInvalidIpv4 = "invalid IPv4 address";
const std::string kInvalidIpv6 = "invalid IPv6 address";

using util::hex_digit_value;
using util::is_ascii_digit;

// One dotted part of an IPv4 address in decimal, octal (leading 0) or hex (0x). Values are
// saturated just above 2^32 so that any part of arbitrary length stays cheap and still fails.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  std::uint64_t radix = 10;
  // '0x' or '0X' picks hex even when nothing follows, so "0x" alone reads as 0; a lone "0" has
  // size 1 and stays decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // Any other leading 0 followed by more characters means octal, so "010" is 8 and "08" fails at
    // the digit check.
    input.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 33;
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = radix == 16 ? hex_digit_value(c) : (is_ascii_digit(c) ? c - '0' : -1);
    if (digit < 0 || static_cast<std::uint64_t>(digit) >= radix) return std::nullopt;
    // value never exceeds 2^33, so value * 16 + 15 cannot overflow, and a clamped value fails
    // every range check in parse_ipv4.
    value = std::min(value * radix + static_cast<std::uint64_t>(digit), kSaturated);
  }
  return value;
}

// Splits on every '.', keeping empty parts, and always returns at least one part: "" gives one
// empty part, "a." gives "a" and "".
std::vector<std::string_view> split_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// Whether the host's last label (ignoring one trailing dot) is a number, which makes the whole
// host an IPv4 address or an error.
bool ends_in_number(std::string_view input) {
  // One trailing dot is ignored ("1.2.3.4." still counts), but "." alone is not a number.
  if (!input.empty() && input.back() == '.') {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

// Bytes refused in an opaque host; '%' is not among them, so existing escapes pass through as
// written.
bool is_forbidden_host_byte(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<std::uint32_t> parse_ipv4(std::string_view input) {
  // One trailing dot is dropped; a lone "." is kept and fails as two empty parts.
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  // More than four parts fail anyway; counting first keeps a host of many dots cheap.
  if (std::count(input.begin(), input.end(), '.') > 3) return Error{kInvalidIpv4};
  const std::vector<std::string_view> parts = split_dots(input);
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return Error{kInvalidIpv4};
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return Error{kInvalidIpv4};
  }
  const std::uint64_t last = numbers.back();
  // The last part fills every byte the earlier parts left: with n parts it must be below
  // 2^(8*(5-n)), so "1.2.3" allows a last part up to 65535 and a single part up to 2^32 - 1.
  if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return Error{kInvalidIpv4};
  std::uint64_t address = last;
  // Part i goes into byte i from the top: "192.168.1" gives (192 << 24) + (168 << 16) + 1, which
  // serialises as 192.168.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

// Reads pieces left to right; compress records the piece index where "::" stood, and the pieces
// read after it are moved to the end at the close.
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  const auto eof = [&] { return p >= input.size(); };
  const Error fail{kInvalidIpv6};

  // A leading ':' must begin "::" and counts as one piece, so in "::1" the 1 lands in piece 1 and
  // is later swapped to piece 7.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail;
    p += 2;
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) return fail;
    // A ':' at the start of a piece follows the previous piece's ':', so this is a "::"; a second
    // one fails.
    if (at(p) == ':') {
      if (compress != -1) return fail;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits form a piece; a fifth remains at p and fails below as a byte that is
    // neither ':' nor the end.
    while (length < 4 && !eof() && hex_digit_value(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.' && !eof()) {
      // Embedded dotted IPv4 fills the last two pieces.
      if (length == 0 || piece > 6) return fail;
      // The digits just read were the first decimal number, so p steps back to read them again in
      // decimal.
      p -= static_cast<std::size_t>(length);
      int numbers_seen = 0;
      while (!eof()) {
        if (numbers_seen > 0) {
          if (at(p) != '.' || numbers_seen >= 4) return fail;
          ++p;
        }
        if (eof() || !is_ascii_digit(at(p))) return fail;
        int ipv4_piece = -1;
        while (!eof() && is_ascii_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == 0) return fail;  // no leading zeros
          ipv4_piece = ipv4_piece < 0 ? number : ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return fail;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail;
      break;
    }
    // A ':' after a piece must be followed by more input, and any other byte after the digits
    // fails.
    if (!eof() && at(p) == ':') {
      ++p;
      if (eof()) return fail;
    } else if (!eof()) {
      return fail;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // For "1::2" the pieces are 1,0,2,0,... with compress 2 and piece 3; one swap of pieces 7 and 2
  // gives 1,0,0,0,0,0,0,2. Without "::" exactly eight pieces are required.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail;
  }
  return address;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out.push_back('.');
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1, best = 1;
  // best starts at 1, so only runs of two or more zeros qualify, and '>' keeps the first of equal
  // runs: 1:0:0:2:0:0:3:4 compresses the first pair.
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // At index 0 "::" is written whole; elsewhere the previous piece already wrote one ':'. The
      // run is then skipped, so 1,0,0,0,0,0,0,0 gives "1::".
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (v >> shift) & 0xF;
      // Leading zero digits are dropped but the last digit always written: 0x0db8 gives "db8", 0
      // gives "0".
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

Result<std::string> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return Error{kInvalidIpv6};
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return address.error();
    std::string out = "[";
    out += serialize_ipv6(*address);
    out.push_back(']');
    return out;
  }
  // Only forbidden bytes fail; other bytes stay, with C0 controls, 0x7F and bytes from 0x80 up
  // percent-encoded.
  if (opaque) {
    std::string out;
    for (char c : input) {
      if (is_forbidden_host_byte(c)) return Error{"invalid domain character"};
      append_encoded(out, c, EncodeSet::c0_control);
    }
    return out;
  }
  // Escapes are decoded before IDNA, so "%41" reaches domain_to_ascii as "A"; ill-formed UTF-8
  // from decoding is replaced, not refused.
  auto ascii = domain_to_ascii(util::utf8_replace_invalid(percent_decode(input)));
  if (!ascii) return ascii;
  // Only a host ending in a numeric label is tried as IPv4, and then failing fails the whole host
  // rather than keeping it as a domain: "0x7F.1" becomes 127.0.0.1.
  if (!ends_in_number(*ascii)) return ascii;
  auto ipv4 = parse_ipv4(*ascii);
  if (!ipv4) return ipv4.error();
  return serialize_ipv4(*ipv4);
}

}  // namespace vt::url
