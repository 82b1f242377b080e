/*
 * Turns a document's server description into a base path. Swagger 2.0 documents give "basePath" as
 * it stands. Other documents take the first "servers" entry, put each variable's string "default"
 * into its URL, cut out the path and trim trailing slashes. Each placeholder may also pad or
 * truncate the variable's text. A malformed placeholder, an unknown variable or text with no
 * usable '/' gives none at every step.
 */
#include "core/load/server_url.h"

#include <cstddef>

#include "json/decimal.h"
#include "url/url.h"

namespace vt::core {

namespace {

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é", which is two bytes,
// counts once.
std::size_t count_code_points(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Byte length of the first `count` code points of `text`.
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Returns the offset of the lead byte that follows `count` code points: for "héllo" and
      // count 2, the lead bytes are at 0, 1 and 3, so this returns 3.
      if (seen == count) return i;
      ++seen;
    }
  }
  return text.size();
}

std::size_t utf8_length_at(std::string_view text, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  // A stray continuation byte counts as one byte, and a sequence cut short by the end is clipped
  // so it cannot reach past the text.
  std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return i + n <= text.size() ? n : text.size() - i;
}

bool is_align(char c) { return c == '<' || c == '^' || c == '>'; }

// Applies "[[fill]align][width][.precision]" to a text value; none for any other spec.
std::optional<std::string> apply_format_spec(std::string_view spec, std::string_view value) {
  std::string_view fill = " ";
  char align = '<';
  std::size_t i = 0;
  if (!spec.empty()) {
    std::size_t first = utf8_length_at(spec, 0);
    // A fill is taken only when an alignment sign follows the first code point: "*^5" gives fill
    // "*" and centring, "<<5" gives fill "<", and "^5" falls to the branch below.
    if (first < spec.size() && is_align(spec[first])) {
      fill = spec.substr(0, first);
      align = spec[first];
      i = first + 1;
    } else if (is_align(spec[0])) {
      align = spec[0];
      i = 1;
    }
  }
  auto read_number = [&](std::size_t& n) {
    std::size_t start = i;
    n = 0;
    while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') {
      // An overflowing number returns false with `i` still on a digit; the leftover digits then
      // make the whole spec fail at the end check.
      if (n > 100000) return false;  // absurd widths are refused, not allocated
      n = n * 10 + static_cast<std::size_t>(spec[i] - '0');
      ++i;
    }
    return i > start;
  };
  std::size_t width = 0;
  bool has_width = read_number(width);
  (void)has_width;
  std::size_t precision = 0;
  bool has_precision = false;
  if (i < spec.size() && spec[i] == '.') {
    ++i;
    if (!read_number(precision)) return std::nullopt;
    has_precision = true;
  }
  // Anything left over, such as a type letter, makes the spec unusable.
  if (i != spec.size()) return std::nullopt;

  std::string_view text = value;
  if (has_precision) text = text.substr(0, prefix_bytes(text, precision));
  std::size_t length = count_code_points(text);
  std::size_t pad = width > length ? width - length : 0;
  // Example: the value "ab" with spec "*^5" has length 2, so pad is 3 and before is 1, giving
  // "*ab**"; an odd pad puts the extra fill after the text.
  std::size_t before = align == '<' ? 0 : align == '>' ? pad : pad / 2;
  std::string out;
  // The pad is multiplied by the fill's byte size because a fill may be a multibyte character.
  out.reserve(text.size() + pad * fill.size());
  for (std::size_t k = 0; k < before; ++k) out += fill;
  out += text;
  for (std::size_t k = before; k < pad; ++k) out += fill;
  return out;
}

}  // namespace

