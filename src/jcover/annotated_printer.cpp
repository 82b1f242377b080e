/*
 * Prints a JSON schema as indented lines, two spaces per level, and pairs each kept line with the
 * keyword map entry at the pointer of the member or element the line starts with. Example,
 * annotation and extension lines are left out. SchemaPrinter builds one pending line and flushes
 * it just before the next child starts or its container closes, so segments_ still names what the
 * pending line belongs to. Segments are pushed at a container's first child, renamed or counted on
 * for each later child, and popped at its close. A closing line is flushed by the next flush,
 * while the closed member's segment is still last, so "}," carries that member's pointer.
 */
#include "jcover/annotated_printer.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "json/pointer.h"
#include "jsonschema/vocabulary.h"

namespace vt::jcover {

namespace {

// The deepest indent a bracket-only line can share: anything deeper (past 64 levels at two spaces
// each) gets owned text.
constexpr std::size_t kSharedIndent = 128;

// kSharedIndent spaces, then a bracket and an optional comma: a lone "]" or "}" is the run of
// "]," or "}," without its last byte.
constexpr std::array<char, kSharedIndent + 2> make_bracket_run(char bracket, char comma) {
  std::array<char, kSharedIndent + 2> run{};
  for (std::size_t i = 0; i < kSharedIndent; ++i) run[i] = ' ';
  run[kSharedIndent] = bracket;
  run[kSharedIndent + 1] = comma;
  return run;
}

// The opening runs carry a space after the bracket that no slice reaches, since an opening line
// ends at the bracket.
constexpr std::array<char, kSharedIndent + 2> kOpenArrayRun = make_bracket_run('[', ' ');
constexpr std::array<char, kSharedIndent + 2> kOpenObjectRun = make_bracket_run('{', ' ');
constexpr std::array<char, kSharedIndent + 2> kCloseArrayRun = make_bracket_run(']', ',');
constexpr std::array<char, kSharedIndent + 2> kCloseObjectRun = make_bracket_run('}', ',');

// One step of the pending line's path: a member name, or an array position when is_index is set.
struct Segment {
  std::string key;
  std::size_t index = 0;
  bool is_index = false;
};

// Annotations for readers (the vocabulary's): their lines stay out of the printed schema.
bool is_annotation_name(std::string_view name) {
  const jsonschema::KeywordInfo* word = jsonschema::find_keyword(name);
  return word != nullptr && word->annotation == jsonschema::Annotation::for_readers;
}

// Keywords whose members are schemas by name.
bool is_name_map_keyword(std::string_view name) {
  const jsonschema::KeywordInfo* word = jsonschema::find_keyword(name);
  return word != nullptr && word->shape == jsonschema::ValueShape::schema_map;
}

// Members whose whole value stays out of the printed schema, unless they are the named entries
// of a keyword that maps names to schemas (a property called "x-id" is still a property): the
// discriminator, and the extensions the vocabulary does not count ("x-nullable" stays).
bool is_hidden_member_name(std::string_view name) {
  if (name == "discriminator") return true;
  return name.starts_with("x-") && jsonschema::find_keyword(name) == nullptr;
}

class SchemaPrinter {
 public:
  SchemaPrinter(const KeywordMap& map, std::vector<std::string_view> example_pointers)
      : map_(map), example_pointers_(std::move(example_pointers)) {
    pointer_.reserve(64);
    line_.reserve(128);
  }

  void write_value_lines(const json::Value& value) {
    switch (value.type()) {
      case json::Type::null:
        line_ += "null";
        return;
      case json::Type::boolean:
        line_ += value.as_bool() ? "true" : "false";
        return;
      case json::Type::number:
        line_ += value.number_text();
        return;
      case json::Type::string:
        write_escaped_string(value.as_string());
        return;
      case json::Type::array:
        write_array(value.as_array());
        return;
      case json::Type::object:
        write_object(value.as_object());
        return;
    }
  }

