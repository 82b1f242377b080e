// A small pull reader for XML documents, working on the bytes in place.
//
// It reads markup, not meaning: there is no DTD processing at all (a document type declaration is
// skipped whole), so no entity can be declared, no external resource is ever named to anybody,
// and entity expansion cannot blow up. Only the five predefined entities and character
// references are known to `unescape`. Open elements are bounded by a depth limit; end tags must
// match their start tags. Encoding declarations are not honoured: callers check UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "util/result.h"

namespace vt::xml {

inline constexpr std::size_t kDefaultMaxDepth = 128;

enum class EventKind : std::uint8_t {
  start,        // <name attrs>
  empty,        // <name attrs/>
  end,          // </name>
  text,         // the raw run between two pieces of markup (references not replaced)
  cdata,        // <![CDATA[content]]>
  comment,      // <!--content-->
  processing,   // <?target content?>
  declaration,  // <?xml ...?>
  doctype,      // <!DOCTYPE ...>, internal subset included
  eof,
};

struct Event {
  EventKind kind = EventKind::eof;
  std::string_view name;     // start, empty, end: the qualified name as written
  std::string_view content;  // start, empty: the attribute text; text, cdata, comment, etc.: the body
};

class Reader {
 public:
  explicit Reader(std::string_view input, std::size_t max_depth = kDefaultMaxDepth)
      : input_(input), max_depth_(max_depth) {}

  // The next event; after eof, eof again. Errors (unterminated markup, an end tag that does not
  // match, an end tag with nothing open, nesting beyond the limit) are final: the reader must
  // not be used afterwards.
  Result<Event> next();

  std::size_t depth() const { return open_.size(); }
  std::size_t offset() const { return pos_; }

 private:
  Result<Event> read_markup();
  Result<Event> read_tag();
  Result<Event> read_end_tag();
  Result<Event> read_bang();
  Result<Event> read_processing();
  Error error_at(std::string_view what) const;

  std::string_view input_;
  std::size_t max_depth_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
};

// One attribute of a tag: its qualified name and its raw value (references not replaced).
struct Attribute {
  std::string_view name;
  std::string_view raw_value;
};

// Walks the attribute text of a start or empty tag. Attributes with malformed syntax (no '=', an
// unquoted or unterminated value) and repeats of an earlier name are skipped; after a malformed
// one reading resumes at the next white space.
class AttributeCursor {
 public:
  explicit AttributeCursor(std::string_view text) : text_(text) {}
  bool next(Attribute& out);

 private:
  bool seen(std::string_view name);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> names_;
  std::optional<std::unordered_set<std::string_view>> index_;  // once the tag has many names
};

// `raw` with "&lt;", "&gt;", "&amp;", "&apos;", "&quot;" and "&#N;" / "&#xH;" replaced, appended
// to `out`. False on any other entity name, a reference without its ';', or a character
// reference to no Unicode scalar value (or to U+0000); `out` then holds a partial result.
bool unescape(std::string_view raw, std::string& out);

// The part of a qualified name after its first ':' (the whole name when it has none).
std::string_view local_name(std::string_view name);

}  // namespace vt::xml
