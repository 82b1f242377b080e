/*
 * Builds nodes of a regular-expression syntax tree and renders a tree as compact text. Each make_
 * function starts from a default Node and sets only the fields its kind uses, holding
 * sub-expressions in `children`. Concatenation and alternation collapse to an empty node when
 * given no items, or to the item itself when given one. dump walks the tree recursively and writes
 * each kind in its own notation, such as cat(...), alt(...), rep{min,max}(...) and
 * capN<name>(...).
 */
#include "regex/ast.h"

#include <cstdio>
#include <utility>

namespace vt::regex {

Node make_empty() { return Node{}; }

Node make_literal(char32_t c) {
  Node n;
  n.kind = NodeKind::Literal;
  n.code_point = c;
  return n;
}

Node make_class(CodePointSet set) {
  Node n;
  n.kind = NodeKind::Class;
  n.set = std::move(set);
  return n;
}

Node make_assertion(AssertionKind kind) {
  Node n;
  n.kind = NodeKind::Assertion;
  n.assertion = kind;
  return n;
}

// A look-around is an assertion node whose single child is its body, while the four plain
// assertions built by make_assertion have no children.
Node make_look_around(AssertionKind kind, Node body) {
  Node n = make_assertion(kind);
  n.children.push_back(std::move(body));
  return n;
}

// An absent max means no upper bound. For example, min 2, no max and non-greedy over the literal a
// dumps as rep{2,}?('a').
Node make_repetition(Node body, std::uint32_t min, std::optional<std::uint32_t> max, bool greedy) {
  Node n;
  n.kind = NodeKind::Repetition;
  n.min = min;
  n.max = max;
  n.greedy = greedy;
  n.children.push_back(std::move(body));
  return n;
}

// In the dump, a capture_index of 0 is printed as a non-capturing group(...), and any other index
// is printed as capN.
Node make_group(Node body, std::uint32_t capture_index, std::string name) {
  Node n;
  n.kind = NodeKind::Group;
  n.capture_index = capture_index;
  n.name = std::move(name);
  n.children.push_back(std::move(body));
  return n;
}

Node make_back_reference(std::uint32_t capture_index, std::string name) {
  Node n;
  n.kind = NodeKind::BackReference;
  n.capture_index = capture_index;
  n.name = std::move(name);
  return n;
}

namespace {

Node make_list(NodeKind kind, std::vector<Node> items) {
  // Because of these two cases, Concat and Alternation nodes built here always have two or more
  // children.
  if (items.empty()) return make_empty();
  if (items.size() == 1) return std::move(items[0]);
  Node n;
  n.kind = kind;
  n.children = std::move(items);
  return n;
}

void put_char(std::string& out, char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    out.push_back(static_cast<char>(c));
    return;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(c));
  out += buf;
}

void dump_into(std::string& out, const Node& n) {
  // Writes `open` (which already contains the opening parenthesis), then the children separated by
  // commas, then the closing parenthesis.
  auto children = [&](const char* open) {
    out += open;
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      if (i) out.push_back(',');
      dump_into(out, n.children[i]);
    }
    out.push_back(')');
  };
  switch (n.kind) {
    case NodeKind::Empty:
      out += "empty";
      return;
    case NodeKind::Literal:
      out.push_back('\'');
      put_char(out, n.code_point);
      out.push_back('\'');
      return;
    case NodeKind::Class:
      out.push_back('[');
      if (n.negated) out.push_back('^');
      for (const CodePointRange& r : n.set.ranges()) {
        put_char(out, r.first);
        if (r.last != r.first) {
          out.push_back('-');
          put_char(out, r.last);
        }
      }
      // Properties follow the ranges as \p{name=value}, or \P{...} when negated, with =value left
      // out if the value is empty.
      for (const UnicodeProperty& p : n.properties) {
        out += p.negated ? "\\P{" : "\\p{";
        out += p.name;
        if (!p.value.empty()) {
          out.push_back('=');
          out += p.value;
        }
        out.push_back('}');
      }
      out.push_back(']');
      return;
    case NodeKind::Assertion:
      switch (n.assertion) {
        case AssertionKind::StartOfText:
          out += "^";
          return;
        case AssertionKind::EndOfText:
          out += "$";
          return;
        case AssertionKind::WordBoundary:
          out += "\\b";
          return;
        case AssertionKind::NotWordBoundary:
          out += "\\B";
          return;
        case AssertionKind::LookAhead:
          children("lookahead(");
          return;
        case AssertionKind::NegativeLookAhead:
          children("neg-lookahead(");
          return;
        case AssertionKind::LookBehind:
          children("lookbehind(");
          return;
        case AssertionKind::NegativeLookBehind:
          children("neg-lookbehind(");
          return;
      }
      return;
    case NodeKind::Repetition:
      out += "rep{" + std::to_string(n.min) + ",";
      if (n.max) out += std::to_string(*n.max);
      out += "}";
      if (!n.greedy) out += "?";
      children("(");
      return;
    case NodeKind::Group:
      if (n.capture_index == 0) {
        children("group(");
        return;
      }
      out += "cap" + std::to_string(n.capture_index);
      if (!n.name.empty()) out += "<" + n.name + ">";
      children("(");
      return;
    // A back-reference prints its index and optional name and has no children.
    case NodeKind::BackReference:
      out += "backref" + std::to_string(n.capture_index);
      if (!n.name.empty()) out += "<" + n.name + ">";
      return;
    case NodeKind::Concat:
      children("cat(");
      return;
    case NodeKind::Alternation:
      children("alt(");
      return;
  }
}

}  // namespace

Node make_concat(std::vector<Node> items) { return make_list(NodeKind::Concat, std::move(items)); }

Node make_alternation(std::vector<Node> alternatives) {
  return make_list(NodeKind::Alternation, std::move(alternatives));
}

std::string dump(const Node& node) {
  std::string out;
  dump_into(out, node);
  return out;
}

}  // namespace vt::regex
