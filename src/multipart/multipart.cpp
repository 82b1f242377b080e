/*
 * Splits a multipart body by searching for "--" + boundary with a prefix automaton whose failure
 * links the constructor builds once. Each next_part call steps over a delimiter line and hands the
 * header block to parse_header_block through stack slots. It then reads Content-Disposition and
 * Content-Type from those slots and takes the part body up to the next delimiter, leaving
 * position_ there for the following call. Names, filenames and bodies stay views into the body;
 * header names and values are copied.
 */
#include "multipart/multipart.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "util/ascii.h"
#include "util/utf8.h"
#include "util/white_space.h"

namespace vt::multipart {

namespace {

// Removes every quote at either end, not one matched pair: `""a"` gives `a`. Quotes inside the
// text stay.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// Works on any header list whose entries have `name` and `value` viewable as text, so that the
// parser can take names and filenames straight from the body through its slots.
template <typename Entry>
Result<Disposition, MultipartError> disposition_of(std::span<const Entry> headers) {
  // Only the first Content-Disposition header is read; later ones are ignored.
  const Entry* found = nullptr;
  for (const Entry& header : headers) {
    if (util::equal_ignoring_ascii_case(header.name, "content-disposition")) {
      found = &header;
      break;
    }
  }
  if (found == nullptr) return MultipartError::no_disposition;
  std::string_view value = found->value;
  if (!util::is_valid_utf8(value)) return MultipartError::disposition_not_utf8;

  Disposition disposition;
  std::size_t start = 0;
  // The `<=` lets a trailing ';' or an empty value yield a last, empty piece. After the last piece
  // `start` is size + 1 and the loop ends. For `form-data; name="a"` the pieces are `form-data`
  // and `name="a"`.
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view piece = util::trim_unicode_white_space(value.substr(start, end - start));
    if (piece.starts_with("name=")) {
      disposition.name = strip_quotes(piece.substr(5));
    } else if (piece.starts_with("filename=")) {
      disposition.filename = strip_quotes(piece.substr(9));
    }
    start = end + 1;
  }
  return disposition;
}

template <typename Entry>
std::optional<std::string> content_type_of(std::span<const Entry> headers) {
  for (const Entry& header : headers) {
    if (util::equal_ignoring_ascii_case(header.name, "content-type")) {
      return util::utf8_replace_invalid(header.value);
    }
  }
  return std::nullopt;
}

}  // namespace

// With boundary `-a` the needle is `---a` and failure_ becomes [0, 0, 1, 2, 0], with one entry per
// prefix length from 0 to the needle's length.
MultipartParser::MultipartParser(std::string_view body, std::string_view boundary)
    : body_(body), boundary_(boundary), failure_(boundary.size() + 3, 0) {
  // failure_[i]: length of the longest proper border of the first i needle bytes.
  auto needle_at = [&](std::size_t i) { return i < 2 ? '-' : boundary_[i - 2]; };
  const std::size_t needle = boundary_.size() + 2;
  std::size_t k = 0;
  for (std::size_t i = 1; i < needle; ++i) {
    while (k > 0 && needle_at(i) != needle_at(k)) k = failure_[k];
    if (needle_at(i) == needle_at(k)) ++k;
    failure_[i + 1] = k;
  }
}

std::optional<std::size_t> MultipartParser::find_delimiter(std::size_t start) const {
  const std::size_t size = body_.size();
  const std::size_t needle = boundary_.size() + 2;
  if (start >= size || size - start < needle) return std::nullopt;
  // A run of '-' both opens the delimiter and may fill the boundary, so a naive restart at every
  // '-' costs length times boundary on hostile bodies. Matching "--" + boundary as a prefix
  // automaton keeps the scan linear: on a mismatch it falls back along the failure links
  // instead of re-reading bytes.
  auto needle_at = [&](std::size_t i) { return i < 2 ? '-' : boundary_[i - 2]; };
  const std::vector<std::size_t>& failure = failure_;
  std::size_t matched = 0;
  const char* data = body_.data();
  std::size_t i = start;
  while (i < size) {
    // Every match begins with '-', so with nothing matched the scan jumps straight to the next
    // dash.
    if (matched == 0) {
      const void* dash = std::memchr(data + i, '-', size - i);
      if (dash == nullptr) return std::nullopt;
      i = static_cast<std::size_t>(static_cast<const char*>(dash) - data);
    }
    char c = data[i];
    while (matched > 0 && c != needle_at(matched)) matched = failure[matched];
    if (c == needle_at(matched)) ++matched;
    ++i;
    if (matched == needle) return i - needle;
  }
  return std::nullopt;
}

