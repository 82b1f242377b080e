// Host parsing of the URL Standard: bracketed IPv6, IPv4 in all its number forms, domains
// (through IDNA) and, for non-special schemes, opaque hosts. The result is the serialised host.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace vt::url {

// input is the raw host text between "//" (or '@') and the port or path; opaque is true for
// non-special schemes. Errors: "invalid IPv6 address", "invalid IPv4 address",
// "invalid domain character", "invalid international domain name".
Result<std::string> parse_host(std::string_view input, bool opaque);

Result<std::uint32_t> parse_ipv4(std::string_view input);
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

}  // namespace vt::url
