#include "yaml/reader.h"

#include <yaml.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "yaml/scalar.h"

namespace vt::yaml {

namespace {

using json::Value;

// Open mappings and sequences at once, aliases' contents included; deeper is an error, so
// neither this reader nor any later walk over the value recurses without bound.
constexpr std::size_t kMaxDepth = 128;
// Nodes that anchors and aliases may copy: at least this many, more for longer texts. A
// "billion laughs" text runs out of it after a few hundred thousand copies.
constexpr std::size_t kMinCopyBudget = 200'000;
constexpr std::size_t kCopyBudgetPerByte = 2;

constexpr const char* kStrTag = "tag:yaml.org,2002:str";

class Parser {
 public:
  Parser() { ok_ = yaml_parser_initialize(&parser_) != 0; }
  ~Parser() {
    if (ok_) yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  bool ok() const { return ok_; }
  yaml_parser_t* get() { return &parser_; }

 private:
  yaml_parser_t parser_{};
  bool ok_ = false;
};

class Event {
 public:
  Event() = default;
  ~Event() {
    if (filled_) yaml_event_delete(&event_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  // Fills the event from the parser; false on a parse error.
  bool next(yaml_parser_t* parser) {
    filled_ = yaml_parser_parse(parser, &event_) != 0;
    return filled_;
  }
  const yaml_event_t& operator*() const { return event_; }
  const yaml_event_t* operator->() const { return &event_; }

 private:
  yaml_event_t event_{};
  bool filled_ = false;
};

std::string position(std::size_t line, std::size_t column) {
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string position(const yaml_mark_t& mark) { return position(mark.line + 1, mark.column + 1); }

std::string text_of(const yaml_char_t* s) { return s ? reinterpret_cast<const char*>(s) : std::string(); }

// A finished node on its way to its parent.
struct Node {
  Value value;
  std::size_t nodes = 1;                   // values in it, for the copy budget
  std::size_t height = 0;                  // levels of mappings/sequences in it
  std::optional<std::string> scalar_text;  // the text as written, for scalars: a key's name
  bool merge_key = false;                  // the plain scalar "<<"
};

struct Anchored {
  Node node;
  bool complete = false;  // false while its own contents are being read
};

// An open mapping or sequence.
struct Frame {
  bool mapping = false;
  std::string anchor;
  yaml_mark_t start{};
  std::size_t nodes = 1;
  std::size_t height = 1;
  json::Array items;
  json::Object members;
  std::vector<Value> merges;  // mappings merged in with "<<", earlier ones first
  std::optional<std::string> key;
  bool key_is_merge = false;
};

class Builder {
 public:
  explicit Builder(std::string_view text)
      : text_(text),
        copy_limit_(std::max(kMinCopyBudget, kCopyBudgetPerByte * text.size())),
        budget_(copy_limit_) {}

  Result<Value> run();

 private:
  bool on_scalar(const yaml_event_t& e);
  bool on_alias(const yaml_event_t& e);
  bool on_start(const yaml_event_t& e, bool mapping, const yaml_char_t* anchor);
  bool on_end();
  bool deliver(Node node, const std::string& anchor, const yaml_mark_t& mark);
  bool add_merge(Frame& frame, Value value, const yaml_mark_t& mark);
  Value finish_mapping(Frame& frame);
  bool charge(std::size_t nodes, const yaml_mark_t& mark);
  std::string parser_error(const yaml_parser_t& p) const;

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  std::string_view text_;
  std::size_t copy_limit_;
  std::size_t budget_;  // what is left of copy_limit_
  std::vector<Frame> frames_;
  std::unordered_map<std::string, Anchored> anchors_;
  std::optional<Value> root_;
  std::string error_;
};

Result<Value> Builder::run() {
  Parser parser;
  if (!parser.ok()) return Error{"cannot initialise the YAML parser"};
  yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(text_.data()),
                               text_.size());
  bool first_document_read = false;
  for (;;) {
    Event event;
    if (!event.next(parser.get())) return Error{parser_error(*parser.get())};
    bool ok = true;
    switch (event->type) {
      case YAML_STREAM_START_EVENT:
        break;
      case YAML_DOCUMENT_START_EVENT:
        // Only the first document counts; the start of the next one ends the reading. What
        // follows a document without a "---" (text after a flow collection) is still an error.
        if (first_document_read) return root_ ? std::move(*root_) : Value();
        break;
      case YAML_DOCUMENT_END_EVENT:
        first_document_read = true;
        break;
      case YAML_STREAM_END_EVENT:
        return root_ ? std::move(*root_) : Value();
      case YAML_SCALAR_EVENT:
        ok = on_scalar(*event);
        break;
      case YAML_ALIAS_EVENT:
        ok = on_alias(*event);
        break;
      case YAML_SEQUENCE_START_EVENT:
        ok = on_start(*event, false, event->data.sequence_start.anchor);
        break;
      case YAML_MAPPING_START_EVENT:
        ok = on_start(*event, true, event->data.mapping_start.anchor);
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        ok = on_end();
        break;
      case YAML_NO_EVENT:
        return Error{"unexpected end of the YAML event stream" + position(event->start_mark)};
    }
    if (!ok) return Error{std::move(error_)};
  }
}

bool Builder::on_scalar(const yaml_event_t& e) {
  const auto& s = e.data.scalar;
  std::string text(reinterpret_cast<const char*>(s.value), s.length);
  const bool plain = s.style == YAML_PLAIN_SCALAR_STYLE;
  const std::string tag = text_of(s.tag);
  const std::string anchor = text_of(s.anchor);
  Node node;
  node.merge_key = plain && tag.empty() && text == "<<";
  // The text as written is kept for what may become a key: a key itself, or an anchored node.
  const bool at_key = !frames_.empty() && frames_.back().mapping && !frames_.back().key;
  if (at_key && anchor.empty()) {
    // A key is only ever its text; no alias can reach it to want its value.
    node.scalar_text = std::move(text);
    return deliver(std::move(node), anchor, e.start_mark);
  }
  if (at_key || !anchor.empty()) node.scalar_text = text;
  // Only plain scalars are resolved; quoting, "!" and "!!str" keep the text a string.
  if (plain && tag != "!" && tag != kStrTag) {
    node.value = resolve_plain_scalar(text);
  } else {
    node.value = Value::string(std::move(text));
  }
  return deliver(std::move(node), anchor, e.start_mark);
}

bool Builder::on_alias(const yaml_event_t& e) {
  const std::string name = text_of(e.data.alias.anchor);
  auto it = anchors_.find(name);
  if (it == anchors_.end()) return fail("unknown anchor '" + name + "'" + position(e.start_mark));
  if (!it->second.complete) return fail("recursive alias '" + name + "'" + position(e.start_mark));
  const Node& target = it->second.node;
  if (frames_.size() + target.height > kMaxDepth) {
    return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels through alias '" + name + "'" +
                position(e.start_mark));
  }
  if (!charge(target.nodes, e.start_mark)) return false;
  Node copy = target;
  copy.merge_key = false;
  return deliver(std::move(copy), std::string(), e.start_mark);
}

bool Builder::on_start(const yaml_event_t& e, bool mapping, const yaml_char_t* anchor) {
  if (!frames_.empty() && frames_.back().mapping && !frames_.back().key) {
    return fail(std::string("a ") + (mapping ? "mapping" : "sequence") + " cannot be a mapping key" +
                position(e.start_mark));
  }
  if (frames_.size() >= kMaxDepth) {
    return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels" + position(e.start_mark));
  }
  Frame frame;
  frame.mapping = mapping;
  frame.anchor = text_of(anchor);
  frame.start = e.start_mark;
  if (!frame.anchor.empty()) anchors_[frame.anchor] = Anchored{};  // aliases to it inside are recursive
  frames_.push_back(std::move(frame));
  return true;
}

bool Builder::on_end() {
  Frame frame = std::move(frames_.back());
  frames_.pop_back();
  Node node;
  node.nodes = frame.nodes;
  node.height = frame.height;
  node.value = frame.mapping ? finish_mapping(frame) : Value::array(std::move(frame.items));
  return deliver(std::move(node), frame.anchor, frame.start);
}

// Own members win over merged ones, and earlier merged mappings over later ones.
Value Builder::finish_mapping(Frame& frame) {
  Value object = Value::object(std::move(frame.members));
  for (Value& source : frame.merges) {
    for (auto& [key, value] : source.as_object()) {
      if (object.find(key) == nullptr) object.insert(key, std::move(value));
    }
  }
  return object;
}

bool Builder::add_merge(Frame& frame, Value value, const yaml_mark_t& mark) {
  if (value.is_object()) {
    frame.merges.push_back(std::move(value));
    return true;
  }
  if (value.is_array() && std::all_of(value.as_array().begin(), value.as_array().end(),
                                      [](const Value& v) { return v.is_object(); })) {
    for (Value& item : value.as_array()) frame.merges.push_back(std::move(item));
    return true;
  }
  return fail("a merge key needs a mapping or a sequence of mappings" + position(mark));
}

bool Builder::deliver(Node node, const std::string& anchor, const yaml_mark_t& mark) {
  if (!anchor.empty()) {
    if (!charge(node.nodes, mark)) return false;
    Anchored& entry = anchors_[anchor];
    entry.node = node;
    entry.complete = true;
  }
  if (frames_.empty()) {
    if (!root_) root_ = std::move(node.value);
    return true;
  }
  Frame& top = frames_.back();
  if (!top.mapping) {
    top.items.push_back(std::move(node.value));
  } else if (!top.key) {
    if (!node.scalar_text) return fail("a mapping or sequence cannot be a mapping key" + position(mark));
    top.key = std::move(*node.scalar_text);
    top.key_is_merge = node.merge_key;
    return true;
  } else if (top.key_is_merge) {
    if (!add_merge(top, std::move(node.value), mark)) return false;
    top.key.reset();
  } else {
    top.members.emplace_back(std::move(*top.key), std::move(node.value));
    top.key.reset();
  }
  top.nodes += node.nodes;
  top.height = std::max(top.height, node.height + 1);
  return true;
}

bool Builder::charge(std::size_t nodes, const yaml_mark_t& mark) {
  if (nodes > budget_) {
    return fail("anchors and aliases expand to more than " + std::to_string(copy_limit_) + " nodes" +
                position(mark));
  }
  budget_ -= nodes;
  return true;
}

std::string Builder::parser_error(const yaml_parser_t& p) const {
  if (p.error == YAML_MEMORY_ERROR) return "out of memory while parsing YAML";
  std::string message = p.problem ? p.problem : "invalid YAML";
  if (p.error == YAML_READER_ERROR) {
    // The reader reports a byte offset, not a mark.
    if (p.problem_value != -1) {
      char value[16];
      std::snprintf(value, sizeof value, " 0x%X", static_cast<unsigned>(p.problem_value));
      message += value;
    }
    std::size_t offset = std::min(p.problem_offset, text_.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return message + position(line, offset - line_start + 1);
  }
  message += position(p.problem_mark);
  if (p.context) message += " (" + std::string(p.context) + position(p.context_mark) + ")";
  return message;
}

}  // namespace

Result<json::Value> parse_yaml_text(std::string_view text) {
  // The document's values live in an arena of its own, like those of a document read from JSON.
  json::DocumentArena arena(text.size());
  Result<json::Value> parsed = Builder(text).run();
  if (!parsed) return parsed;
  return arena.finish(std::move(parsed).value());
}

}  // namespace vt::yaml
