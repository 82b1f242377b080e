/*
 * Reads XML markup as a stream of events without copying. next() looks at the byte at the current
 * offset: it either returns a text run up to the next '<', or it dispatches on the byte after '<'
 * to a reader for tags, end tags, '<!' constructs or processing instructions, each of which moves
 * pos_ past what it read. Names and bodies in events are views into the input. Start tags push
 * their name on open_ and end tags must pop an equal one, which both bounds nesting and makes tags
 * match. AttributeCursor separately walks the attribute text that a start or empty tag event
 * carries.
 */
#include "xml/reader.h"

#include <cstring>
#include <unordered_set>

#include "util/ascii.h"

namespace vt::xml {

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

Error Reader::error_at(std::string_view what) const {
  // The offset is pos_ at the time of the call. For most errors this is still the '<' that began
  // the construct, because readers move pos_ only on success; read_tag is the exception for a
  // stray '<'.
  return Error{std::string(what) + " at byte " + std::to_string(pos_)};
}

Result<Event> Reader::next() {
  // The event is default-built with kind eof and pos_ stays put, so every later call yields eof
  // again.
  if (pos_ >= input_.size()) return Event{};
  if (input_[pos_] == '<') return read_markup();
  // A text run ends at the next '<' or at the end of the input; references in it are left as
  // written.
  const void* lt = std::memchr(input_.data() + pos_, '<', input_.size() - pos_);
  std::size_t end =
      lt == nullptr ? input_.size() : static_cast<std::size_t>(static_cast<const char*>(lt) - input_.data());
  Event event{EventKind::text, {}, input_.substr(pos_, end - pos_)};
  pos_ = end;
  return event;
}

Result<Event> Reader::read_markup() {
  // A '<' as the last byte cannot begin any construct.
  if (pos_ + 1 >= input_.size()) return error_at("unterminated markup");
  switch (input_[pos_ + 1]) {
    case '/':
      return read_end_tag();
    case '!':
      return read_bang();
    case '?':
      return read_processing();
    default:
      return read_tag();
  }
}

Result<Event> Reader::read_tag() {
  // '>' inside a quoted attribute value does not end the tag.
  std::size_t i = pos_ + 1;
  char quote = 0;
  for (; i < input_.size(); ++i) {
    char c = input_[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    } else if (c == '<') {
      // pos_ moves to the stray '<' so the reported offset points at it rather than at the start
      // of the tag.
      pos_ = i;
      return error_at("'<' inside a tag");
    }
  }
  if (i >= input_.size()) return error_at("unterminated tag");
  std::string_view inside = input_.substr(pos_ + 1, i - pos_ - 1);
  // Example: for "<a x='1'/>" inside is "a x='1'/", so self_closing is set and the trimmed text
  // gives name "a" and attribute text " x='1'".
  bool self_closing = !inside.empty() && inside.back() == '/';
  if (self_closing) inside.remove_suffix(1);
  std::size_t name_end = 0;
  while (name_end < inside.size() && !is_xml_space(inside[name_end]) && inside[name_end] != '/') ++name_end;
  // This catches "<>" and "< a>", where white space or '/' comes first.
  if (name_end == 0) return error_at("tag without a name");
  Event event{self_closing ? EventKind::empty : EventKind::start, inside.substr(0, name_end),
              inside.substr(name_end)};
  if (!self_closing) {
    // Only start tags count toward depth. With the default limit of 128, the 129th nested open
    // element fails before it is pushed.
    if (open_.size() >= max_depth_) return error_at("elements nested too deeply");
    open_.push_back(event.name);
  }
  pos_ = i + 1;
  return event;
}

Result<Event> Reader::read_end_tag() {
  // The search starts after "</", and the name is everything up to the first '>'.
  std::size_t close = input_.find('>', pos_ + 2);
  if (close == std::string_view::npos) return error_at("unterminated end tag");
  std::string_view name = input_.substr(pos_ + 2, close - pos_ - 2);
  while (!name.empty() && is_xml_space(name.back())) name.remove_suffix(1);
  if (open_.empty()) return error_at("end tag without a start tag");
  if (open_.back() != name) return error_at("end tag does not match its start tag");
  open_.pop_back();
  pos_ = close + 1;
  return Event{EventKind::end, name, {}};
}

Result<Event> Reader::read_bang() {
  std::string_view rest = input_.substr(pos_);
  if (rest.starts_with("<!--")) {
    // Searching from after "<!--" keeps "<!-->" from counting as a complete comment.
    std::size_t close = input_.find("-->", pos_ + 4);
    if (close == std::string_view::npos) return error_at("unterminated comment");
    Event event{EventKind::comment, {}, input_.substr(pos_ + 4, close - pos_ - 4)};
    pos_ = close + 3;
    return event;
  }
  if (rest.starts_with("<![CDATA[")) {
    std::size_t close = input_.find("]]>", pos_ + 9);
    if (close == std::string_view::npos) return error_at("unterminated CDATA section");
    Event event{EventKind::cdata, {}, input_.substr(pos_ + 9, close - pos_ - 9)};
    pos_ = close + 3;
    return event;
  }
  // Only the keyword is matched ignoring case; the body, the internal subset included, becomes
  // content unread.
  if (rest.size() >= 9 && util::equal_ignoring_ascii_case(rest.substr(0, 9), "<!DOCTYPE")) {
    // Skipped whole: declarations in the internal subset are neither read nor obeyed. Brackets
    // and quotes are tracked only to find where the declaration ends.
    int brackets = 0;
    char quote = 0;
    for (std::size_t i = pos_ + 9; i < input_.size(); ++i) {
      char c = input_[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        if (brackets > 0) --brackets;
      } else if (c == '>' && brackets == 0) {
        Event event{EventKind::doctype, {}, input_.substr(pos_ + 9, i - pos_ - 9)};
        pos_ = i + 1;
        return event;
      }
    }
    return error_at("unterminated document type declaration");
  }
  return error_at("unknown markup after '<!'");
}

Result<Event> Reader::read_processing() {
  std::size_t close = input_.find("?>", pos_ + 2);
  if (close == std::string_view::npos) return error_at("unterminated processing instruction");
  std::string_view content = input_.substr(pos_ + 2, close - pos_ - 2);
  std::size_t target_end = 0;
  while (target_end < content.size() && !is_xml_space(content[target_end])) ++target_end;
  // Only the exact target "xml" makes a declaration; "<?xml-stylesheet ...?>" has target
  // "xml-stylesheet" and stays a processing event. In both cases the content keeps the target.
  bool declaration = content.substr(0, target_end) == "xml";
  pos_ = close + 2;
  return Event{declaration ? EventKind::declaration : EventKind::processing, {}, content};
}

bool AttributeCursor::seen(std::string_view name) {
  // A tag with thousands of attributes must not cost their square.
  constexpr std::size_t kLinear = 16;
  // Up to 16 names are compared linearly. The 17th call builds the set from those 16, and from
  // then on only the set is consulted while names_ stops growing.
  if (names_.size() < kLinear) {
    for (std::string_view earlier : names_) {
      if (earlier == name) return true;
    }
    names_.push_back(name);
    return false;
  }
  if (!index_) index_.emplace(names_.begin(), names_.end());
  return !index_->insert(name).second;
}

bool AttributeCursor::next(Attribute& out) {
  const std::size_t size = text_.size();
  while (true) {
    while (pos_ < size && is_xml_space(text_[pos_])) ++pos_;
    if (pos_ >= size) return false;

    std::size_t name_start = pos_;
    while (pos_ < size && !is_xml_space(text_[pos_]) && text_[pos_] != '=') ++pos_;
    std::string_view name = text_.substr(name_start, pos_ - name_start);
    while (pos_ < size && is_xml_space(text_[pos_])) ++pos_;

    if (name.empty()) {  // a stray '='
      while (pos_ < size && !is_xml_space(text_[pos_])) ++pos_;
      continue;
    }
    if (pos_ >= size || text_[pos_] != '=') continue;  // a bare name: the next token is read anew
    ++pos_;
    while (pos_ < size && is_xml_space(text_[pos_])) ++pos_;
    if (pos_ >= size || (text_[pos_] != '"' && text_[pos_] != '\'')) {  // unquoted value
      while (pos_ < size && !is_xml_space(text_[pos_])) ++pos_;
      continue;
    }
    char quote = text_[pos_];
    std::size_t close = text_.find(quote, pos_ + 1);
    // An unterminated value ends the walk: pos_ jumps to the end, so this call and every later one
    // return false.
    if (close == std::string_view::npos) {
      pos_ = size;
      return false;
    }
    std::string_view value = text_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    // Only well-formed attributes reach seen(), so in `x="1" x="2"` only x="1" is returned.
    if (seen(name)) continue;
    out = {name, value};
    return true;
  }
}

std::string_view local_name(std::string_view name) {
  // Example: "xs:element" gives "element", and "a:b:c" gives "b:c" because only the first colon
  // splits.
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace vt::xml
