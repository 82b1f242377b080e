/*
 * Serializes a json::Value tree into JSON text, either compact or indented. write_compact_to
 * recurses through arrays and objects and hands each leaf to write_scalar, which writes numbers
 * from their stored literal text and strings through write_json_string. write_pretty_to walks the
 * tree the same way, but calls newline_indent before each element and before the closing bracket.
 * It passes scalars and empty containers back to the compact writer, so those come out on one
 * line. Every writer appends to a string the caller supplies, so the functions that return a
 * string just create one and fill it.
 */
#include "json/writer.h"

#include <cstddef>

namespace vt::json {

namespace {

// Bytes that need no escape: everything from 0x20 up except '"' and '\\' (non-ASCII included).
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Writes only leaf values. Arrays and objects produce no output here, so containers must be
// handled before this is called, as write_compact_to does.
void write_scalar(const Value& value, std::string& out) {
  switch (value.type()) {
    case Type::null:
      out += "null";
      break;
    case Type::boolean:
      out += value.as_bool() ? "true" : "false";
      break;
    case Type::number:
      // The literal text is written as stored and is not reformatted, so 1.50 stays 1.50.
      out += value.number_text();
      break;
    case Type::string:
      write_json_string(value.as_string(), out);
      break;
    case Type::array:
    case Type::object:
      break;
  }
}

void write_compact_to(const Value& value, std::string& out) {
  if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const Value& item : value.as_array()) {
      // The comma goes before every element except the first: [1,2] gets one separator and [] gets
      // none.
      if (!first) out.push_back(',');
      first = false;
      write_compact_to(item, out);
    }
    out.push_back(']');
  } else if (value.is_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : value.as_object()) {
      if (!first) out.push_back(',');
      first = false;
      write_json_string(key, out);
      out.push_back(':');
      write_compact_to(member, out);
    }
    out.push_back('}');
  } else {
    write_scalar(value, out);
  }
}

// Starts a new line indented two spaces per level; level 2 gives a newline and four spaces.
void newline_indent(std::size_t level, std::string& out) {
  out.push_back('\n');
  out.append(level * 2, ' ');
}

void write_pretty_to(const Value& value, std::size_t level, std::string& out) {
  // An empty array fails this size check and falls through to the compact writer as [].
  if (value.is_array() && value.size() > 0) {
    out.push_back('[');
    bool first = true;
    for (const Value& item : value.as_array()) {
      if (!first) out.push_back(',');
      first = false;
      newline_indent(level + 1, out);
      write_pretty_to(item, level + 1, out);
    }
    // The closing bracket is indented one level less than the elements, so [1] at level 0 becomes
    // "[\n  1\n]".
    newline_indent(level, out);
    out.push_back(']');
  } else if (value.is_object() && value.size() > 0) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : value.as_object()) {
      if (!first) out.push_back(',');
      first = false;
      newline_indent(level + 1, out);
      write_json_string(key, out);
      out += ": ";
      write_pretty_to(member, level + 1, out);
    }
    newline_indent(level, out);
    out.push_back('}');
  } else {
    write_compact_to(value, out);  // scalars and empty containers
  }
}

}  // namespace

std::string write_compact(const Value& value) {
  std::string out;
  write_compact_to(value, out);
  return out;
}

// Appends to out and does not clear what is already there.
void write_compact(const Value& value, std::string& out) { write_compact_to(value, out); }

std::string write_pretty(const Value& value) {
  std::string out;
  write_pretty_to(value, 0, out);
  return out;
}

void write_json_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // run marks where the current stretch of bytes needing no escape begins, so those bytes are
  // copied in bulk rather than one at a time.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    // Flushes the pending stretch and moves run past the byte being escaped.
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  // Copies the tail after the last escape, or the whole text when nothing needed escaping.
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

}  // namespace vt::json
