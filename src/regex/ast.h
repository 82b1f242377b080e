// Syntax tree of an ECMA-262 regular expression ("pattern" of JSON Schema), as produced by
// parser.h. The tree is over Unicode code points: a literal is one code point, a class a set of
// code points, and escapes such as \d, \s, \w and '.' are already expanded into ranges, so a
// walker never needs to know the escape syntax.
//
// Node kinds and the fields each one uses (the others keep their defaults):
//   Empty          matches the empty string (an empty alternative, "()" body, "(?:)").
//   Literal        code_point. Adjacent characters stay separate Literal items of a Concat.
//   Class          set; for classes using \p{...}/\P{...}: properties and negated as well.
//   Assertion      assertion; look-around kinds have exactly one child (their body).
//   Repetition     min, max (nullopt = unbounded), greedy, one child.
//   Group          capture_index (0 = non-capturing), name (named groups only), one child.
//   BackReference  capture_index (1-based), name when written \k<name>.
//   Concat         two or more children, in order.
//   Alternation    two or more children, in order; an empty alternative is an Empty child.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "regex/code_point_set.h"

namespace vt::regex {

enum class NodeKind : std::uint8_t {
  Empty,
  Literal,
  Class,
  Assertion,
  Repetition,
  Group,
  BackReference,
  Concat,
  Alternation,
};

enum class AssertionKind : std::uint8_t {
  StartOfText,         // ^ (there is no multi-line mode, so always the start of the whole text)
  EndOfText,           // $ (only at the very end: not before a final line feed)
  WordBoundary,        // \b, word characters being [A-Za-z0-9_]
  NotWordBoundary,     // \B
  LookAhead,           // (?=...)
  NegativeLookAhead,   // (?!...)
  LookBehind,          // (?<=...)
  NegativeLookBehind,  // (?<!...)
};

// One \p{...} or \P{...} escape, kept as written: `name` is the text before '=' (or the whole
// text for the one-part form), `value` the text after it (empty for the one-part form). Only
// escapes that cannot be expressed as plain ranges are kept this way (\p{Any} and \p{ASCII} are
// resolved into ranges by the parser).
struct UnicodeProperty {
  std::string name;
  std::string value;
  bool negated = false;  // \P{...}
  bool operator==(const UnicodeProperty&) const = default;
};

struct Node {
  NodeKind kind = NodeKind::Empty;

  char32_t code_point = 0;  // Literal

  // Class: the code points matched. When `properties` is empty the class is exactly `set`
  // (negation already applied) and `negated` is false. Otherwise the class matches c when
  // negated XOR (c in set OR c has one of the properties); the properties' extents are not
  // known here, so walkers must treat such a class as an unknown set.
  CodePointSet set;
  std::vector<UnicodeProperty> properties;
  bool negated = false;

  AssertionKind assertion = AssertionKind::StartOfText;  // Assertion

  std::uint32_t min = 0;             // Repetition
  std::optional<std::uint32_t> max;  // Repetition; nullopt: no upper bound
  bool greedy = true;                // Repetition; false for the lazy form "*?", "{n,m}?"

  std::uint32_t capture_index = 0;  // Group (0: non-capturing), BackReference
  std::string name;                 // Group and BackReference when named (UTF-8)

  std::vector<Node> children;

  bool is_look_around() const { return kind == NodeKind::Assertion && assertion >= AssertionKind::LookAhead; }
  // A class whose exact code points are known (no property escape).
  bool is_exact_class() const { return kind == NodeKind::Class && properties.empty(); }

  bool operator==(const Node&) const = default;
};

// Builders, mostly for the parser and tests.
Node make_empty();
Node make_literal(char32_t c);
Node make_class(CodePointSet set);
Node make_assertion(AssertionKind kind);
Node make_look_around(AssertionKind kind, Node body);
Node make_repetition(Node body, std::uint32_t min, std::optional<std::uint32_t> max, bool greedy = true);
Node make_group(Node body, std::uint32_t capture_index = 0, std::string name = {});
Node make_back_reference(std::uint32_t capture_index, std::string name = {});
// A sequence of zero items is Empty and of one item that item; likewise for alternatives of one.
Node make_concat(std::vector<Node> items);
Node make_alternation(std::vector<Node> alternatives);

// The parsed pattern: the tree and what the matcher needs to know about its groups.
struct Ast {
  Node root;
  std::uint32_t capture_count = 0;
  // names[i] is the name of capture group i + 1, empty when unnamed.
  std::vector<std::string> group_names;
};

// A compact one-line rendering used by tests and diagnostics, e.g. "cat(^,rep{1,}(cap1([0-9])),$)".
// Characters print as themselves when ASCII letters or digits, otherwise as \u{HEX}.
//   empty | 'a' | [ranges] | [^ranges\p{..}] | ^ $ \b \B | lookahead(..) neg-lookahead(..)
//   lookbehind(..) neg-lookbehind(..) | rep{min,max}(..) with '?' after '}' when lazy |
//   group(..) cap1(..) cap1<name>(..) | backref1 backref1<name> | cat(..,..) | alt(..,..)
std::string dump(const Node& node);

}  // namespace vt::regex
