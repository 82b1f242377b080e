/*
 * Parses Content-Type style text into a MediaType and answers questions about the result. A
 * private Cursor walks the text once. The type, subtype and parameter names are read as
 * lower-cased tokens. Each parameter value is either a quoted string with its escapes removed or a
 * token kept as written. Any syntax error returns at once through fail(), which puts the whole
 * input into the message.
 */
#include "http/media_type.h"

#include "http/token.h"

namespace vt::http {

namespace {

bool is_ows(char c) { return c == ' ' || c == '\t'; }

// qdtext and the octets a quoted-pair may carry: tab, space, visible ASCII and obs-text.
bool is_quotable(char c) {
  auto u = static_cast<unsigned char>(c);
  // Control bytes other than tab, and DEL, are refused; bytes from 0x80 up pass as obs-text.
  return c == '\t' || (u >= 0x20 && u != 0x7F);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool done() const { return pos_ >= text_.size(); }
  // Callers check done() first; peek() does no bounds check.
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }
  void skip_ows() {
    while (!done() && is_ows(peek())) advance();
  }
  // A token, lower-cased when asked; empty when none starts here.
  std::string token(bool lower) {
    // The token stops at the first non-token byte, so an empty result means none starts here.
    const std::size_t start = pos_;
    while (!done() && is_token_char(static_cast<unsigned char>(peek()))) advance();
    std::string out(text_.substr(start, pos_ - start));
    if (lower) {
      for (char& c : out) c = ascii_lower(c);
    }
    return out;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

Error fail(std::string_view what, std::string_view text) {
  std::string message(what);
  message += ": ";
  message += text;
  return Error{std::move(message)};
}

}  // namespace

std::string MediaType::essence() const {
  std::string out;
  out.reserve(type.size() + 1 + subtype.size());
  out += type;
  out += '/';
  out += subtype;
  return out;
}

bool MediaType::has_essence(std::string_view text) const {
  // Only lower-case text can match, since type and subtype are stored lowered: "text/html" has 9 =
  // 4 + 1 + 4 bytes.
  return text.size() == type.size() + 1 + subtype.size() && text.starts_with(type) &&
         text[type.size()] == '/' && text.ends_with(subtype);
}

std::string_view MediaType::suffix() const {
  // rfind takes the last "+", so "vnd.a+b+json" gives "json".
  std::size_t plus = subtype.rfind('+');
  return plus == std::string::npos ? std::string_view() : std::string_view(subtype).substr(plus + 1);
}

const std::string* MediaType::parameter(std::string_view name) const {
  for (const auto& [key, value] : parameters) {
    // With duplicate names, the first one wins.
    if (ascii_iequal(key, name)) return &value;
  }
  return nullptr;
}

Result<MediaType> parse_media_type(std::string_view text) {
  MediaType media;
  Cursor cursor(text);
  cursor.skip_ows();
  media.type = cursor.token(true);
  if (media.type.empty()) return fail("Media type has no type", text);
  // Token reading ends at whitespace, so "text /html" fails here.
  if (cursor.done() || cursor.peek() != '/') return fail("Media type has no '/' after its type", text);
  cursor.advance();
  media.subtype = cursor.token(true);
  if (media.subtype.empty()) return fail("Media type has no subtype", text);
  cursor.skip_ows();
  while (!cursor.done()) {
    if (cursor.peek() != ';') return fail("Unexpected character in media type", text);
    cursor.advance();
    cursor.skip_ows();
    // Skips an empty parameter, as in "a/b;;c=d" or a trailing ";".
    if (cursor.done() || cursor.peek() == ';') continue;
    std::string name = cursor.token(true);
    if (name.empty()) return fail("Media type parameter has no name", text);
    if (cursor.done() || cursor.peek() != '=') return fail("Media type parameter has no '='", text);
    cursor.advance();
    std::string value;
    if (!cursor.done() && cursor.peek() == '"') {
      cursor.advance();
      bool closed = false;
      while (!cursor.done()) {
        char c = cursor.peek();
        cursor.advance();
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          // A backslash at the end leaves `closed` false, which gives the unterminated error.
          if (cursor.done()) break;
          c = cursor.peek();
          cursor.advance();
        }
        if (!is_quotable(c)) return fail("Invalid character in quoted media type parameter", text);
        value.push_back(c);
      }
      if (!closed) return fail("Unterminated quoted media type parameter", text);
    } else {
      // The value is not lowered, so a case-sensitive boundary survives.
      value = cursor.token(false);
      if (value.empty()) return fail("Media type parameter has no value", text);
    }
    media.parameters.emplace_back(std::move(name), std::move(value));
    // After this, only ';' or the end may follow.
    cursor.skip_ows();
  }
  // `text` is filled only once the parse has succeeded.
  media.text = std::string(text);
  return media;
}

}  // namespace vt::http
