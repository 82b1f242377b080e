// multipart/form-data request bodies, read part by part over the body bytes in place: part
// bodies, names and filenames are slices of the body; only the header list and the part's
// content type are copied. Every malformation ends reading with one of six error kinds; callers
// use the parts read before it and ignore the rest of the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "multipart/header_block.h"
#include "util/result.h"

namespace vt::multipart {

enum class MultipartError : std::uint8_t {
  no_delimiter = 0,          // none from the position, or none after a part's headers
  delimiter_line = 1,        // the delimiter line does not end in CRLF (spaces and tabs allowed)
  incomplete_headers = 2,    // no CRLF CRLF, or the header block ends early
  bad_headers = 3,           // header syntax rejected, or more than kMaxHeaders headers
  disposition_not_utf8 = 4,  // the Content-Disposition value is not UTF-8
  no_disposition = 5,        // the part has no Content-Disposition header
};

struct Part {
  std::vector<Header> headers;               // in header order
  std::optional<std::string_view> name;      // Content-Disposition "name=", quotes stripped
  std::optional<std::string_view> filename;  // Content-Disposition "filename=", quotes stripped
  std::optional<std::string> content_type;   // first "content-type" header, invalid UTF-8 replaced
  std::string_view body;                     // borrowed from the request body
};

struct End {};
using Step = std::variant<End, MultipartError, Part>;

// Borrows the body and the boundary; both must outlive the parser and its parts.
class MultipartParser {
 public:
  MultipartParser(std::string_view body, std::string_view boundary);

  // The next part, the end, or an error. After an error the parser must not be used again;
  // after the end it keeps returning the end.
  Step next_part();

  // Offset of the next "--" + boundary at or after `start` (not necessarily at a line start).
  std::optional<std::size_t> find_delimiter(std::size_t start) const;

  std::size_t position() const { return position_; }

 private:
  std::string_view body_;
  std::string_view boundary_;
  std::size_t position_ = 0;
  std::vector<std::size_t> failure_;  // prefix automaton of "--" + boundary
};

struct Disposition {
  std::optional<std::string_view> name;
  std::optional<std::string_view> filename;
};

// From the first "content-disposition" header (ASCII case-insensitive): its ';'-separated pieces,
// trimmed of Unicode white space; "name=" and "filename=" (case-sensitive) with every leading and
// trailing '"' removed, a later piece overriding an earlier one. The views point into the values
// of `headers`.
Result<Disposition, MultipartError> parse_content_disposition(const std::vector<Header>& headers);

// Every part up to the end or the first error. nullopt when the body yields an error before any
// part or the end, i.e. it is not framed by that boundary at all; a caller treats that like an
// empty body.
std::optional<std::vector<Part>> parse_multipart(std::string_view body, std::string_view boundary);

}  // namespace vt::multipart