Step MultipartParser::next_part() {
  const std::size_t size = body_.size();
  // The close delimiter sets position_ to size, so every later call ends here.
  if (position_ >= size) return End{};

  std::optional<std::size_t> delimiter = find_delimiter(position_);
  if (!delimiter) return MultipartError::no_delimiter;
  std::size_t p = *delimiter + 2 + boundary_.size();
  position_ = p;

  // A close delimiter, the boundary followed by `--`, ends the body; the size check keeps both
  // reads in bounds.
  if (*delimiter + boundary_.size() + 4 <= size && body_[p] == '-' && body_[p + 1] == '-') {
    position_ = size;
    return End{};
  }

  while (p < size && (body_[p] == ' ' || body_[p] == '\t')) ++p;
  position_ = p;
  // Only spaces and tabs may follow the boundary, and then CRLF. A bare LF is refused here even
  // though the header parser accepts one.
  if (p + 2 > size || body_[p] != '\r' || body_[p + 1] != '\n') return MultipartError::delimiter_line;
  const std::size_t headers_start = p + 2;
  position_ = headers_start;

  std::size_t terminator = body_.find("\r\n\r\n", headers_start);
  if (terminator == std::string_view::npos) return MultipartError::incomplete_headers;
  const std::size_t headers_end = terminator + 4;

  std::array<HeaderSlot, kMaxHeaders> slots;
  HeaderBlock block = parse_header_block(body_.substr(headers_start, headers_end - headers_start), slots);
  if (block.status == HeaderBlockStatus::invalid) return MultipartError::bad_headers;
  if (block.status == HeaderBlockStatus::incomplete) return MultipartError::incomplete_headers;
  std::span<const HeaderSlot> filled(slots.data(), block.count);

  auto disposition = disposition_of(filled);
  if (!disposition) return disposition.error();

  std::optional<std::size_t> next = find_delimiter(headers_end);
  if (!next) return MultipartError::no_delimiter;
  std::size_t body_end = *next;
  // The CRLF before the next delimiter belongs to the delimiter, not to the part. When the
  // delimiter follows the headers directly, that CRLF is the end of the header terminator itself,
  // and max puts the end back at headers_end, giving an empty body.
  if (body_end >= 2 && body_[body_end - 2] == '\r' && body_[body_end - 1] == '\n') body_end -= 2;
  body_end = std::max(body_end, headers_end);
  // position_ is left on the next delimiter, so the next call finds it at once.
  position_ = *next;

  Part part;
  part.headers.reserve(block.count);
  for (const HeaderSlot& slot : filled)
    part.headers.push_back({std::string(slot.name), std::string(slot.value)});
  part.content_type = content_type_of(filled);
  part.name = disposition->name;
  part.filename = disposition->filename;
  part.body = body_.substr(headers_end, body_end - headers_end);
  return part;
}

Result<Disposition, MultipartError> parse_content_disposition(const std::vector<Header>& headers) {
  return disposition_of(std::span<const Header>(headers));
}

// An error after at least one part keeps the parts read so far. An immediate close delimiter gives
// an empty list, not nullopt.
std::optional<std::vector<Part>> parse_multipart(std::string_view body, std::string_view boundary) {
  MultipartParser parser(body, boundary);
  std::vector<Part> parts;
  while (true) {
    Step step = parser.next_part();
    if (auto* part = std::get_if<Part>(&step)) {
      parts.push_back(std::move(*part));
      continue;
    }
    if (std::holds_alternative<MultipartError>(step) && parts.empty()) return std::nullopt;
    return parts;
  }
}

}  // namespace vt::multipart