  void flush_line() {
    build_pointer();
    // The map's index for this pointer, or kNone; the entry is copied out, so `entry` is null only
    // when the pointer has none.
    const std::uint32_t found = map_.find(pointer_);
    std::optional<KeywordEntry> held;
    if (found != KeywordLayout::kNone) held = map_.entry(found);
    const KeywordEntry* entry = held ? &*held : nullptr;
    if (!is_hidden(entry)) {
      AnnotatedLine line;
      line.text = line_text();
      if (entry != nullptr) line.entry = *entry;
      lines_.push_back(std::move(line));
    }
    // Cleared even when the line was hidden, so hidden text never runs into the next line.
    line_.clear();
  }

  std::vector<AnnotatedLine> take_lines() { return std::move(lines_); }

 private:
  void indent() { line_.append(depth_ * 2, ' '); }

  void write_array(const json::Array& items) {
    line_.push_back('[');
    ++depth_;
    // One flag serves every level: reset here, it tells close_array whether this array pushed an
    // index segment.
    has_children_ = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) line_.push_back(',');
      // Flushing before the segment is pushed or counted on gives the pending line (the "[" line
      // first, then the previous element) the pointer it started with.
      flush_line();
      indent();
      if (i == 0) {
        // Pushed only at the first element and counted on after that, so the third element's line
        // has index 2.
        segments_.push_back(Segment{{}, 0, true});
      } else if (segments_.back().is_index) {
        ++segments_.back().index;
      }
      write_value_lines(items[i]);
      has_children_ = true;
    }
    close_array();
  }

  void close_array() {
    --depth_;
    // With no children nothing was pushed, so nothing is popped and "]" lands on the opening line
    // as "[]".
    if (has_children_) {
      flush_line();
      indent();
      // Popped after the last element's flush, so that line keeps its index; the "]" line is
      // flushed later under the array's own pointer.
      segments_.pop_back();
    }
    line_.push_back(']');
  }

  void write_object(const json::Object& members) {
    line_.push_back('{');
    ++depth_;
    has_children_ = false;
    // An empty object prints as "{}" where it opened and pushes no segment, whereas the loop path
    // always pops one at its end.
    if (members.empty()) {
      --depth_;
      line_.push_back('}');
      return;
    }
    bool first = true;
    for (const auto& [name, member] : members) {
      if (!first) line_.push_back(',');
      flush_line();
      indent();
      if (first) {
        segments_.push_back(Segment{name, 0, false});
      } else if (!segments_.back().is_index) {
        // Renamed only after the flush, for the same reason as the index above.
        segments_.back().key = name;
      }
      first = false;
      write_escaped_string(name);
      line_ += ": ";
      write_value_lines(member);
      has_children_ = true;
    }
    // Depth drops before the flush so that the indent written for "}" is the object's own level;
    // the flushed line already has its indent.
    --depth_;
    flush_line();
    indent();
    line_.push_back('}');
    segments_.pop_back();
  }

