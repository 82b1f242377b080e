// An HTTP/1.x header block (field lines ending in an empty line) read into a fixed number of
// slots, the way multipart part headers are read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vt::multipart {

inline constexpr std::size_t kMaxHeaders = 32;

// One header of a part: the name as written and the value bytes, copied out of the slots.
struct Header {
  std::string name;
  std::string value;
};

// A header slot: views into the parsed block.
struct HeaderSlot {
  std::string_view name;
  std::string_view value;
};

enum class HeaderBlockStatus : std::uint8_t {
  complete,    // `count` slots filled, `consumed` bytes read including the empty line
  incomplete,  // the block ends before its empty line
  invalid,     // a name that is not a token, a line without ':', bare CR, or too many headers
};

struct HeaderBlock {
  HeaderBlockStatus status = HeaderBlockStatus::incomplete;
  std::size_t count = 0;
  std::size_t consumed = 0;
};

// Field lines "name: value" with optional spaces and tabs around the value; lines end in CRLF
// (a bare LF is accepted too); the block ends at the first empty line. Obsolete line folding
// is refused.
HeaderBlock parse_header_block(std::string_view block, std::array<HeaderSlot, kMaxHeaders>& slots);

}  // namespace vt::multipart