std::optional<std::string> expand_server_variables(
    std::string_view url, const std::map<std::string, std::string, std::less<>>& variables) {
  std::string out;
  out.reserve(url.size() * 2);
  std::size_t i = 0;
  while (i < url.size()) {
    char c = url[i];
    if (c == '{') {
      if (i + 1 < url.size() && url[i + 1] == '{') {
        out += '{';
        i += 2;
        continue;
      }
      std::size_t close = i + 1;
      while (close < url.size() && url[close] != '}') {
        // A second '{' before the closing brace means a brace nested inside a placeholder.
        if (url[close] == '{') return std::nullopt;  // a brace inside a placeholder
        ++close;
      }
      if (close >= url.size()) return std::nullopt;  // never closed
      std::string_view inner = url.substr(i + 1, close - i - 1);
      std::string_view name = inner;
      std::string_view spec;
      bool has_spec = false;
      // Only the first colon splits the name from the spec; any later colon stays in the spec and
      // fails there.
      if (auto colon = inner.find(':'); colon != std::string_view::npos) {
        name = inner.substr(0, colon);
        spec = inner.substr(colon + 1);
        has_spec = true;
      }
      auto found = variables.find(name);
      if (found == variables.end()) return std::nullopt;
      if (has_spec) {
        auto formatted = apply_format_spec(spec, found->second);
        if (!formatted) return std::nullopt;
        out += *formatted;
      } else {
        out += found->second;
      }
      i = close + 1;
    } else if (c == '}') {
      if (i + 1 < url.size() && url[i + 1] == '}') {
        out += '}';
        i += 2;
        continue;
      }
      return std::nullopt;  // a single closing brace
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::optional<std::string> server_url_path(std::string_view text) {
  std::optional<std::string> path;
  // In a protocol-relative "//host/path", the path starts at the first '/' after the host; with no
  // such '/' there is no path.
  if (text.substr(0, 2) == "//") {
    std::size_t slash = text.find('/', 2);
    if (slash != std::string_view::npos) path = std::string(text.substr(slash));
  } else if (!text.empty() && text[0] == '/') {
    path = std::string(text);
  } else if (auto url = url::parse_url(text);
             url.ok() && (url->scheme() == "http" || url->scheme() == "https")) {
    path = url->path().empty() ? std::string("/") : std::string(url->path());
  } else if (std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    path = std::string(text.substr(slash));
  }
  if (path) {
    while (!path->empty() && path->back() == '/') path->pop_back();
  }
  return path;
}

namespace {

// "swagger" says 2.0: the text "2.0", or the number 2 that an unquoted `swagger: 2.0` becomes in
// YAML (any text of that value: 2, 2.0, 2e0).
bool is_swagger_2_0(const json::Value* swagger) {
  if (swagger == nullptr) return false;
  if (swagger->is_string()) return swagger->as_string() == "2.0";
  // Compares numbers by their text value, so 2, 2.0 and 2e0 all match.
  return swagger->is_number() && json::compare_number_texts(swagger->number_text(), "2") == 0;
}

}  // namespace

std::optional<std::string> document_base_path(const json::Value& document) {
  // A Swagger 2.0 document never looks at "servers"; a "basePath" that is not a string gives none.
  if (is_swagger_2_0(document.find("swagger"))) {
    const json::Value* base = document.find("basePath");
    if (base != nullptr && base->is_string()) return base->as_string();
    return std::nullopt;
  }
  const json::Value* servers = document.find("servers");
  if (servers == nullptr || !servers->is_array() || servers->as_array().empty()) return std::nullopt;
  const json::Value& server = servers->as_array().front();
  const json::Value* url = server.find("url");
  if (url == nullptr || !url->is_string()) return std::nullopt;

  std::map<std::string, std::string, std::less<>> variables;
  if (const json::Value* vars = server.find("variables"); vars != nullptr && vars->is_object()) {
    for (const auto& [name, value] : vars->as_object()) {
      const json::Value* default_value = value.find("default");
      // A variable with no string default is left out of the map, so any placeholder that names it
      // makes the expansion fail.
      if (default_value != nullptr && default_value->is_string())
        variables.emplace(name, default_value->as_string());
    }
  }
  auto expanded = expand_server_variables(url->as_string(), variables);
  if (!expanded) return std::nullopt;
  return server_url_path(*expanded);
}

}  // namespace vt::core