  // JSON string literal with the minimal escaping of RFC 8259; unescaped runs copied whole.
  void write_escaped_string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    line_.push_back('"');
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      // Bytes from 0x7F up pass unescaped, so UTF-8 text is copied as it is.
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      line_.append(text.data() + run_start, i - run_start);
      run_start = i + 1;
      switch (c) {
        case '"':
          line_ += "\\\"";
          break;
        case '\\':
          line_ += "\\\\";
          break;
        case '\b':
          line_ += "\\b";
          break;
        case '\f':
          line_ += "\\f";
          break;
        case '\n':
          line_ += "\\n";
          break;
        case '\r':
          line_ += "\\r";
          break;
        case '\t':
          line_ += "\\t";
          break;
        default:
          line_ += "\\u00";
          line_.push_back(kHex[c >> 4]);
          line_.push_back(kHex[c & 0xF]);
          break;
      }
    }
    line_.append(text.data() + run_start, text.size() - run_start);
    line_.push_back('"');
  }

  void build_pointer() {
    pointer_.clear();
    for (const Segment& segment : segments_) {
      if (segment.is_index) {
        json::append_pointer_segment(pointer_, segment.index);
      } else {
        json::append_pointer_segment(pointer_, segment.key);
      }
    }
  }

  bool parent_is_name_map(std::size_t position) const {
    if (position == 0) return false;
    const Segment& parent = segments_[position - 1];
    return !parent.is_index && is_name_map_keyword(parent.key);
  }

  bool is_hidden(const KeywordEntry* entry) const {
    // An example entry hides the line. With no entry, the name rules may hide it. Either way, a
    // line inside an example's value is hidden.
    if (entry != nullptr && entry->kind == EntryKind::example) return true;
    if (entry == nullptr && hidden_without_entry()) return true;
    return inside_example_value();
  }

  bool hidden_without_entry() const {
    // Only the last segment is tested here, which catches the annotation member's own line.
    if (!segments_.empty() && !segments_.back().is_index && is_annotation_name(segments_.back().key))
      return true;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      const Segment& segment = segments_[i];
      if (segment.is_index) continue;
      // A hidden name hides everything below it, unless its parent names a schema_map keyword, as
      // for /properties/x-id when "properties" is one.
      if (is_hidden_member_name(segment.key) && !parent_is_name_map(i)) return true;
      // Every line inside the array value of an "examples" member.
      if (segment.key == "examples" && i + 1 < segments_.size() && segments_[i + 1].is_index) return true;
    }
    return false;
  }

  // The line is an example or default member, or lies inside one's value.
  bool inside_example_value() const {
    for (std::string_view example : example_pointers_) {
      // An empty example pointer is the root, which hides every line.
      if (example.empty() || example == pointer_) return true;
      // The "/" test means that with example "/a/b", "/a/b/0" counts as inside but "/a/bc" does
      // not.
      if (pointer_.size() > example.size() && pointer_.starts_with(example) &&
          pointer_[example.size()] == '/') {
        return true;
      }
    }
    return false;
  }

  LineText line_text() const {
    // A line of only spaces, or one indented deeper than kSharedIndent, gets owned text.
    const std::size_t spaces = line_.find_first_not_of(' ');
    if (spaces != std::string::npos) {
      if (auto shared = shared_bracket_line(spaces, std::string_view(line_).substr(spaces))) return *shared;
    }
    return LineText::owned(line_);
  }

  const KeywordMap& map_;
  // The pointers of the map's example entries; empty when the map has none.
  std::vector<std::string_view> example_pointers_;
  std::vector<AnnotatedLine> lines_;
  std::string pointer_;
  std::string line_;
  std::vector<Segment> segments_;
  std::size_t depth_ = 0;
  bool has_children_ = false;
};

}  // namespace

std::optional<LineText> shared_bracket_line(std::size_t indent, std::string_view bracket) {
  if (indent > kSharedIndent) return std::nullopt;
  const std::array<char, kSharedIndent + 2>* run = nullptr;
  if (bracket == "[") {
    run = &kOpenArrayRun;
  } else if (bracket == "{") {
    run = &kOpenObjectRun;
  } else if (bracket == "]" || bracket == "],") {
    run = &kCloseArrayRun;
  } else if (bracket == "}" || bracket == "},") {
    run = &kCloseObjectRun;
  } else {
    return std::nullopt;
  }
  // The slice starts `indent` bytes before the bracket: for indent 4 and "}," it takes 6 bytes
  // from offset 124, four spaces then "},"; a lone "}" takes one byte fewer and stops before the
  // comma.
  return LineText::shared(std::string_view(run->data() + (kSharedIndent - indent), indent + bracket.size()));
}

std::vector<AnnotatedLine> serialize_with_coverage(const json::Value& schema, const KeywordMap& map) {
  std::vector<std::string_view> example_pointers;
  // Gathered once, so each flush scans only the example pointers rather than the whole map.
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (map.layout().kind(i) == EntryKind::example) example_pointers.push_back(map.pointer(i));
  }
  SchemaPrinter printer(map, std::move(example_pointers));
  printer.write_value_lines(schema);
  // No child follows the last line (the root's closing bracket or a scalar root), so it is flushed
  // here with no segments, that is, under the root pointer.
  printer.flush_line();
  return printer.take_lines();
}

}  // namespace vt::jcover
